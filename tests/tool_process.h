// Runs the built tool as a child process with pipes on its standard streams,
// for the tests that need a real process: exit statuses, signals, the order
// of writes on shared descriptors and line-by-line timing.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/resource.h>
#include <sys/types.h>

// Path of the tool under test (set by the build).
const char* tool_path();

// With VORN_TEST_VALGRIND=1 in the environment, the tool runs under
// valgrind's memcheck (any error or leak exits 99) and every timeout of the
// harness is stretched to suit.  A run that sets its own argv[0], an empty
// argument vector or a closed standard error (valgrind cannot start without
// one) still runs the tool directly.
bool under_valgrind();

// In a cross build the tool runs through the target's emulator (qemu's user
// mode), which passes it the program name of the run; every timeout of the
// harness is stretched to suit.  An empty argument vector cannot be passed
// through it.
bool emulated();

// What a limit on a process's data would fall on as much as on the code
// under test: "valgrind", "the emulator" or "AddressSanitizer's allocator"
// (in a build with it), or nullptr when nothing would.
const char* memory_limit_host();

// The private writable memory of process `pid` (VmData), in bytes; 0 when
// it cannot be read.
rlim_t data_in_use(pid_t pid);

// A hang guard of `seconds` on a native run, stretched for memcheck or the
// emulator, which run the tool many times slower.  Every wait of the tests
// is for an event (data, end of file, the child's exit); the guard only ends
// a wait that would never end.
double hang_guard(double seconds);

struct tool_result {
    std::string out;
    std::string err;
    int exit_status = -1;    // when the tool exited
    int term_signal = 0;     // when a signal ended it
    bool timed_out = false;  // killed after the run's time limit
};

struct tool_run {
    std::vector<std::string> args;  // after the program's name
    std::string input;              // written to a pipe on standard input
    // Descriptors to hand the child instead of pipes (-1: a pipe).  The
    // caller keeps ownership.
    int stdin_fd = -1;
    int stdout_fd = -1;
    int stderr_fd = -1;
    bool ignore_sigpipe = false;  // the child starts with SIGPIPE ignored
    bool stdin_closed = false;    // the child starts with descriptor 0 closed
    bool stdout_closed = false;   // the child starts with descriptor 1 closed
    bool stderr_closed = false;   // the child starts with descriptor 2 closed
    bool nonblocking = false;     // O_NONBLOCK on the pipe ends the child gets
    const char* argv0 = nullptr;  // program name passed (default: path)
    bool empty_argv = false;      // start the child with argc == 0
    double timeout_seconds = 10;
};

// Runs the tool to completion, writing the input (then closing standard
// input) while collecting both outputs.
tool_result run_tool(const tool_run& run);

// A running child whose standard input and output the test drives itself.
struct tool_child {
    pid_t pid = -1;
    int in = -1;   // write end of the child's standard input, or -1
    int out = -1;  // read end of the child's standard output, or -1
    int err = -1;  // read end of the child's standard error, or -1
};

tool_child start_tool(const tool_run& run);

// Reads from `fd` until `want` bytes have arrived, EOF, or the timeout;
// returns what arrived.
std::string read_for(int fd, std::size_t want, double timeout_seconds);

// Waits for the child (killing it after the timeout) and fills the status
// fields of `r`.
void wait_tool(pid_t pid, tool_result& r, double timeout_seconds);
