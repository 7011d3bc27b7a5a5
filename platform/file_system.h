#pragma once

// The file system as the program asks about it: attributes, folder listings,
// the order of names, paths, kernel-made file systems and file identities.
#include "platform/file_attributes.h"
#include "platform/file_identity.h"
#include "platform/folder_listing.h"
#include "platform/name_order.h"
#include "platform/paths.h"
#include "platform/pseudo_file_system.h"
