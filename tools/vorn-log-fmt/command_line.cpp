// Command-line parsing: "-name", "--name", "-name=value", "--" and the help
// request, for the two boolean options.
#include "command_line.h"

#include <cstring>

namespace {

struct option_entry {
    std::string_view name;
    std::string_view usage;
    bool command_line::*target;
};

// In the order the usage listing shows them.
constexpr option_entry option_table[] = {
    {"d", "Divert log head to stderr", &command_line::divert},
    {"p", "Pretty print JSON output", &command_line::pprint},
};

const option_entry* find_option(std::string_view name)
{
    for (const auto& o : option_table)
        if (o.name == name)
            return &o;
    return nullptr;
}

// The value as a double-quoted literal: quotes and backslashes escaped,
// control bytes by their C names or as \xNN, bytes 0x7F-0xFF as \xNN, so the
// message stays printable and shows every byte.
std::string quote(std::string_view s)
{
    static const char hex[] = "0123456789abcdef";
    std::string q = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"':
            q += "\\\"";
            break;
        case '\\':
            q += "\\\\";
            break;
        case '\a':
            q += "\\a";
            break;
        case '\b':
            q += "\\b";
            break;
        case '\f':
            q += "\\f";
            break;
        case '\n':
            q += "\\n";
            break;
        case '\r':
            q += "\\r";
            break;
        case '\t':
            q += "\\t";
            break;
        case '\v':
            q += "\\v";
            break;
        default:
            if (c >= 0x20 && c < 0x7F) {
                q += static_cast<char>(c);
            } else {
                q += "\\x";
                q += hex[c >> 4];
                q += hex[c & 15];
            }
        }
    }
    q += '"';
    return q;
}

// Returns false when `value` is not one of the accepted spellings.
bool parse_bool(std::string_view value, bool& out)
{
    for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"})
        if (value == t)
            return out = true, true;
    for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"})
        if (value == f)
            return out = false, true;
    return false;
}

command_line fail(std::string message)
{
    command_line c;
    c.result = command_line::outcome::error;
    c.message = std::move(message);
    return c;
}

}  // namespace

command_line parse_command_line(int argc, const char* const* argv)
{
    command_line c;
    for (int i = 1; i < argc; ++i) {
        std::string_view s = argv[i];
        if (s.size() < 2 || s[0] != '-')
            break;
        std::string_view name = s.substr(1);
        if (name[0] == '-') {
            if (name.size() == 1)
                break;  // "--" ends the options and is consumed
            name.remove_prefix(1);
        }
        // Not empty: s has two bytes or more, and "--" alone ended the loop.
        if (name[0] == '-' || name[0] == '=')
            return fail("bad flag syntax: " + std::string(s));

        bool has_value = false;
        std::string_view value;
        if (auto eq = name.find('=', 1); eq != std::string_view::npos) {
            has_value = true;
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }

        const option_entry* o = find_option(name);
        if (!o) {
            if (name == "help" || name == "h") {
                c.result = command_line::outcome::help;
                return c;
            }
            return fail("flag provided but not defined: -" + std::string(name));
        }
        bool on = true;
        if (has_value && !parse_bool(value, on))
            return fail("invalid boolean value " + quote(value) + " for -" + std::string(name) +
                        ": parse error");
        c.*(o->target) = on;
    }
    return c;
}

std::string usage_text(std::string_view name)
{
    std::string u = "Usage of ";
    u += name;
    u += ":\n";
    for (const auto& o : option_table) {
        u += "  -";
        u += o.name;
        u += '\t';
        u += o.usage;
        u += '\n';
    }
    return u;
}
