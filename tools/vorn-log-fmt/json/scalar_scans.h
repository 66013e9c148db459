// Scalar scans: where a run of whitespace, a string, a number or a literal
// ends, given where it starts.  The byte-at-a-time forms here are the
// portable scanner and the tails of the vector ones; the build's scanner
// (block_scanner.h) brings its own block forms of the two long runs,
// whitespace and string bodies, through the block_scanner contract below.
#pragma once

#include <concepts>

#include "json/char_classes.h"

namespace {  // NOLINT(cert-dcl59-cpp)

inline const byte* skip_ws_bytes(const byte* p, const byte* end)
{
    while (p < end && is_ws(*p))
        ++p;
    return p;
}

inline const byte* find_string_stop_bytes(const byte* p, const byte* end)
{
    while (p < end && *p != '"' && *p != '\\' && *p >= 0x20)
        ++p;
    return p;
}

// What a scanner gives the walk, as static members of one class:
//   skip_ws(p, end)           the first byte in [p, end) that is not space,
//                             tab, CR or LF, or end
//   find_string_stop(p, end)  the first quote, backslash or byte below 0x20
//                             in [p, end), or end
template <class S>
concept block_scanner = requires(const byte* p) {
    { S::skip_ws(p, p) } -> std::same_as<const byte*>;
    { S::find_string_stop(p, p) } -> std::same_as<const byte*>;
};

// Number tokens in log payloads are short: a byte loop ran them faster
// than eight bytes a step (docs/design.md, "One scanning walk per build").
[[gnu::always_inline]] inline const byte* skip_digits(const byte* p, const byte* end)
{
    while (p < end && is_digit(*p))
        ++p;
    return p;
}

// Whitespace runs up to this long are taken a byte at a time, inline at each
// token.  Log payloads are compact or put one blank after each ':' and ','
// (the default of many JSON writers): with no byte taken inline, the
// blank's call to the block scan ran such payloads at 0.66 of the speed;
// two bytes or twelve made no difference on compact ones
// (docs/design.md, "One scanning walk per build").
inline constexpr int ws_bytes_first = 2;

// The rest of a whitespace run longer than ws_bytes_first, out of line: the
// walk takes a token at a dozen places, and a block loop inlined at each
// would grow its code for runs that log payloads rarely have.
template <block_scanner S>
[[gnu::noinline]] const byte* skip_ws_long(const byte* p, const byte* end)
{
    return S::skip_ws(p, end);
}

template <block_scanner S>
[[gnu::always_inline]] inline const byte* skip_ws_run(const byte* p, const byte* end)
{
    if (end - p >= ws_bytes_first) [[likely]] {
#pragma GCC unroll 2
        for (int i = 0; i < ws_bytes_first; ++i)
            if (p[i] > ' ' || !((ws_bits >> p[i]) & 1))
                return p + i;
        p += ws_bytes_first;
    }
    return skip_ws_long<S>(p, end);
}

// The length of the escape at `p` (a backslash): 2, or 6 for \u and four
// hex digits; 0 when it is not valid or is cut by `end`.
[[gnu::always_inline]] inline std::size_t escape_length(const byte* p, const byte* end)
{
    if (end - p < 2)
        return 0;
    if (p[1] == 'u')
        return end - p >= 6 && is_hex(p[2]) && is_hex(p[3]) && is_hex(p[4]) && is_hex(p[5]) ? 6 : 0;
    return is_simple_escape(p[1]) ? 2 : 0;
}

// The end of a string token from its first stop `p` (a quote, backslash or
// byte below 0x20, or the input's end), or nullptr.  Out of line for the
// same reason as skip_ws_long: only a string with an escape or a fault
// comes here.  A scanner with a 16-byte stop mask (S::stops16) takes every
// stop of a block from one mask: escapes come in runs in log payloads
// (Windows paths, nested JSON), and escape-heavy payloads ran 1.2 times as
// fast so as with a new scan after each escape
// (docs/design.md, "One scanning walk per build").
template <block_scanner S>
[[gnu::noinline]] const byte* scan_string_rest(const byte* p, const byte* end)
{
    if constexpr (requires { S::stops16(p); }) {
        constexpr unsigned width = S::bits_per_byte;
        while (end - p >= 16) {
            auto m = S::stops16(p);
            std::size_t step = 16;  // to the next byte no mask has looked at
            while (m) {
                const unsigned i = static_cast<unsigned>(std::countr_zero(m)) / width;
                if (p[i] != '\\')
                    return p[i] == '"' ? p + i + 1 : nullptr;
                const std::size_t n = escape_length(p + i, end);
                if (n == 0)
                    return nullptr;
                const std::size_t next = i + n;  // the first byte after the escape
                if (next >= 16) {
                    step = next;
                    break;
                }
                m &= ~decltype(m){0} << (next * width);
            }
            p += step;
        }
    }
    for (;;) {
        p = S::find_string_stop(p, end);
        if (p == end)
            return nullptr;
        if (*p != '\\')
            return *p == '"' ? p + 1 : nullptr;
        const std::size_t n = escape_length(p, end);
        if (n == 0)
            return nullptr;
        p += n;
    }
}

// The end of the string token opening at `p` (which holds '"'), or nullptr
// when it is malformed or unterminated.  A string with no escape ends at its
// first stop, here.
template <block_scanner S>
[[gnu::always_inline]] inline const byte* scan_string(const byte* p, const byte* end)
{
    p = S::find_string_stop(p + 1, end);
    if (p != end && *p == '"') [[likely]]
        return p + 1;
    return scan_string_rest<S>(p, end);
}

// The end of the number token starting at `p`, or nullptr.
[[gnu::always_inline]] inline const byte* scan_number(const byte* p, const byte* end)
{
    if (*p == '-' && ++p == end)
        return nullptr;
    if (*p == '0')
        ++p;
    else if (is_digit(*p))
        p = skip_digits(p + 1, end);
    else
        return nullptr;
    if (p < end && *p == '.') {
        ++p;
        if (p == end || !is_digit(*p))
            return nullptr;
        p = skip_digits(p + 1, end);
    }
    if (p < end && (*p | 0x20) == 'e') {
        ++p;
        if (p < end && (*p == '+' || *p == '-'))
            ++p;
        if (p == end || !is_digit(*p))
            return nullptr;
        p = skip_digits(p + 1, end);
    }
    return p;
}

// The end of the literal `word` ("true", "false" or "null") at `p`, or
// nullptr.  Its first four bytes are compared as one word, as a call to
// memcmp costs more than the compare itself.
template <std::size_t N>
[[gnu::always_inline]] inline const byte* scan_literal(const byte* p, const byte* end,
                                                       const char (&word)[N])
{
    constexpr std::size_t n = N - 1;
    static_assert(n == 4 || n == 5);
    if (static_cast<std::size_t>(end - p) < n)
        return nullptr;
    std::uint32_t have;
    std::uint32_t want;
    std::memcpy(&have, p, 4);
    std::memcpy(&want, word, 4);
    if (have != want || (n == 5 && p[4] != static_cast<byte>(word[4])))
        return nullptr;
    return p + n;
}

}  // namespace
