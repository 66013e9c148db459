// Retrying read and write helpers.
#include "byte_io.h"

#include <cerrno>

#include "system_io.h"

namespace {

// Blocks until `fd` is ready for `events`.  A failed poll is left to the
// following read or write to report.
void wait_ready(int fd, short events)
{
    pollfd p{fd, events, 0};
    while (system_io::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
}

// EWOULDBLOCK is EAGAIN on Linux; where it is not, both mean the same.
bool would_block(int err)
{
#if EWOULDBLOCK != EAGAIN
    if (err == EWOULDBLOCK)
        return true;
#endif
    return err == EAGAIN;
}

}  // namespace

ssize_t read_some(int fd, char* buf, std::size_t cap)
{
    for (;;) {
        ssize_t n = system_io::read(fd, buf, cap);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        if (!would_block(errno))
            return -1;
        wait_ready(fd, POLLIN);
    }
}

int write_all(int fd, const char* buf, std::size_t len)
{
    while (len > 0) {
        ssize_t n = system_io::write(fd, buf, len);
        if (n > 0) {
            buf += n;
            len -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && would_block(errno)) {
            wait_ready(fd, POLLOUT);
            continue;
        }
        // write() returning 0 for a non-empty request makes no progress;
        // report it rather than spin.
        return n < 0 ? errno : EIO;
    }
    return 0;
}
