#include "stats/proc_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

int openProcFile(const char* path) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info;
    const int error = fstat(fd, &info) != 0 ? errno : S_ISREG(info.st_mode) ? 0 : S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    if (error != 0) {
        close(fd);
        errno = error;
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

long readProcChunk(int fd, char* buffer, std::size_t count) {
    for (;;) {
        const ssize_t got = read(fd, buffer, count);
        if (got < 0 && errno == EINTR) continue;
        return static_cast<long>(got);
    }
}

bool readProcFile(const char* path, std::string& text, std::size_t limit) {
    text.clear();
    const int fd = openProcFile(path);
    if (fd < 0) return false;
    char buffer[64 * 1024];
    for (;;) {
        const long got = readProcChunk(fd, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0 || text.size() + static_cast<std::size_t>(got) > limit) {
            const int error = got < 0 ? errno : EFBIG;
            close(fd);
            text.clear();
            errno = error;
            return false;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return true;
}
