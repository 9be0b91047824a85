#include "stats/mounts.h"

#include <climits>
#include <cstring>
#include <sstream>

#include <unistd.h>

#include "stats/proc_file.h"

namespace {

std::vector<std::string> splitOptions(const std::string& text) {
    std::vector<std::string> options;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        if (comma > start) options.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return options;
}

// The kernel writes blanks, tabs, newlines and backslashes in paths as \ooo.
std::string decodeOctal(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size()) {
            const char a = text[i + 1], b = text[i + 2], c = text[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

} // namespace

bool readMountinfo(const std::string& path, std::vector<MountEntry>& mounts) {
    mounts.clear();
    // Bounded and without waiting: a FIFO or /dev/zero in its place is
    // refused, not waited on or read into an endless line.
    std::string text;
    if (!readProcFile(path.c_str(), text)) return false;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;) words.push_back(word);
        // id, parent, dev, root, mount point, options, optional fields..., "-", type, source, super options
        std::size_t separator = 6;
        while (separator < words.size() && words[separator] != "-") ++separator;
        if (words.size() < 6 || separator + 3 > words.size()) continue;
        MountEntry mount;
        mount.dev = words[2];
        mount.mountPoint = decodeOctal(words[4]);
        mount.mountOptions = splitOptions(words[5]);
        mount.fsType = words[separator + 1];
        mount.source = decodeOctal(words[separator + 2]);
        if (separator + 3 < words.size()) mount.superOptions = splitOptions(words[separator + 3]);
        mounts.push_back(std::move(mount));
    }
    return true;
}

bool mountsWithDiscard(const MountEntry& mount) {
    bool discard = false;
    for (const std::vector<std::string>* options : {&mount.mountOptions, &mount.superOptions}) {
        for (const std::string& option : *options) {
            if (option == "discard" || option == "discard=async" || option == "discard=sync") discard = true;
            if (option == "nodiscard") discard = false;
        }
    }
    return discard;
}

bool mountIsReadOnly(const MountEntry& mount) {
    for (const std::vector<std::string>* options : {&mount.mountOptions, &mount.superOptions})
        for (const std::string& option : *options)
            if (option == "ro") return true;
    return false;
}

std::string decodeOctalEscapes(const std::string& text) { return decodeOctal(text); }

bool hasOption(const std::vector<std::string>& options, const std::string& name) {
    for (const std::string& option : options)
        if (option == name || (option.size() > name.size() && option.compare(0, name.size(), name) == 0 &&
                               option[name.size()] == '='))
            return true;
    return false;
}

bool readFstab(const std::string& path, std::vector<FstabEntry>& entries) {
    entries.clear();
    std::string text;
    if (!readProcFile(path.c_str(), text, kConfigFileLimit)) return false;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; words.size() < 4 && fields >> word;) words.push_back(word);
        if (words.size() < 2 || words[0][0] == '#') continue;
        FstabEntry entry;
        entry.spec = decodeOctal(words[0]);
        entry.target = decodeOctal(words[1]);
        if (words.size() > 2) entry.fsType = words[2];
        if (words.size() > 3) entry.options = splitOptions(words[3]);
        entries.push_back(std::move(entry));
    }
    return true;
}

namespace {

// "/dev/disk/by-uuid/../../sda3" is "/dev/sda3".
std::string withoutDots(const std::string& path) {
    std::vector<std::string> parts;
    std::istringstream in(path);
    for (std::string part; std::getline(in, part, '/');) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (const std::string& part : parts) out += "/" + part;
    return out.empty() ? "/" : out;
}

} // namespace

std::string resolveFstabSpec(const std::string& spec, const std::string& systemRoot) {
    static const struct {
        const char* tag;
        const char* directory;
    } kTags[] = {{"UUID=", "/dev/disk/by-uuid/"},
                 {"LABEL=", "/dev/disk/by-label/"},
                 {"PARTUUID=", "/dev/disk/by-partuuid/"},
                 {"PARTLABEL=", "/dev/disk/by-partlabel/"}};
    std::string path = spec;
    for (const auto& tag : kTags)
        if (spec.rfind(tag.tag, 0) == 0) path = tag.directory + spec.substr(std::strlen(tag.tag));
    if (path.empty() || path[0] != '/') return spec;
    std::string root = systemRoot;
    while (!root.empty() && root.back() == '/') root.pop_back();
    for (int hop = 0; hop < 8; ++hop) {
        char target[PATH_MAX];
        const ssize_t length = readlink((root + path).c_str(), target, sizeof target - 1);
        if (length <= 0) break;
        target[length] = '\0';
        path = withoutDots(target[0] == '/' ? std::string(target) : path.substr(0, path.rfind('/') + 1) + target);
    }
    return path;
}
