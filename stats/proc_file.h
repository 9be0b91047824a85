// Opening and reading the kernel's text files (/proc/diskstats,
// /proc/self/mountinfo) and fixture files in their place, so that no reader
// waits or spins on what is put there instead: a FIFO, a device such as
// /dev/zero, a directory, an endless file. Called by the diskstats and
// mountinfo readers, and the sampling step's reading of /proc/diskstats
// through a descriptor kept from one second to the next. Never touches X.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

// More than any real reading: 10,000 devices make about 2 MB of diskstats.
constexpr std::size_t kProcFileLimit = 64u * 1024u * 1024u;

// Opens path for reading without waiting (O_NONBLOCK, so a FIFO with no
// writer cannot hold the caller) and keeps it only when it is a regular file,
// as the kernel's files are.
// RETURNS: the descriptor (blocking again, close-on-exec), or -1 with errno
// set: the open's own error, EISDIR for a directory, EINVAL for a FIFO,
// socket or device.
int openProcFile(const char* path);

// Reads up to count bytes into buffer, retrying after EINTR.
// RETURNS: bytes read, 0 at the end, -1 with errno on a read error.
long readProcChunk(int fd, char* buffer, std::size_t count);
// The same from offset bytes into the file, wherever the descriptor stands
// (pread: a kept descriptor needs no seek back to the start).
long readProcChunkAt(int fd, char* buffer, std::size_t count, off_t offset);

// The whole of path (opened as openProcFile does) into text.
// RETURNS: false with errno set when it cannot be opened, a read fails, or
// it holds more than limit bytes (EFBIG); text is then empty.
bool readProcFile(const char* path, std::string& text, std::size_t limit = kProcFileLimit);

// A kernel file kept open from one reading of a path to the next, for a
// reader that reads the same file every second (the sampling step): the
// kernel makes the text afresh for every read from the start, so the open,
// its checks and the close are paid once. A descriptor is kept only for the
// kernel's own files (on procfs, as fstatfs tells), and only while the path
// still names that file (the same device and inode): a file put in its place,
// by a rename or a bind mount, is opened afresh. A copy starts with nothing
// kept, so two holders never share a descriptor; the holder closes its own.
struct KeptProcFile {
    KeptProcFile() = default;
    KeptProcFile(const KeptProcFile&) {}
    KeptProcFile& operator=(const KeptProcFile& other);
    ~KeptProcFile();

    std::string path; // what fd was opened as
    int fd = -1;      // -1: nothing kept
    dev_t device = 0;
    ino_t inode = 0;
};

// Opens path as openProcFile does, or takes up the descriptor kept for it,
// standing wherever the last reading left it: the caller reads it from its
// start with readProcChunkAt.
// RETURNS: the descriptor, or -1 with errno set as openProcFile sets it; kept
// tells whether the descriptor stays in the record (the caller must not close
// it) or is the caller's to close.
int openKeptProcFile(KeptProcFile& file, const char* path, bool& kept);

// Closes what file keeps, e.g. after a read through it failed, so that the
// next reading opens the path afresh.
void dropKeptProcFile(KeptProcFile& file);
