/*
 * Builds the tree from plain files and symlinks: every device gets a real directory under devices/
 * and a relative link in class/block. Each device added is also recorded in names_ and dirs_, two
 * lists that run in parallel, and later calls look up parents and slaves there. Disks therefore
 * have to be added before their partitions, and slaves before the devices stacked on them, for
 * their directories to be found.
 */
#include "support/sysfs_tree.h"

#include "support/test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace testsupport {

namespace {

void makeDirs(const std::string& path) {
    // The search starts at 1 to skip the leading slash: for "/a/b/c" the loop makes /a and /a/b,
    // and the call after it /a/b/c. Directories that already exist just make mkdir fail, which is
    // ignored.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0755);
    mkdir(path.c_str(), 0755);
}

std::string parentOf(const std::string& path) { return path.substr(0, path.find_last_of('/')); }

// "../" once for every directory of relative's parent.
std::string upFrom(const std::string& relative) {
    std::string up;
    // The last component has no slash after it, so "class/block/sda" gives "../../", the way up
    // from class/block.
    for (char c : relative)
        if (c == '/') up += "../";
    return up;
}

} // namespace

SysfsTree::SysfsTree() {
    root = makeScratchDir() + "/sys";
    makeDirs(root + "/class/block");
    makeDirs(root + "/devices/virtual/block");
}

SysfsTree::~SysfsTree() {
    const std::string scratch = parentOf(root);
    // makeScratchDir falls back to plain /tmp when it cannot make a directory, and /tmp must not
    // be deleted; the prefix test lets only the directories it made through.
    if (scratch.rfind("/tmp/kovanleth-test-", 0) == 0) {
        const std::string command = "rm -rf '" + scratch + "'";
        if (std::system(command.c_str()) != 0) {
        }
    }
}

std::string SysfsTree::deviceDir(const std::string& name) const {
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (names_[i] == name) return root + "/" + dirs_[i];
    // A name never added still gets its class/block path, so a test can ask about a device that is
    // absent.
    return root + "/class/block/" + name;
}

void SysfsTree::write(const std::string& relative, const std::string& text) const {
    makeDirs(parentOf(root + "/" + relative));
    writeFile(root + "/" + relative, text);
}

void SysfsTree::remove(const std::string& relative) const { unlink((root + "/" + relative).c_str()); }

void SysfsTree::link(const std::string& relative, const std::string& target) const {
    makeDirs(parentOf(root + "/" + relative));
    // symlink fails on an existing name, so the old link goes first and a second call replaces the
    // target.
    unlink((root + "/" + relative).c_str());
    if (symlink(target.c_str(), (root + "/" + relative).c_str()) != 0) {
    }
}

void SysfsTree::disk(const std::string& name, const std::string& dev, QueueLimits limits, std::uint64_t sizeSectors,
                     const std::string& bus) {
    const std::string dir = "devices/" + bus + "/block/" + name;
    write(dir + "/dev", dev + "\n");
    write(dir + "/size", std::to_string(sizeSectors) + "\n");
    write(dir + "/queue/discard_granularity", std::to_string(limits.granularity) + "\n");
    write(dir + "/queue/discard_max_bytes", std::to_string(limits.maxBytes) + "\n");
    write(dir + "/queue/rotational", std::string(limits.rotational ? "1" : "0") + "\n");
    makeDirs(root + "/" + dir + "/slaves");
    makeDirs(root + "/" + dir + "/holders");
    // The target is resolved from class/block, two levels below root, hence the two steps up.
    link("class/block/" + name, "../../" + dir);
    names_.push_back(name);
    dirs_.push_back(dir);
}

void SysfsTree::partition(const std::string& disk, const std::string& name, const std::string& dev,
                          std::uint64_t sizeSectors) {
    std::string diskDir;
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (names_[i] == disk) diskDir = dirs_[i];
    // The directory sits inside the disk's own, which is how sysfs shows that a partition belongs
    // to a disk.
    const std::string dir = diskDir + "/" + name;
    write(dir + "/dev", dev + "\n");
    write(dir + "/size", std::to_string(sizeSectors) + "\n");
    write(dir + "/partition", "1\n");
    makeDirs(root + "/" + dir + "/holders");
    link("class/block/" + name, "../../" + dir);
    names_.push_back(name);
    dirs_.push_back(dir);
}

void SysfsTree::stacked(const std::string& name, const std::string& dev, const std::vector<std::string>& slaves,
                        QueueLimits limits, const std::string& dmUuid, const std::string& dmName,
                        std::uint64_t sizeSectors) {
    const std::string dir = "devices/virtual/block/" + name;
    write(dir + "/dev", dev + "\n");
    write(dir + "/size", std::to_string(sizeSectors) + "\n");
    write(dir + "/queue/discard_granularity", std::to_string(limits.granularity) + "\n");
    write(dir + "/queue/discard_max_bytes", std::to_string(limits.maxBytes) + "\n");
    write(dir + "/queue/rotational", std::string(limits.rotational ? "1" : "0") + "\n");
    makeDirs(root + "/" + dir + "/slaves");
    makeDirs(root + "/" + dir + "/holders");
    for (const std::string& slave : slaves) {
        // The kernel links a slave to its device directory, and the slave's
        // holders/ back to the holder.
        std::string slaveDir;
        for (std::size_t i = 0; i < names_.size(); ++i)
            if (names_[i] == slave) slaveDir = dirs_[i];
        // A slave that was not added is reached through its class/block name, so the link is still
        // written, though it may dangle.
        if (slaveDir.empty()) slaveDir = "class/block/" + slave;
        // For dm-0 on sda the link is devices/virtual/block/dm-0/slaves/sda; its five slashes give
        // five "../", which lead back to root before the slave's directory is appended.
        link(dir + "/slaves/" + slave, upFrom(dir + "/slaves/" + slave) + slaveDir);
        link(slaveDir + "/holders/" + name, upFrom(slaveDir + "/holders/" + name) + dir);
    }
    // Without a uuid there is no dm/ directory at all and dmName is ignored; with one, an empty
    // dmName falls back to the device name.
    if (!dmUuid.empty()) {
        write(dir + "/dm/name", (dmName.empty() ? name : dmName) + "\n");
        write(dir + "/dm/uuid", dmUuid + "\n");
    }
    link("class/block/" + name, "../../" + dir);
    names_.push_back(name);
    dirs_.push_back(dir);
}

} // namespace testsupport
