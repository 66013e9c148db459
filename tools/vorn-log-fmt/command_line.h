// Command line: turns the argument vector into the two option states of the
// line filter, or into a help request or a diagnostic.  Parsing never prints
// or exits; the caller writes the message and the usage listing.
#pragma once

#include <string>
#include <string_view>

struct command_line {
    enum class outcome { run, help, error };
    outcome result = outcome::run;
    bool pprint = false;  // -p: re-indent payloads
    bool divert = false;  // -d: heads go to standard error
    std::string message;  // outcome::error: the diagnostic, without its LF
};

// Parses the arguments that follow the program's own name (`argv[1..argc)`).
// Options end at the first argument that is not one ("-" alone, a word, or
// after "--"); what follows is positional and ignored.
command_line parse_command_line(int argc, const char* const* argv);

// The usage listing for a program invoked as `name`, every line ending in LF.
std::string usage_text(std::string_view name);
