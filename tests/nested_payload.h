// A payload whose re-indented form grows as the square of its size: the
// way a line within the input cap reaches any size of output.
#pragma once

#include <string>

// `{"a":` + `depth` opening and closing brackets + `}`, and its re-indented
// form (without the final LF).
struct nested_case {
    std::string payload;
    std::string want;
};

inline nested_case nested_arrays(int depth)
{
    nested_case c;
    c.payload = "{\"a\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
    c.want = "{\n  \"a\": ";
    for (int i = 0; i < depth - 1; ++i)
        c.want += "[\n" + std::string(2 * (i + 2), ' ');
    c.want += "[]";
    for (int i = depth - 2; i >= 0; --i)
        c.want += "\n" + std::string(2 * (i + 1), ' ') + "]";
    c.want += "\n}";
    return c;
}
