/*
 * Loads the kernel's swap table in one read and splits it into records line by line, passing over
 * lines without both a path and a type.
 */
#include "stats/swaps.h"

#include "stats/mounts.h"
#include "stats/proc_file.h"

#include <sstream>

bool readSwaps(const std::string& path, std::vector<SwapArea>& areas) {
    areas.clear();
    std::string text;
    if (!readProcFile(path.c_str(), text, kConfigFileLimit)) return false;
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line); // "Filename Type Size Used Priority"
    while (std::getline(lines, line)) {
        // The kernel escapes blanks, tabs, newlines and backslashes in the path.
        std::istringstream fields(line);
        SwapArea area;
        std::string path, type;
        if (!(fields >> path >> type)) continue;
        area.path = decodeOctalEscapes(path);
        area.type = type;
        // When these numbers do not parse, the area is still kept, with both sizes 0.
        unsigned long long size = 0, used = 0;
        if (fields >> size >> used) {
            area.sizeKiB = size;
            area.usedKiB = used;
        }
        areas.push_back(std::move(area));
    }
    return true;
}
