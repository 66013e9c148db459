// Checks on re-indented output shared by the tests and the fuzz targets: a
// text shown in a failure message, the text with its layout taken out, and
// the streaming form run through a small output window.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "reindent_json.h"

// `s` for a failure message: bytes outside printable ASCII (and backslash) as
// \xHH, and runs of more than eight whitespace bytes or equal bytes counted.
inline std::string shown(std::string_view s)
{
    auto is_ws = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
    auto one = [](char c) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7f && b != '\\')
            return std::string(1, c);
        static constexpr char hex[] = "0123456789abcdef";
        return std::string{'\\', 'x', hex[b >> 4], hex[b & 15]};
    };
    std::string r;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = 1;
        while (i + n < s.size() && (is_ws(s[i]) ? is_ws(s[i + n]) : s[i + n] == s[i]))
            ++n;
        if (n <= 8)
            for (std::size_t k = 0; k < n; ++k)
                r += one(s[i + k]);
        else if (is_ws(s[i]))
            r += "<" + std::to_string(n) + " whitespace>";
        else
            r += "<" + std::to_string(n) + " x " + one(s[i]) + ">";
        i += n;
    }
    return r;
}

// The text with every whitespace byte outside strings removed: what
// re-indentation must leave unchanged.  A backslash that ends the text
// escapes nothing.
inline std::string squeeze(std::string_view s)
{
    std::string r;
    bool in_string = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (in_string) {
            r += c;
            if (c == '\\' && i + 1 < s.size())
                r += s[++i];
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
            r += c;
        } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
            r += c;
        }
    }
    return r;
}

// Runs reindent_json_to through a window that is emptied whenever the walk
// asks for room, and offers max(`window`, need) bytes each time: with a
// `window` of 0, exactly what each request asks for.  Returns every byte the
// walk wrote, and its result in `result`.
inline std::string reindent_in_windows(padded_view src, std::string_view prefix,
                                       std::string_view indent, std::size_t window,
                                       json_result& result)
{
    struct sink {
        std::size_t window;
        std::string room;
        std::string done;
    } s{window, {}, {}};
    json_out out{s.room.data(), s.room.data(), nullptr, &s};
    out.refill = [](json_out& o, std::size_t need) {
        auto& k = *static_cast<sink*>(o.ctx);
        k.done.append(k.room.data(), static_cast<std::size_t>(o.pos - k.room.data()));
        const std::size_t size = std::max(k.window, need);
        if (k.room.size() < size)
            k.room.resize(size);
        o.pos = k.room.data();
        o.end = o.pos + size;
        return true;
    };
    result = reindent_json_to(out, src, prefix, indent);
    s.done.append(s.room.data(), static_cast<std::size_t>(out.pos - s.room.data()));
    return s.done;
}
