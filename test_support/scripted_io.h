// A scripted system beneath the retrying read and write helpers, for an
// in-process run of the line filter (linked in place of the real calls; see
// tools/vorn-log-fmt/system_io.h).  The input is served from memory; every
// write request is recorded with its descriptor; and each read or write call
// can be scripted to fail with EINTR, EAGAIN or any error, or to come up
// short, by its number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// What one read or write call does.
struct io_fault {
    enum class kind {
        none,         // as much as the call asks for (a read: what input is left)
        eintr,        // fails with EINTR, nothing transferred
        eagain,       // fails with EAGAIN; the descriptor stays not ready until polled
        short_count,  // transfers at most `count` bytes (a write of 0 makes no progress)
        error,        // fails with `error`
    };
    kind what = kind::none;
    std::uint32_t count = 0;
    int error = 0;
};

// One write request the scripted system accepted (all or part of what was
// asked): `size` bytes at `offset` in what `fd` received.
struct io_request {
    int fd;
    std::size_t offset;
    std::size_t size;
};

struct io_script {
    std::string_view input;  // served on every read, in order
    // The fault of the n-th read and of the n-th write call (from 0), all
    // descriptors counted together.  Empty: no faults.
    std::function<io_fault(std::size_t n)> read_fault;
    std::function<io_fault(std::size_t n)> write_fault;
    // The fault of the n-th poll: EINTR or an error fails it, and its
    // descriptors stay not ready.  Empty: every poll finds them ready.
    std::function<io_fault(std::size_t n)> poll_fault;
};

struct io_log {
    std::vector<io_request> requests;  // accepted writes, in call order
    std::vector<std::string> streams;  // by descriptor: every byte it received
    std::size_t reads = 0;             // read calls, faulted ones included
    std::size_t writes = 0;            // write calls, faulted ones included
    std::size_t polls = 0;
    std::size_t input_served = 0;  // bytes of the input read so far
    // Read or write calls on a descriptor that had reported EAGAIN and was
    // not polled since: a caller that spins instead of waiting.
    std::size_t unpolled_retries = 0;
};

// Runs `body` with the read, write and poll calls of this thread served
// from `script`, recording what they did in `log`, which is cleared first
// (its buffers kept, for a caller that runs many times).  Not reentrant.
void with_scripted_io(const io_script& script, io_log& log, const std::function<void()>& body);

// Everything written to `fd`, requests joined.
std::string_view written(const io_log& log, int fd);

// The bytes of one request.
std::string_view request_bytes(const io_log& log, const io_request& r);
