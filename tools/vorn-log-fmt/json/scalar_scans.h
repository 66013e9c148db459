// Scalar scans: where a run of whitespace, a string, a number or a literal
// ends, given where it starts, in a padded text (padded_input.h): each scan
// stops at the text's NUL at the latest, so none takes the end.  The
// word-at-a-time forms here are the portable scanner's; the build's scanner
// (block_scanner.h) brings its own vector forms of the two tests on which
// the long runs end, whitespace and string stops, through the block_scanner
// contract below.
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

// Eight bytes a word, for the portable scanner: each test flags the top bit
// of a byte exactly, as no sum carries from one byte into the next.
inline constexpr std::uint64_t word_ones = 0x0101010101010101u;
inline constexpr std::uint64_t word_low7 = 0x7F * word_ones;

// The bytes of `x` equal to `c`, each flagged in its top bit.
constexpr std::uint64_t word_bytes_equal(std::uint64_t x, byte c)
{
    const std::uint64_t v = x ^ (c * word_ones);
    return ~(((v & word_low7) + word_low7) | v) & (0x80 * word_ones);
}

// The 64 bytes at `p` marked by `test` (a word in, its marked bytes'
// top bits out), one bit a byte, bit i for p[i].
template <class Test>
[[gnu::always_inline]] inline std::uint64_t marks64_words(const byte* p, Test test)
{
    std::uint64_t mask = 0;
    for (std::size_t k = 0; k < 8; ++k) {
        std::uint64_t x;
        std::memcpy(&x, p + 8 * k, 8);
        if constexpr (std::endian::native == std::endian::big)
            x = __builtin_bswap64(x);
        // The top bit of byte j, at 8j + 7, to bit 56 + j, then down to j.
        mask |= ((test(x) >> 7) * 0x0102040810204080u >> 56) << (8 * k);
    }
    return mask;
}

// The quotes, backslashes and bytes below 0x20 among the 64 bytes at `p`.
inline std::uint64_t stops64_words(const byte* p)
{
    return marks64_words(p, [](std::uint64_t x) {
        // A quote with bit 1 flipped is 0x20, and a byte below 0x20 stays
        // below it: one test finds both.
        const std::uint64_t y = x ^ (0x02 * word_ones);
        const std::uint64_t quote_or_control = ~(((y & word_low7) + 0x5F * word_ones) | y) &
                                               (0x80 * word_ones);
        return quote_or_control | word_bytes_equal(x, '\\');
    });
}

// The backslashes among the 64 bytes at `p`.
inline std::uint64_t backslashes64_words(const byte* p)
{
    return marks64_words(p, [](std::uint64_t x) { return word_bytes_equal(x, '\\'); });
}

