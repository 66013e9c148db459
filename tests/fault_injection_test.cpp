// The tool under faults of its environment: descriptors left non-blocking,
// slow peers, closed or failing streams, stop and continue signals, and a
// reader that leaves mid-stream.  Nothing may be lost or cut, and every
// failure ends with its documented status and at most one message line.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include "tool_process.h"

namespace {

using namespace std::chrono_literals;

// A stream of `lines` log lines under -p -d, with what the tool must write
// for it on standard output and standard error.
struct stream {
    std::string input, out, err;
};

stream make_stream(int lines)
{
    stream s;
    const std::string pad(40, 'x');
    for (int i = 0; i < lines; ++i) {
        std::string n = std::to_string(i);
        if (i % 10 == 9) {
            s.input += "plain " + n + "\r\n";
            s.out += "plain " + n + "\n";
            continue;
        }
        s.input += "t" + n + " [info] {\"n\":" + n + ",\"s\":\"" + pad + "\"}\n";
        s.out += "{\n  \"n\": " + n + ",\n  \"s\": \"" + pad + "\"\n}\n";
        s.err += "t" + n + " [info] \n";
    }
    return s;
}

// Writes `input` to `fd` in pieces of 1 to 4096 bytes, then closes `fd`.
// Up to byte `slow_until` it pauses after every piece, long enough for the
// reader to find the pipe empty.  Copes with a descriptor that is
// non-blocking.
void trickle(int fd, const std::string& input, std::size_t slow_until)
{
    unsigned seed = 12345;
    for (std::size_t off = 0; off < input.size();) {
        seed = seed * 1103515245u + 12345u;
        std::size_t want = std::min<std::size_t>(1 + (seed >> 16) % 4096, input.size() - off);
        ssize_t n = write(fd, input.data() + off, want);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 100);
            continue;
        }
        if (n <= 0)
            break;
        off += static_cast<std::size_t>(n);
        if (off < slow_until || (seed >> 8) % 64 == 0)
            std::this_thread::sleep_for(1ms);
    }
    close(fd);
}

// Reads the child's standard output and standard error to their ends,
// taking at most `piece` bytes at a time.  Once `slow_after` bytes of
// standard output have arrived it pauses after every read, long enough for
// the child to find the pipe full.
void drain(tool_child& c, tool_result& r, std::size_t piece, std::size_t slow_after)
{
    std::vector<pollfd> fds{{c.out, POLLIN, 0}, {c.err, POLLIN, 0}};
    std::string buf(piece, '\0');
    const auto limit = std::chrono::duration<double>(hang_guard(30));
    auto t0 = std::chrono::steady_clock::now();
    while (!fds.empty() && std::chrono::steady_clock::now() - t0 < limit) {
        if (poll(fds.data(), fds.size(), 100) <= 0)
            continue;
        for (std::size_t i = 0; i < fds.size();) {
            if (!fds[i].revents) {
                ++i;
                continue;
            }
            ssize_t n = read(fds[i].fd, buf.data(), buf.size());
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
                ++i;
                continue;
            }
            if (n <= 0) {
                fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            (fds[i].fd == c.out ? r.out : r.err).append(buf.data(), static_cast<std::size_t>(n));
            fds[i].revents = 0;
            ++i;
            if (r.out.size() >= slow_after)
                std::this_thread::sleep_for(200us);
        }
    }
    close(c.out);
    close(c.err);
}

// Waits for the child and checks that it wrote all of `s` and ended well.
void expect_whole(const tool_child& c, tool_result& r, const stream& s)
{
    wait_tool(c.pid, r, 10);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_TRUE(r.out == s.out) << r.out.size() << " bytes, want " << s.out.size();
    EXPECT_TRUE(r.err == s.err) << r.err.size() << " bytes, want " << s.err.size();
}

// All three pipe ends of the child are non-blocking.  In the first half of
// the stream the producer is slow, so the child's reads find the pipe
// empty; in the second the reader is, so its writes find the pipe full.
// Both must wait, not fail or drop bytes.
TEST(FaultInjection, NonBlockingPipesWithSlowPeers)
{
    const stream s = make_stream(under_valgrind() ? 3000 : 20000);
    tool_child c = start_tool({.args = {"-p", "-d"}, .nonblocking = true});
    std::thread producer(trickle, c.in, std::cref(s.input), s.input.size() / 2);
    tool_result r;
    drain(c, r, 1024, s.out.size() / 2);
    producer.join();
    expect_whole(c, r, s);
}

// Stopped and continued many times while streaming, with reads and writes
// in flight: the output is complete and in order.
TEST(FaultInjection, StopAndContinueMidStream)
{
    const stream s = make_stream(under_valgrind() ? 3000 : 20000);
    tool_child c = start_tool({.args = {"-p", "-d"}});
    std::thread producer(trickle, c.in, std::cref(s.input), 0);
    std::atomic<bool> done{false};
    std::thread signaller([&] {
        for (int i = 0; i < 30 && !done; ++i) {
            std::this_thread::sleep_for(5ms);
            kill(c.pid, SIGSTOP);
            std::this_thread::sleep_for(5ms);
            kill(c.pid, SIGCONT);
        }
    });
    tool_result r;
    drain(c, r, 65536, SIZE_MAX);
    done = true;
    signaller.join();
    producer.join();
    expect_whole(c, r, s);
}

