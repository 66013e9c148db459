// Scalar scans: where a run of whitespace, a string, a number or a literal
// ends, given where it starts, in a padded text (padded_input.h): each scan
// stops at the text's NUL at the latest, so none takes the end.  The
// byte-at-a-time forms here are the portable scanner; the build's scanner
// (block_scanner.h) brings its own block forms of the two long runs,
// whitespace and string bodies, through the block_scanner contract below.
#pragma once

#include <bit>
#include <concepts>

#include "json/char_classes.h"

namespace {  // NOLINT(cert-dcl59-cpp)

inline const byte* skip_ws_bytes(const byte* p)
{
    while (is_ws(*p))
        ++p;
    return p;
}

inline const byte* find_string_stop_bytes(const byte* p)
{
    while (*p != '"' && *p != '\\' && *p >= 0x20)
        ++p;
    return p;
}

// What a scanner gives the walk, as static members of one class:
//   skip_ws(p)           the first byte from p that is not space, tab, CR
//                        or LF
//   find_string_stop(p)  the first quote, backslash or byte below 0x20
//                        from p
// A scanner with a 16-byte stop mask also gives stops16(p), the mask of
// those stops among the 16 bytes at p, with bits_per_byte bits a byte.
// clang-format 14 breaks the braces of a requires-expression apart.
// clang-format off
template <class S>
concept block_scanner = requires(const byte* p) {
    { S::skip_ws(p) } -> std::same_as<const byte*>;
    { S::find_string_stop(p) } -> std::same_as<const byte*>;
};
// clang-format on

// The rest of a whitespace run, out of line: the walk meets whitespace only
// where a compact text has none, at a dozen places, and a block loop
// inlined at each would grow its code for runs that log payloads rarely
// have.
template <block_scanner S>
[[gnu::noinline]] const byte* skip_ws_long(const byte* p)
{
    return S::skip_ws(p);
}

// The first byte from `p` that is not whitespace.  Payloads written with
// one blank after each ':' and ',' (the default of many JSON writers) take
// it here without a call (docs/design.md, "Whitespace").
template <block_scanner S>
[[gnu::always_inline]] inline const byte* skip_ws(const byte* p)
{
    if (!is_ws(p[0]))
        return p;
    if (!is_ws(p[1]))
        return p + 1;
    return skip_ws_long<S>(p + 2);
}

// The length of the escape at `p` (a backslash): 2, or 6 for \u and four
// hex digits; 0 when it is not valid.  The text's NUL fails every test, so
// an escape cut by the end is not valid.
[[gnu::always_inline]] inline std::size_t escape_length(const byte* p)
{
    if (p[1] == 'u')
        return is_hex(p[2]) && is_hex(p[3]) && is_hex(p[4]) && is_hex(p[5]) ? 6 : 0;
    return is_simple_escape(p[1]) ? 2 : 0;
}

// The end of a string token from its first stop `p` that is not its closing
// quote, or nullptr.  Out of line: only a string with an escape or a fault
// comes here.  A scanner with a 16-byte stop mask takes every stop of a
// block from one mask, as escapes come in runs in log payloads (Windows
// paths, nested JSON; docs/design.md, "Strings").
template <block_scanner S>
[[gnu::noinline]] const byte* scan_string_rest(const byte* p)
{
    if constexpr (requires { S::stops16(p); }) {
        constexpr unsigned width = S::bits_per_byte;
        for (;;) {
            auto m = S::stops16(p);
            std::size_t step = 16;  // to the next byte no mask has looked at
            while (m) {
                const unsigned i = static_cast<unsigned>(std::countr_zero(m)) / width;
                if (p[i] != '\\')
                    return p[i] == '"' ? p + i + 1 : nullptr;
                const std::size_t n = escape_length(p + i);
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
    } else {
        for (;;) {
            p = S::find_string_stop(p);
            if (*p != '\\')
                return *p == '"' ? p + 1 : nullptr;
            const std::size_t n = escape_length(p);
            if (n == 0)
                return nullptr;
            p += n;
        }
    }
}

// The end of the string token opening at `p` (which holds '"'), or nullptr
// when it is malformed or unterminated.  A string with no escape ends at its
// first stop, here.
template <block_scanner S>
[[gnu::always_inline]] inline const byte* scan_string(const byte* p)
{
    p = S::find_string_stop(p + 1);
    if (*p == '"') [[likely]]
        return p + 1;
    return scan_string_rest<S>(p);
}

// The first byte from `p` that is not a digit, eight bytes a step: a byte
// b is a digit when neither b - '0' nor b + 0x46 reaches 0x80.  Borrows and
// carries run from the byte at the lowest address upwards, and a digit
// passes none on, so the lowest byte flagged is the first non-digit even
// where the bytes after it are flagged wrongly (docs/design.md, "Numbers").
[[gnu::always_inline]] inline const byte* skip_digits(const byte* p)
{
    for (;; p += 8) {
        std::uint64_t x;
        std::memcpy(&x, p, 8);
        if constexpr (std::endian::native == std::endian::big)
            x = __builtin_bswap64(x);
        const std::uint64_t stop = ((x - 0x3030303030303030u) | (x + 0x4646464646464646u)) &
                                   0x8080808080808080u;
        if (stop)
            return p + std::countr_zero(stop) / 8;
    }
}

// The end of the number token starting at `p`, which holds '-' or a digit,
// or nullptr.  What follows it is left to the walk, so "01" ends after its
// "0" and fails there.
[[gnu::always_inline]] inline const byte* scan_number(const byte* p)
{
    if (*p == '-' && !is_digit(*++p))
        return nullptr;
    p = *p == '0' ? p + 1 : skip_digits(p + 1);
    if (*p == '.') {
        if (!is_digit(p[1]))
            return nullptr;
        p = skip_digits(p + 2);
    }
    if ((*p | 0x20) == 'e') {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        if (!is_digit(*p))
            return nullptr;
        p = skip_digits(p + 1);
    }
    return p;
}

// The end of the literal `word` ("true", "false" or "null") at `p`, or
// nullptr.  Its first four bytes are compared as one word; the padding
// makes them readable.
template <std::size_t N>
[[gnu::always_inline]] inline const byte* scan_literal(const byte* p, const char (&word)[N])
{
    constexpr std::size_t n = N - 1;
    static_assert(n == 4 || n == 5);
    std::uint32_t have;
    std::uint32_t want;
    std::memcpy(&have, p, 4);
    std::memcpy(&want, word, 4);
    if (have != want || (n == 5 && p[4] != static_cast<byte>(word[4])))
        return nullptr;
    return p + n;
}

}  // namespace