// What a scanner gives the walk, as static members of one class:
//   skip_ws(p)           the first byte from p that is not space, tab, CR
//                        or LF
//   stops64(p)           the quotes, backslashes and bytes below 0x20 among
//                        the 64 bytes at p, bit i for p[i]
//   backslashes64(p)     the backslashes among them
// clang-format 14 breaks the braces of a requires-expression apart.
// clang-format off
template <class S>
concept block_scanner = requires(const byte* p) {
    { S::skip_ws(p) } -> std::same_as<const byte*>;
    { S::stops64(p) } -> std::same_as<std::uint64_t>;
    { S::backslashes64(p) } -> std::same_as<std::uint64_t>;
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

// The string stops of one 64-byte block of the text, one bit a byte (bit i
// for base[i]), found once for every string token that lies in it.  Blocks
// follow one another from the text's first byte; a stop's place is then a
// shift and a count of the mask in a register, so that the end of one
// string is not found by a load and compare that wait for the end of the
// last (docs/design.md, "Strings").
struct stop_block {
    const byte* base;
    std::uint64_t stops;
};

// A string's end as the escape path gives it back: the byte after its
// closing quote (nullptr when the string is not valid) and the stops of the
// block that holds that quote.  Two words, so that it passes in registers;
// the block's base follows from the quote's place.
struct string_end {
    const byte* end;
    std::uint64_t stops;
};

// The first block from `base` on that holds a stop, its stops not 0.  Out
// of line: only a string that runs through a whole block comes here.
template <block_scanner S>
[[gnu::noinline]] stop_block next_stop_far(const byte* base)
{
    for (;; base += 64)
        if (const std::uint64_t m = S::stops64(base))
            return {base, m};
}

// The first stop at or after `q` (q >= b.base), with `b` moved to the block
// that holds it.  A string that starts in the next block, or runs into it,
// loads that block's stops; one that runs past it goes out of line.
template <block_scanner S>
[[gnu::always_inline]] inline const byte* next_stop(stop_block& b, const byte* q)
{
    auto i = static_cast<std::size_t>(q - b.base);
    if (i >= 64) [[unlikely]] {
        b.base += i & ~std::size_t{63};
        b.stops = S::stops64(b.base);
        i &= 63;
    }
    if (const std::uint64_t m = b.stops >> i) [[likely]]
        return q + std::countr_zero(m);
    b.base += 64;
    b.stops = S::stops64(b.base);
    if (b.stops) [[likely]]
        return b.base + std::countr_zero(b.stops);
    b = next_stop_far<S>(b.base + 64);
    return b.base + std::countr_zero(b.stops);
}

// The bytes escaped by a backslash among the 64 of a block, bit i for
// byte i: those that follow a run of backslashes of odd length, found for
// all the runs of the block at once.  A run is marked from its first
// backslash; adding that mark to the run carries through it and lands on
// the byte after it, and whether the run was odd follows from the parity
// of where it started and where the carry landed.  `carry` is 1 when the
// block before ended inside a run of odd length, and is set so for the
// next block.
inline std::uint64_t escaped_bytes(std::uint64_t backslashes, std::uint64_t& carry)
{
    constexpr std::uint64_t even = 0x5555555555555555u;
    const std::uint64_t bs = backslashes;
    const std::uint64_t starts = bs & ~(bs << 1);
    // A run that goes on from the block before has started on the other
    // parity.
    const std::uint64_t even_start = even ^ carry;
    const std::uint64_t even_carries = bs + (starts & even_start);
    std::uint64_t odd_carries = bs + (starts & ~even_start);
    const std::uint64_t carry_out = odd_carries < bs ? 1 : 0;
    odd_carries |= carry;
    carry = carry_out;
    return (even_carries & ~bs & ~even) | (odd_carries & ~bs & even);
}

// Whether each byte of the block at `base` that `escaped` marks is a valid
// escape letter (and a \u has four hex digits after it).
inline bool escapes_valid(const byte* base, std::uint64_t escaped)
{
    for (; escaped; escaped &= escaped - 1) {
        const byte* e = base + std::countr_zero(escaped);
        if (*e == 'u') {
            if (!(is_hex(e[1]) && is_hex(e[2]) && is_hex(e[3]) && is_hex(e[4])))
                return false;
        } else if (!is_escape_letter(*e)) {
            return false;
        }
    }
    return true;
}

// The end of a string token from its first stop `p` that is not its closing
// quote, or nullptr, with the stops of the block that holds the end.  Out of
// line: only a string with an escape or a fault comes here.  The escapes of
// a block are found together (escaped_bytes): the string ends at the first
// stop that is neither a backslash nor escaped, and only the escaped bytes
// themselves are looked at, so a run of "\\" pairs (Windows paths) costs
// nothing a pair (docs/design.md, "Strings").  The bytes of a block past
// the text's NUL are never looked at: the NUL ends the string, or is
// escaped and fails.
template <block_scanner S>
[[gnu::noinline]] string_end scan_string_rest(const byte* p, stop_block b)
{
    std::uint64_t from = ~std::uint64_t{0} << static_cast<unsigned>(p - b.base);
    std::uint64_t carry = 0;
    for (;;) {
        const std::uint64_t bs = S::backslashes64(b.base) & from;
        const std::uint64_t escaped = escaped_bytes(bs, carry);
        if (const std::uint64_t ends = b.stops & from & ~bs & ~escaped) {
            const auto s = static_cast<unsigned>(std::countr_zero(ends));
            if (!escapes_valid(b.base, escaped & ((std::uint64_t{1} << s) - 1)) || b.base[s] != '"')
                return {nullptr, 0};
            return {b.base + s + 1, b.stops};
        }
        if (!escapes_valid(b.base, escaped))
            return {nullptr, 0};
        b.base += 64;
        b.stops = S::stops64(b.base);
        from = ~std::uint64_t{0};
    }
}

// The end of the string token opening at `p` (which holds '"'), or nullptr
// when it is malformed or unterminated, `b` being a block at or before `p`
// on the text's grid of blocks.  A string with no escape ends at its first
// stop, here.
template <block_scanner S>
[[gnu::always_inline]] inline const byte* scan_string(const byte* p, stop_block& b)
{
    p = next_stop<S>(b, p + 1);
    if (*p == '"') [[likely]]
        return p + 1;
    const string_end r = scan_string_rest<S>(p, b);
    if (r.end) {
        // The closing quote, r.end[-1], lies in the block whose stops came back.
        b.base += static_cast<std::size_t>(r.end - 1 - b.base) & ~std::size_t{63};
        b.stops = r.stops;
    }
    return r.end;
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
