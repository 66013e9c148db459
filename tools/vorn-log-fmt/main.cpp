// vorn-log-fmt: parse the command line, run the line filter, map the outcome
// to the exit status (exit_status.h).
#include <string>
#include <string_view>

#include "byte_io.h"
#include "command_line.h"
#include "exit_status.h"
#include "vorn-log-fmt.h"

namespace {

void print_usage(std::string_view name)
{
    std::string u = usage_text(name);
    write_all(2, u.data(), u.size());
}

}  // namespace

int main(int argc, char** argv)
{
    // With argc > 0, argv[0] is a string (argv[argc] is the null pointer).
    const std::string_view name = argc > 0 && argv[0][0] ? argv[0] : "vorn-log-fmt";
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
    return report_outcome(run_filter(opt));
}
