// The scripted system: system_io's calls answered from an io_script.
#include "scripted_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "system_io.h"

namespace {

struct session {
    const io_script* script;
    io_log* log;
    std::vector<int> not_ready;  // descriptors that reported EAGAIN, not polled since
};

session* current = nullptr;

session& active()
{
    if (!current)
        std::abort();  // a call outside with_scripted_io
    return *current;
}

bool is_not_ready(const session& s, int fd)
{
    return std::find(s.not_ready.begin(), s.not_ready.end(), fd) != s.not_ready.end();
}

// The fault of this call, or kind::none when it is not scripted.  A call on
// a descriptor that is still not ready is counted as a spin.
io_fault next_fault(session& s, int fd, const std::function<io_fault(std::size_t)>& script,
                    std::size_t& calls)
{
    if (is_not_ready(s, fd))
        ++s.log->unpolled_retries;
    const std::size_t n = calls++;
    return script ? script(n) : io_fault{};
}

// Applies a failing fault: sets errno and returns true, or returns false
// when the call is to transfer bytes.
bool fails(session& s, int fd, const io_fault& f)
{
    switch (f.what) {
    case io_fault::kind::eintr:
        errno = EINTR;
        return true;
    case io_fault::kind::eagain:
        if (!is_not_ready(s, fd))
            s.not_ready.push_back(fd);
        errno = EAGAIN;
        return true;
    case io_fault::kind::error:
        errno = f.error;
        return true;
    case io_fault::kind::none:
    case io_fault::kind::short_count:
        return false;
    }
    return false;
}

std::size_t allowed(const io_fault& f, std::size_t asked)
{
    return f.what == io_fault::kind::short_count ? std::min<std::size_t>(f.count, asked) : asked;
}

}  // namespace

namespace system_io {

ssize_t read(int fd, void* buf, std::size_t n)
{
    session& s = active();
    const io_fault f = next_fault(s, fd, s.script->read_fault, s.log->reads);
    if (fails(s, fd, f))
        return -1;
    const std::string_view left = s.script->input.substr(s.log->input_served);
    const std::size_t got = std::min(allowed(f, n), left.size());
    std::memcpy(buf, left.data(), got);
    s.log->input_served += got;
    return static_cast<ssize_t>(got);
}

ssize_t write(int fd, const void* buf, std::size_t n)
{
    session& s = active();
    const io_fault f = next_fault(s, fd, s.script->write_fault, s.log->writes);
    if (fails(s, fd, f))
        return -1;
    const std::size_t took = allowed(f, n);
    if (took > 0) {
        if (s.log->streams.size() <= static_cast<std::size_t>(fd))
            s.log->streams.resize(static_cast<std::size_t>(fd) + 1);
        std::string& stream = s.log->streams[static_cast<std::size_t>(fd)];
        s.log->requests.push_back({fd, stream.size(), took});
        stream.append(static_cast<const char*>(buf), took);
    }
    return static_cast<ssize_t>(took);
}

// Every descriptor is ready once polled: a scripted EAGAIN lasts until the
// caller waits, unless the poll itself is scripted to fail.
int poll(pollfd* fds, nfds_t count, int)
{
    session& s = active();
    const std::size_t n = s.log->polls++;
    const io_fault f = s.script->poll_fault ? s.script->poll_fault(n) : io_fault{};
    if (f.what == io_fault::kind::eintr || f.what == io_fault::kind::error) {
        errno = f.what == io_fault::kind::eintr ? EINTR : f.error;
        return -1;
    }
    for (nfds_t i = 0; i < count; ++i) {
        fds[i].revents = fds[i].events;
        std::erase(s.not_ready, fds[i].fd);
    }
    return static_cast<int>(count);
}

}  // namespace system_io

void with_scripted_io(const io_script& script, io_log& log, const std::function<void()>& body)
{
    log.requests.clear();
    for (std::string& stream : log.streams)
        stream.clear();
    log.reads = log.writes = log.polls = log.input_served = log.unpolled_retries = 0;
    session s{&script, &log, {}};
    current = &s;
    body();
    current = nullptr;
}

std::string_view written(const io_log& log, int fd)
{
    const auto i = static_cast<std::size_t>(fd);
    return i < log.streams.size() ? std::string_view(log.streams[i]) : std::string_view();
}

std::string_view request_bytes(const io_log& log, const io_request& r)
{
    return written(log, r.fd).substr(r.offset, r.size);
}
