// Opening and reading the kernel's text files (/proc/diskstats,
// /proc/self/mountinfo) and fixture files in their place, so that no reader
// waits or spins on what is put there instead: a FIFO, a device such as
// /dev/zero, a directory, an endless file. Called by the diskstats and
// mountinfo readers. Never touches X.
#pragma once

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

// The whole of path (opened as openProcFile does) into text.
// RETURNS: false with errno set when it cannot be opened, a read fails, or
// it holds more than limit bytes (EFBIG); text is then empty.
bool readProcFile(const char* path, std::string& text, std::size_t limit = kProcFileLimit);
