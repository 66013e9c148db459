// Character classes: which bytes are whitespace, digits, hex digits, the
// letters of a simple escape, and which may follow a number or a literal.
// Every scan of the kernel asks these, and only these, about a byte.
//
// Like every header of this folder, this one is included by the
// instruction-set path units alone, through path_begin.h, and has internal
// linkage: each path's unit owns a copy compiled for its own instructions.
#pragma once

#if !defined(VORN_JSON_PATH_UNIT)
#error "the kernel's headers belong to path units: include json/path_begin.h first"
#endif

// Internal linkage on purpose: each path's unit must own its copy.
namespace {  // NOLINT(cert-dcl59-cpp)

using byte = unsigned char;

constexpr bool is_ws(byte c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// Whitespace bits of the bytes up to ' ': tab, LF, CR and space.
inline constexpr std::uint64_t ws_bits = (1ull << '\t') | (1ull << '\n') | (1ull << '\r') | (1ull << ' ');

constexpr bool is_digit(byte c)
{
    return static_cast<byte>(c - '0') < 10;
}

constexpr bool is_hex(byte c)
{
    return is_digit(c) || static_cast<byte>((c | 0x20) - 'a') < 6;
}

// The letters after a backslash that stand alone, as a test the compiler
// turns into a bit mask rather than a jump table.
constexpr bool is_simple_escape(byte c)
{
    return c == '"' || c == '\\' || c == '/' || c == 'b' || c == 'f' || c == 'n' || c == 'r' ||
           c == 't';
}

// The bytes that may follow a number or a literal: whitespace and the six
// structural characters (what else follows one is part of it, and wrong).
struct scalar_follower_table {
    bool ok[256];
    constexpr scalar_follower_table() : ok()
    {
        for (byte c : {' ', '\t', '\n', '\r', ',', ':', '[', ']', '{', '}'})
            ok[c] = true;
    }
};
inline constexpr scalar_follower_table scalar_followers;

// Whether a number or literal may end at `p`, in an input ending at `end`.
[[gnu::always_inline]] inline bool may_follow_scalar(const byte* p, const byte* end)
{
    return p == end || scalar_followers.ok[*p];
}

}  // namespace
