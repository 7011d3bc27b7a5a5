#include "platform/pseudo_file_system.h"

#include "platform/file_name.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

namespace platform {

namespace {

bool IsPseudoType(const std::string& type) {
    static const std::set<std::string> kTypes = {
        "proc",       "sysfs",   "devtmpfs",    "cgroup",   "cgroup2", "debugfs",   "tracefs",
        "securityfs", "pstore",  "bpf",         "configfs", "devpts",  "mqueue",    "hugetlbfs",
        "autofs",     "fusectl", "binfmt_misc", "efivarfs", "nsfs",    "selinuxfs", "smackfs",
        "rpc_pipefs", "resctrl", "binder",      "nfsd",     "usbfs"};
    return kTypes.count(type) != 0;
}

// The file system type of each mounted device, from the kernel's mount table.
std::map<dev_t, std::string> MountedTypes() {
    std::map<dev_t, std::string> types;
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id;
        std::string parent;
        std::string device;
        fields >> id >> parent >> device;
        const std::size_t separator = line.find(" - ");
        const std::size_t colon = device.find(':');
        if (separator == std::string::npos || colon == std::string::npos) {
            continue;
        }
        std::istringstream rest(line.substr(separator + 3));
        std::string type;
        rest >> type;
        types[makedev(std::stoul(device.substr(0, colon)), std::stoul(device.substr(colon + 1)))] =
            type;
    }
    return types;
}

// The mount table's type name of a device; empty when the table does not
// list it. The table is read once and again only for a device it did not list
// then (mounted since, or not listed at all): a walk over "/" reads it about
// once, however many folders it meets.
std::string MountedTypeOf(dev_t device) {
    thread_local std::map<dev_t, std::string> table;
    auto found = table.find(device);
    if (found == table.end()) {
        table = MountedTypes();
        found = table.find(device);
    }
    return found == table.end() ? std::string() : found->second;
}

bool IsPlainlyRealType(unsigned long type) {
    static const std::set<unsigned long> kNumbers = {
        EXT4_SUPER_MAGIC,         BTRFS_SUPER_MAGIC,
        XFS_SUPER_MAGIC,          MSDOS_SUPER_MAGIC,
        0x2011BAB0UL /* exfat */, 0x5346544EUL /* ntfs */,
        F2FS_SUPER_MAGIC,         0x2FC12FC1UL /* zfs */,
        OVERLAYFS_SUPER_MAGIC,    NFS_SUPER_MAGIC,
        0xFE534D42UL /* smb2 */,  ISOFS_SUPER_MAGIC,
        0x15013346UL /* udf */,   SQUASHFS_MAGIC};
    return kNumbers.count(type) != 0;
}

bool IsPseudoTypeNumber(unsigned long type) {
    static const std::set<unsigned long> kNumbers = {PROC_SUPER_MAGIC,
                                                     SYSFS_MAGIC,
                                                     CGROUP_SUPER_MAGIC,
                                                     CGROUP2_SUPER_MAGIC,
                                                     DEBUGFS_MAGIC,
                                                     TRACEFS_MAGIC,
                                                     SECURITYFS_MAGIC,
                                                     PSTOREFS_MAGIC,
                                                     BPF_FS_MAGIC,
                                                     DEVPTS_SUPER_MAGIC,
                                                     0x19800202UL /* mqueue */,
                                                     HUGETLBFS_MAGIC,
                                                     AUTOFS_SUPER_MAGIC,
                                                     EFIVARFS_MAGIC,
                                                     NSFS_MAGIC,
                                                     SELINUX_MAGIC,
                                                     SMACK_MAGIC,
                                                     BINFMTFS_MAGIC,
                                                     0x62656570UL /* configfs */,
                                                     0x65735543UL /* fusectl */,
                                                     USBDEVICE_SUPER_MAGIC,
                                                     0x67596969UL /* rpc_pipefs */,
                                                     0x6E667364UL /* nfsd */,
                                                     0x6C6F6F70UL /* binder */,
                                                     0x07655821UL /* resctrl */};
    return kNumbers.count(type) != 0;
}

}  // namespace

bool IsPseudoFileSystem(const QString& folder) {
    const std::optional<FileIdentity> id = IdentityOf(folder);
    return id && IsPseudoFileSystem(folder, *id);
}

bool IsPseudoFileSystem(const QString& folder, const FileIdentity& id) {
    // A mounted device keeps its file system: one answer a device, so a walk
    // asks the system about each file system once.
    const auto device = static_cast<dev_t>(id.device);
    thread_local std::map<dev_t, bool> answers;
    if (const auto known = answers.find(device); known != answers.end()) {
        return known->second;
    }
    struct statfs system {};
    if (::statfs(SystemPath(folder).constData(), &system) != 0) {
        return false;
    }
    // Many file systems of the kernel's own share a type number with real ones
    // (devtmpfs is a tmpfs) or have none the headers name, so any device that
    // is not of a plainly real type is judged by its name in the mount table.
    const auto type = static_cast<unsigned long>(system.f_type);
    return answers[device] = IsPseudoTypeNumber(type) ||
                             (!IsPlainlyRealType(type) && IsPseudoType(MountedTypeOf(device)));
}

}  // namespace platform
