#include "frame/directories.h"

#include <sys/stat.h>
#include <sys/types.h>

void ensureParentDirectories(const std::string& path) {
    std::size_t lastSlash = path.rfind('/');
    if (lastSlash == std::string::npos || lastSlash == 0) return;
    const std::string directory = path.substr(0, lastSlash);
    std::string prefix;
    for (std::size_t i = 0; i <= directory.size(); ++i) {
        if (i == directory.size() || directory[i] == '/') {
            // Existing directories and missing permissions are expected here;
            // a real problem shows when the file itself is opened.
            if (!prefix.empty() && prefix != ".") mkdir(prefix.c_str(), 0777);
            prefix += '/';
        } else {
            prefix += directory[i];
        }
    }
}
