// Fuzz target for the command-line parser.  The input is split at NUL bytes
// into an argument vector (the program's name is added in front).  Every
// vector must give either options or a help request or exactly one of the
// three diagnostics, and the result must match a plain model of the option
// rules written below.  The usage listing's shape is checked for the name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

bool starts_with(std::string_view s, std::string_view p)
{
    return s.substr(0, p.size()) == p;
}

struct model_result {
    command_line::outcome result = command_line::outcome::run;
    bool pprint = false;
    bool divert = false;
    std::string message_start;  // the message up to the quoted value
};

model_result model(const std::vector<std::string>& args)
{
    model_result m;
    for (const std::string& arg : args) {
        std::string_view s = arg;
        if (s.size() < 2 || s[0] != '-')
            return m;
        if (s == "--")
            return m;
        std::string_view name = starts_with(s, "--") ? s.substr(2) : s.substr(1);
        if (name.empty() || name[0] == '-' || name[0] == '=') {
            m.result = command_line::outcome::error;
            m.message_start = "bad flag syntax: " + arg;
            return m;
        }
        std::string_view value;
        bool has_value = false;
        std::size_t eq = name.find('=', 1);
        if (eq != std::string_view::npos) {
            has_value = true;
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        bool* target = name == "p" ? &m.pprint : name == "d" ? &m.divert : nullptr;
        if (!target) {
            if (name == "help" || name == "h") {
                m.result = command_line::outcome::help;
                return m;
            }
            m.result = command_line::outcome::error;
            m.message_start = "flag provided but not defined: -" + std::string(name);
            return m;
        }
        if (!has_value) {
            *target = true;
            continue;
        }
        bool known = false;
        for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"})
            if (value == t)
                known = true, *target = true;
        for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"})
            if (value == f)
                known = true, *target = false;
        if (!known) {
            m.result = command_line::outcome::error;
            m.message_start = "invalid boolean value \"";
            return m;
        }
    }
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> args;
    for (std::size_t start = 0; start <= in.size() && args.size() < 16;) {
        std::size_t nul = in.find('\0', start);
        if (nul == std::string_view::npos)
            nul = in.size();
        args.emplace_back(in.substr(start, nul - start));
        start = nul + 1;
    }
    if (size == 0)
        args.clear();

    std::vector<const char*> argv{"prog"};
    for (const auto& a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    const command_line c = parse_command_line(static_cast<int>(argv.size() - 1), argv.data());
    const model_result m = model(args);

    check(c.result == m.result);
    switch (c.result) {
    case command_line::outcome::run:
        check(c.pprint == m.pprint && c.divert == m.divert && c.message.empty());
        break;
    case command_line::outcome::help:
        check(c.message.empty());
        break;
    case command_line::outcome::error: {
        int kinds = starts_with(c.message, "bad flag syntax: ") +
                    starts_with(c.message, "flag provided but not defined: -") +
                    starts_with(c.message, "invalid boolean value ");
        check(kinds == 1);
        check(c.message.find('\n') == std::string::npos ||
              starts_with(c.message, "bad flag syntax: ") ||
              starts_with(c.message, "flag provided but not defined: -"));
        if (starts_with(m.message_start, "invalid boolean value ")) {
            check(starts_with(c.message, m.message_start));
            // The quoted value is printable: no control or high bytes.
            for (unsigned char ch : c.message)
                check(ch >= 0x20 && ch < 0x7F);
            check(c.message.find(": parse error") != std::string::npos);
        } else {
            check(c.message == m.message_start);
        }
        break;
    }
    }

    // Usage listing: the name as given, then one line per option.
    const std::string_view name = args.empty() ? std::string_view("prog")
                                               : std::string_view(args[0]);
    check(usage_text(name) ==
          "Usage of " + std::string(name) +
              ":\n  -d\tDivert log head to stderr\n  -p\tPretty print JSON output\n");
    return 0;
}
