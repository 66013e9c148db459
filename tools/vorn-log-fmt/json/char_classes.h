// Character classes: which bytes are whitespace, digits, hex digits, the
// letters of an escape; and the eight-byte word in which the word-at-a-time
// scans test eight bytes at once.
//
// Like every header of this folder but the two whose types the entries
// share (padded_input.h, output_window.h), this one has internal linkage:
// the walk is compiled once, into reindent_json.cpp.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {  // NOLINT(cert-dcl59-cpp)

using byte = unsigned char;

// Space, tab, LF and CR: the only whitespace of JSON.
constexpr bool is_ws(byte c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

constexpr bool is_digit(byte c)
{
    return static_cast<byte>(c - '0') < 10;
}

constexpr bool is_hex(byte c)
{
    return is_digit(c) || static_cast<byte>((c | 0x20) - 'a') < 6;
}

// The bytes that may follow the backslash of an escape, but for 'u' (four
// hex digits follow it) and a second backslash: a pair of backslashes is
// taken as a run of even length, and the byte after a run of odd length is
// never a backslash (escape_scanner, string_scanner.h).  As a test the
// compiler turns into a bit mask rather than a jump table.
constexpr bool is_escape_letter(byte c)
{
    return c == '"' || c == '/' || c == 'b' || c == 'f' || c == 'n' || c == 'r' || c == 't';
}

// The eight bytes at `p` as a word with p[0] in its lowest byte on every
// processor, so that the first of them a test flags is its lowest flag.
[[gnu::always_inline]] inline std::uint64_t load_word(const byte* p)
{
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    if constexpr (std::endian::native == std::endian::big)
        x = __builtin_bswap64(x);
    return x;
}

}  // namespace
