// The tool's exit statuses, decided here and nowhere else (README and the
// manual page's EXIT STATUS say the same; the tests hold all three to it).
#pragma once

// The input ended, and every write was made.
inline constexpr int exit_ok = 0;
// A read or a write failed, or memory ran out: one message line each on
// standard error.  A failed head under -d ends nothing, but still counts.
inline constexpr int exit_failure = 1;
// The command line was rejected or help was asked for: the usage listing on
// standard error, no input read.
inline constexpr int exit_usage = 2;
