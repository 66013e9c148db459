// vorn-log-fmt: parse the command line, run the line filter, map the outcome
// to the exit status.
//
// Exit status: 0 when the input ended, 1 when a read or a write failed or
// memory ran out (one message line on standard error), 2 when the command
// line was rejected or help was asked for (usage listing on standard error,
// no input read).
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "byte_io.h"
#include "command_line.h"
#include "vorn-log-fmt.h"

namespace {

constexpr int exit_ok = 0;
constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

void print_usage(std::string_view name)
{
    std::string u = usage_text(name);
    write_all(2, u.data(), u.size());
}

// Writes "vorn-log-fmt: WHAT: REASON" and an LF in one request, formed
// without allocating: it reports that memory ran out, too.
void report(std::string_view what, int err)
{
    char m[256];
    std::size_t n = 0;
    for (std::string_view part : {std::string_view("vorn-log-fmt: "), what,
                                  std::string_view(": "), std::string_view(std::strerror(err))})
        n += part.copy(m + n, sizeof m - 1 - n);
    m[n++] = '\n';
    write_all(2, m, n);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string_view name = argc > 0 && argv[0] && argv[0][0] ? argv[0] : "vorn-log-fmt";
    const command_line cl = parse_command_line(argc, argv);
    if (cl.result != command_line::outcome::run) {
        if (cl.result == command_line::outcome::error) {
            std::string m = cl.message + '\n';
            write_all(2, m.data(), m.size());
        }
        print_usage(name);
        return exit_usage;
    }

    filter_options opt;
    opt.pprint = cl.pprint;
    if (cl.divert) {
        opt.head_print = true;
        opt.head_fd = 2;
    }
    const filter_result r = run_filter(opt);
    switch (r.result) {
    case filter_result::outcome::input_ended:
        return exit_ok;
    case filter_result::outcome::read_failed:
        report("read error", r.error);
        break;
    case filter_result::outcome::write_failed:
        report("write error", r.error);
        break;
    case filter_result::outcome::out_of_memory:
        report("allocation error", r.error);
        break;
    }
    return exit_failure;
}
