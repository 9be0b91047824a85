#include "stats/proc_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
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

long readProcChunkAt(int fd, char* buffer, std::size_t count, off_t offset) {
    for (;;) {
        const ssize_t got = pread(fd, buffer, count, offset);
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

KeptProcFile& KeptProcFile::operator=(const KeptProcFile& other) {
    if (this != &other) dropKeptProcFile(*this);
    return *this;
}

KeptProcFile::~KeptProcFile() { dropKeptProcFile(*this); }

void dropKeptProcFile(KeptProcFile& file) {
    if (file.fd >= 0) close(file.fd);
    file.fd = -1;
    file.path.clear();
}

int openKeptProcFile(KeptProcFile& file, const char* path, bool& kept) {
    kept = false;
    if (file.fd >= 0) {
        // One stat instead of open, fstat, two fcntl and close: the path must
        // still lead to the very file that is kept. No seek: the reader
        // reads from the start by offset.
        struct stat now;
        if (file.path == path && stat(path, &now) == 0 && now.st_dev == file.device && now.st_ino == file.inode) {
            kept = true;
            return file.fd;
        }
        dropKeptProcFile(file);
    }
    const int fd = openProcFile(path);
    if (fd < 0) return -1;
    struct statfs where;
    struct stat info;
    if (fstatfs(fd, &where) == 0 && where.f_type == PROC_SUPER_MAGIC && fstat(fd, &info) == 0) {
        file.path = path;
        file.fd = fd;
        file.device = info.st_dev;
        file.inode = info.st_ino;
        kept = true;
    }
    return fd;
}
