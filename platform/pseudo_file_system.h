#pragma once

#include "platform/file_identity.h"

#include <QString>

namespace platform {

// True when the folder lies on a file system the kernel makes up from its own
// state (proc, sysfs, devtmpfs, cgroup, debugfs, ...): its entries are nobody's
// files, some never end, and walking them can take forever.
bool IsPseudoFileSystem(const QString& folder);

// The same for a folder whose identity a listing gave: the system is asked
// only about a device not met before.
bool IsPseudoFileSystem(const QString& folder, const FileIdentity& id);

}  // namespace platform
