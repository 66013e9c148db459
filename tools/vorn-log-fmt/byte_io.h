// Unbuffered reads and writes on file descriptors.  Every read and write of
// the tool goes through these two helpers.
#pragma once

#include <cstddef>

#include <sys/types.h>

// Reads whatever `fd` has ready, up to `cap` bytes, waiting when there is
// nothing yet.  Retries EINTR; on EAGAIN/EWOULDBLOCK (a descriptor left
// non-blocking by another process) waits with poll() and retries.  Returns
// the byte count (> 0), 0 at end of input, or -1 with errno set on any other
// error.
ssize_t read_some(int fd, char* buf, std::size_t cap);

// Writes all `len` bytes of `buf` to `fd`: a single write request when the
// descriptor takes it whole, continued after a short write.  Retries EINTR;
// on EAGAIN/EWOULDBLOCK waits with poll() and retries.  Returns 0, or the
// errno of the first other error (nothing more is written then).  A write to
// a pipe without a reader raises SIGPIPE as the platform does by default.
int write_all(int fd, const char* buf, std::size_t len);
