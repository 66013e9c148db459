/*
 * Forks the tool with its standard streams on pipes or on the caller's descriptors, then feeds it,
 * collects its output and reaps it. run_tool does all of this in one call, on top of start_tool
 * and wait_tool. A test that drives the child itself calls start_tool, then read_for as needed,
 * then wait_tool, and closes the pipe ends it was given. The time limits pass through hang_guard,
 * which stretches them under valgrind or the emulator.
 */
#include "tool_process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

const char* tool_path()
{
    return VORN_TOOL_PATH;
}

bool under_valgrind()
{
    // Read once, on the first call; later changes to the environment have no effect.
    static const bool on = [] {
        const char* v = std::getenv("VORN_TEST_VALGRIND");
        return v && std::strcmp(v, "1") == 0;
    }();
    return on;
}

namespace {

// The emulator's command words, empty in a native build.
const std::vector<std::string>& emulator_words()
{
    static const std::vector<std::string> words = [] {
        std::vector<std::string> w;
#ifdef VORN_TOOL_EMULATOR
        std::string_view rest = VORN_TOOL_EMULATOR;
        while (!rest.empty()) {
            // Both clamps handle the last word, where find returns npos. For "a  b": "a" is taken
            // and two bytes dropped, the leading blank of " b" gives an empty word that is
            // skipped, then "b" ends the text.
            const std::size_t blank = std::min(rest.find(' '), rest.size());
            if (blank > 0)
                w.emplace_back(rest.substr(0, blank));
            rest.remove_prefix(std::min(blank + 1, rest.size()));
        }
#endif
        return w;
    }();
    return words;
}

}  // namespace

bool emulated()
{
    return !emulator_words().empty();
}

const char* memory_limit_host()
{
#if defined(__SANITIZE_ADDRESS__)
    constexpr bool address_sanitizer = true;
#elif defined(__has_feature)
    constexpr bool address_sanitizer = __has_feature(address_sanitizer);
#else
    constexpr bool address_sanitizer = false;
#endif
    return under_valgrind()    ? "valgrind"
           : emulated()        ? "the emulator"
           : address_sanitizer ? "AddressSanitizer's allocator"
                               : nullptr;
}

rlim_t data_in_use(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    // The number follows the seven characters of "VmData:"; stoull skips the blanks before it and
    // stops at the unit. The kernel counts in kB, so 132 becomes 135168 bytes.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmData:", 0) == 0)
            return std::stoull(line.substr(7)) * 1024;
    return 0;
}

double hang_guard(double seconds)
{
    // Valgrind takes precedence: 10 seconds become 200 under it, 50 under the emulator.
    return under_valgrind() ? seconds * 20 : emulated() ? seconds * 5 : seconds;
}

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t0)
{
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

void make_pipe(int fds[2])
{
    // Close-on-exec keeps the parent's pipe ends out of the tool. Otherwise the child would hold
    // the write end of its own standard input and never see end of file.
    if (pipe2(fds, O_CLOEXEC) != 0)
        abort();
}

// The tests write into pipes whose reader may be gone; that must come back
// as EPIPE here, not end the test binary.
const bool sigpipe_ignored = [] {
    (void)signal(SIGPIPE, SIG_IGN);
    return true;
}();

}  // namespace

