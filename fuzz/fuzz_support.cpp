/*
 * Gives the fuzz targets one temporary directory per process, whole-file reads and writes inside
 * it, and a common way to stop on failure. The directory is made at the first request for a path,
 * and a static object removes it at normal exit.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

std::string makeScratchDirectory() {
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp; mkdtemp then overwrites the six X's in place,
    // so pattern ends up as the real path.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kovanleth-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) fuzzFailure("cannot create the scratch directory");
    return pattern;
}

struct ScratchCleanup {
    std::string path;
    ~ScratchCleanup() {
        std::error_code ignored;
        // An empty path means no directory was ever made; the error_code overload keeps a failed
        // removal from throwing out of the destructor.
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

ScratchCleanup scratchCleanup;

} // namespace

const std::string& scratchDirectory() {
    if (scratchCleanup.path.empty()) scratchCleanup.path = makeScratchDirectory();
    return scratchCleanup.path;
}

std::string scratchPath(const std::string& name) { return scratchDirectory() + "/" + name; }

bool writeScratchFile(const std::string& path, const void* data, std::size_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const char* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        // A write may take fewer bytes than asked, so the loop resumes at done; a return of 0
        // counts as failure, or the loop could spin forever.
        ssize_t n = write(fd, bytes + done, size - done);
        if (n <= 0) {
            close(fd);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return close(fd) == 0;
}

bool readScratchFile(const std::string& path, std::string& bytes) {
    bytes.clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0) {
            close(fd);
            return false;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return true;
}

void fuzzFailure(const char* what) {
    // Straight to descriptor 2: a target may have pointed stdio's stderr at
    // /dev/null to silence the code under test.
    std::string line = std::string(what) + "\n";
    ssize_t ignored = write(2, line.data(), line.size());
    (void)ignored;
    // abort skips static destructors, so the scratch directory stays on disk after a failure.
    std::abort();
}
