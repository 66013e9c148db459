// The line filter: reads a log stream, splits each line into head and JSON
// payload, and routes them to the output streams.
#pragma once

#include <cstddef>

struct filter_options {
    bool pprint = false;  // re-indent payloads
    bool head_print = false;
    int head_fd = 2;  // consulted only while head_print is true
    int in_fd = 0;
    int out_fd = 1;
};

struct filter_result {
    // How the run ended; write_failed is a failed write of a payload or a
    // passed-through line (the output stream).
    enum class outcome { input_ended, read_failed, write_failed, out_of_memory };
    outcome result = outcome::input_ended;
    int error = 0;       // errno of the failure (ENOMEM when out of memory)
    int head_error = 0;  // errno of the first head that could not be written, or 0
};

// Runs the line filter until the input ends, a read or a write of the output
// stream fails, or memory for a re-indented payload runs out (std::bad_alloc
// is caught and becomes out_of_memory).  A head that cannot be written costs
// that head only: its payload still goes out, the run goes on, each later
// head is tried again, and the first such failure is kept in head_error.
// Each printed line is handed to the OS in one write request as soon as it
// is formed (a line over 65,535 bytes and a re-indented payload of more than
// 1 MiB go out in several).  Memory stays bounded whatever the input.
filter_result run_filter(const filter_options& opt);

// Reports how the run ended on standard error, one line a failure
// ("vorn-log-fmt: write error: REASON" and the like: the failure that ended
// the run, then a head that could not be written), each line attempted once
// whether or not standard error takes it; returns the exit status
// (exit_status.h).
int report_outcome(const filter_result& r);