tool_child start_tool(const tool_run& run)
{
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    if (run.stdin_fd < 0)
        make_pipe(in);
    if (run.stdout_fd < 0)
        make_pipe(out);
    if (run.stderr_fd < 0)
        make_pipe(err);

    std::vector<std::string> args;
    // valgrind itself cannot start without a standard error.
    const bool valgrind = under_valgrind() && !run.argv0 && !run.empty_argv && !run.stderr_closed;
    if (valgrind)
        args = {"valgrind", "-q", "--error-exitcode=99", "--leak-check=full",
                "--errors-for-leak-kinds=definite,indirect,possible"};
    if (emulated()) {
        args = emulator_words();
        // The word after -0 becomes the tool's argv[0]; the last one is the file the emulator
        // loads.
        args.insert(args.end(), {"-0", run.argv0 ? run.argv0 : tool_path(), tool_path()});
    } else {
        args.push_back(run.argv0 ? run.argv0 : tool_path());
    }
    args.insert(args.end(), run.args.begin(), run.args.end());
    // These pointers refer into the strings of args, which must stay unchanged until execve.
    std::vector<char*> argv;
    if (!run.empty_argv)
        for (auto& a : args)
            argv.push_back(a.data());
    argv.push_back(nullptr);
    char* envp[] = {nullptr};

    // An ignored SIGPIPE survives both fork and execve, so the child sets its disposition
    // explicitly either way.
    pid_t pid = fork();
    if (pid == 0) {
        // The copies dup2 makes lack the close-on-exec flag, so they stay open in the tool.
        dup2(run.stdin_fd >= 0 ? run.stdin_fd : in[0], 0);
        dup2(run.stdout_fd >= 0 ? run.stdout_fd : out[1], 1);
        dup2(run.stderr_fd >= 0 ? run.stderr_fd : err[1], 2);
        if (run.stdin_closed)
            close(0);
        if (run.stdout_closed)
            close(1);
        if (run.stderr_closed)
            close(2);
        // The flag belongs to the open file description, so a descriptor supplied by the caller
        // becomes non-blocking for the caller too.
        if (run.nonblocking) {
            for (int fd : {0, 1, 2})
                fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
        (void)signal(SIGPIPE, run.ignore_sigpipe ? SIG_IGN : SIG_DFL);
        const char* program = valgrind ? "/usr/bin/valgrind" : tool_path();
        if (emulated())
            program = emulator_words()[0].c_str();
        execve(program, argv.data(), envp);
        // _exit skips the exit handlers and stdio buffers inherited from the test binary. A failed
        // execve thus shows up as exit status 127.
        _exit(127);
    }
    tool_child c;
    c.pid = pid;
    // The parent drops the child's ends: a write end kept here would hold off end of file on the
    // outputs, and a read end kept here would prevent EPIPE on the input.
    if (run.stdin_fd < 0) {
        close(in[0]);
        c.in = in[1];
    }
    if (run.stdout_fd < 0) {
        close(out[1]);
        c.out = out[0];
    }
    if (run.stderr_fd < 0) {
        close(err[1]);
        c.err = err[0];
    }
    return c;
}

std::string read_for(int fd, std::size_t want, double timeout_seconds)
{
    timeout_seconds = hang_guard(timeout_seconds);
    std::string got;
    auto t0 = clock_type::now();
    char buf[65536];
    // The last read may bring more than was wanted, and the surplus is returned too.
    while (got.size() < want) {
        double left = timeout_seconds - seconds_since(t0);
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        // Adding 1 rounds up: with 0.4 ms left the wait is 1 ms rather than a zero timeout that
        // would spin.
        int r = poll(&p, 1, static_cast<int>(left * 1000) + 1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

void wait_tool(pid_t pid, tool_result& r, double timeout_seconds)
{
    timeout_seconds = hang_guard(timeout_seconds);
    auto t0 = clock_type::now();
    int status = 0;
    for (;;) {
        pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid)
            break;
        if (seconds_since(t0) > timeout_seconds) {
            r.timed_out = true;
            kill(pid, SIGKILL);
            // Reaps the killed child, so its status is decoded below even after a timeout.
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (WIFEXITED(status))
        r.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        r.term_signal = WTERMSIG(status);
}

tool_result run_tool(const tool_run& run)
{
    tool_child c = start_tool(run);
    tool_result r;

    // The input goes in from its own thread so that a child blocked on a
    // full output pipe can never deadlock the test.
    std::thread feeder;
    if (c.in >= 0) {
        // The input is captured by reference, which holds because the thread is joined before
        // run_tool returns.
        feeder = std::thread([fd = c.in, &input = run.input] {
            std::size_t off = 0;
            while (off < input.size()) {
                ssize_t n = write(fd, input.data() + off, input.size() - off);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;  // the child stopped reading
                off += static_cast<std::size_t>(n);
            }
            // Gives the child its end of input.
            close(fd);
        });
    }

    auto t0 = clock_type::now();
    std::vector<pollfd> fds;
    if (c.out >= 0)
        fds.push_back({c.out, POLLIN, 0});
    if (c.err >= 0)
        fds.push_back({c.err, POLLIN, 0});
    char buf[65536];
    const double limit = hang_guard(run.timeout_seconds);
    while (!fds.empty() && seconds_since(t0) < limit) {
        // Waking every 100 ms lets the loop check the time limit while the child is silent.
        int n = poll(fds.data(), fds.size(), 100);
        if (n < 0 && errno != EINTR)
            break;
        for (std::size_t i = 0; i < fds.size();) {
            if (fds[i].revents == 0) {
                ++i;
                continue;
            }
            ssize_t got = read(fds[i].fd, buf, sizeof buf);
            if (got > 0) {
                (fds[i].fd == c.out ? r.out : r.err).append(buf, static_cast<std::size_t>(got));
                // An interrupted poll leaves revents as they were; a stale one would lead to a
                // read that blocks.
                fds[i].revents = 0;
                ++i;
            } else if (got < 0 && errno == EINTR) {
                ++i;
            } else {
                // Erasing moves the next entry to index i, so i stays put.
                fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
    // wait_tool stretches its argument again, hence the division. Under valgrind, with 150 of 200
    // seconds left, it gets 150 / 20 + 1 = 8.5 and waits up to 170.
    wait_tool(c.pid, r, (limit - seconds_since(t0)) / hang_guard(1) + 1);
    // Joined only after the child is gone: a write blocked on a full pipe then fails with EPIPE
    // and the thread ends.
    if (feeder.joinable())
        feeder.join();
    if (c.out >= 0)
        close(c.out);
    if (c.err >= 0)
        close(c.err);
    return r;
}