// A failed write stops the run with status 1 and one message line, whichever
// path the line takes out: a plain line, a line streamed past the cap, or a
// re-indented payload too large to hold whole.
TEST(FaultInjection, StdoutClosed)
{
    const std::string deep = "h {\"a\":" + std::string(2000, '[') + std::string(2000, ']') + "}\n";
    struct {
        const char* name;
        std::vector<std::string> args;
        std::string input;
    } cases[] = {
        {"plain line", {}, "abc\n"},
        {"payload", {"-p"}, "T {\"a\":1}\n"},
        {"over-long line", {}, std::string(200000, 'x') + "\n"},
        {"large re-indented payload", {"-p"}, deep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tool_result r = run_tool({.args = c.args, .input = c.input, .stdout_closed = true});
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.err, "vorn-log-fmt: write error: Bad file descriptor\n");
    }
}

// With -d, standard error that cannot be written (full, or closed) costs the
// heads only: standard output is what it is with standard error on
// /dev/null, every line of a long stream, and the status is 1.  (The
// message at the end is lost with the stream; IoFaults.ReportOutcome shows
// it is attempted once.)
TEST(FaultInjection, HeadStreamFailing)
{
    const stream s = make_stream(20000);
    const int null = open("/dev/null", O_WRONLY);
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(null, 0);
    ASSERT_GE(full, 0);
    for (const auto& args :
         {std::vector<std::string>{"-d"}, std::vector<std::string>{"-p", "-d"}}) {
        SCOPED_TRACE(args.size() == 1 ? "-d" : "-p -d");
        const tool_result fine = run_tool({.args = args, .input = s.input, .stderr_fd = null});
        ASSERT_EQ(fine.exit_status, 0);
        if (args.size() == 2) {
            ASSERT_EQ(fine.out, s.out);
        }
        const struct {
            const char* name;
            tool_run run;
        } cases[] = {
            {"/dev/full", {.args = args, .input = s.input, .stderr_fd = full}},
            {"closed", {.args = args, .input = s.input, .stderr_closed = true}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const tool_result r = run_tool(c.run);
            EXPECT_EQ(r.exit_status, 1);
            EXPECT_TRUE(r.out == fine.out) << r.out.size() << " bytes, want " << fine.out.size();
        }
    }
    close(null);
    close(full);
}

TEST(FaultInjection, StdinClosed)
{
    tool_result r = run_tool(
        {.args = {"-p", "-d"}, .input = "T {\"a\":1}\n", .stdin_closed = true});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "vorn-log-fmt: read error: Bad file descriptor\n");
}

// Memory that runs out while a payload is re-indented ends the run as a
// failed write does: status 1 and one message line, everything written
// before it kept, nothing of that line or after it written.  The tool runs
// as built; once its first line is out, its data (heap and mappings) is
// limited to what it uses then and 256 KiB more, and the next payload's
// layout asks for megabytes.
TEST(FaultInjection, OutOfMemory)
{
    if (const char* host = memory_limit_host())
        GTEST_SKIP() << "a memory limit would fall on " << host << " as much as on the tool";
    tool_child c = start_tool({.args = {"-p", "-d"}});
    const std::string first = "T1 {\"a\":1}\n";
    ASSERT_EQ(write(c.in, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    const std::string first_out = "{\n  \"a\": 1\n}\n";
    ASSERT_EQ(read_for(c.out, first_out.size(), 10), first_out);

    const rlim_t in_use = data_in_use(c.pid);
    ASSERT_GT(in_use, 0u);
    const rlimit limit{in_use + (256u << 10), in_use + (256u << 10)};
    ASSERT_EQ(prlimit(c.pid, RLIMIT_DATA, &limit, nullptr), 0);
    const int depth = 20000;  // a 40 KB payload laid out in 800 MB
    const std::string rest = "T2 {\"a\":" + std::string(depth, '[') + std::string(depth, ']') +
                             "}\nT3 {\"b\":2}\n";
    for (std::size_t off = 0; off < rest.size();) {
        const ssize_t n = write(c.in, rest.data() + off, rest.size() - off);
        if (n <= 0)
            break;  // the tool ended without reading it all
        off += static_cast<std::size_t>(n);
    }
    close(c.in);

    tool_result r;
    const std::string more_out = read_for(c.out, 1 << 20, 10);
    r.err = read_for(c.err, 1 << 20, 10);
    close(c.out);
    close(c.err);
    wait_tool(c.pid, r, 10);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(more_out, "");
    EXPECT_EQ(r.err, "T1 \nvorn-log-fmt: allocation error: Cannot allocate memory\n");
}

// The reader takes part of the output and leaves: the tool dies of SIGPIPE
// at its next write, and writes nothing more (no message, no further heads
// than the lines it was writing).
TEST(FaultInjection, ReaderLeavesMidStream)
{
    const stream s = make_stream(20000);
    tool_child c = start_tool({.args = {"-p", "-d"}});
    std::thread producer(trickle, c.in, std::cref(s.input), 0);
    std::string got = read_for(c.out, 100000, 10);
    close(c.out);
    tool_result r;
    wait_tool(c.pid, r, 10);
    producer.join();
    EXPECT_EQ(r.term_signal, SIGPIPE);
    EXPECT_EQ(got, s.out.substr(0, got.size()));
    std::string err = read_for(c.err, s.err.size(), 1);
    close(c.err);
    EXPECT_EQ(err, s.err.substr(0, err.size()));
    EXPECT_LT(err.size(), s.err.size());
    EXPECT_EQ(err.find("vorn-log-fmt"), std::string::npos);
}

}  // namespace
