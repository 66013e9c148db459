// The system calls beneath the retrying helpers of byte_io, and nowhere else.
// A build with VORN_SCRIPTED_IO defined links them to a script of the test's
// or fuzz target's making (test_support/scripted_io.h), which can make any
// call fail, come up short or find its descriptor not ready.  Any other build
// forwards them inline to the system: the same machine code as calling
// read, write and poll directly.
#pragma once

#include <cstddef>

#include <poll.h>
#include <sys/types.h>
#include <unistd.h>

namespace system_io {

#ifdef VORN_SCRIPTED_IO
ssize_t read(int fd, void* buf, std::size_t n);
ssize_t write(int fd, const void* buf, std::size_t n);
int poll(pollfd* fds, nfds_t count, int timeout_ms);
#else
inline ssize_t read(int fd, void* buf, std::size_t n)
{
    return ::read(fd, buf, n);
}

inline ssize_t write(int fd, const void* buf, std::size_t n)
{
    return ::write(fd, buf, n);
}

inline int poll(pollfd* fds, nfds_t count, int timeout_ms)
{
    return ::poll(fds, count, timeout_ms);
}
#endif

}  // namespace system_io
