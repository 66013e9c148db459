// Strings: where a string token ends, from the string stops of the text's
// 64-byte blocks (block_scanner.h), with the escapes of a block found all
// at once.  A string with no escape ends at its first stop, found by a
// shift and a count of a mask in a register; only a string with an escape
// or a fault goes out of line (docs/design.md, "Strings").
#pragma once

#include <bit>

#include "json/block_scanner.h"

namespace {  // NOLINT(cert-dcl59-cpp)

// The block of the text that the walk's strings are in, and its string
// stops, one bit a byte (bit i for base()[i]), found once for every string
// token that lies in it, so that the end of one string is not found by a
// load and compare that wait for the end of the last.  Blocks lie on the
// text's grid: they follow one another from its first byte, and a byte's
// block starts at the grid's last line at or before it (base_of); every
// move keeps to it.  Two words, so that it passes in registers.
template <block_scanner S>
class block_cursor {
public:
    // The text's first block.
    [[gnu::always_inline]] explicit block_cursor(const byte* text)
        : base_(text), stops_(S::stops64(text))
    {
    }

    const byte* base() const { return base_; }
    std::uint64_t stops() const { return stops_; }

    // The bits of this block's bytes from `q` on; `q` lies in the block
    // (the shift is undefined otherwise).
    std::uint64_t bits_from(const byte* q) const { return ~std::uint64_t{0} << offset(q); }

    // The first stop at or after `q` (q >= base()), the cursor moved to
    // the block that holds it, which may be any number of blocks on.  A
    // string that starts in a later block, or runs into the next, loads
    // that block's stops; one that runs through a whole block goes out of
    // line.
    [[gnu::always_inline]] const byte* next_stop(const byte* q)
    {
        std::size_t i = offset(q);
        if (i >= 64) [[unlikely]] {
            move_to(q);
            i &= 63;
        }
        if (const std::uint64_t m = stops_ >> i) [[likely]]
            return q + std::countr_zero(m);
        next();
        if (!stops_) [[unlikely]]
            *this = first_with_stop(base_ + 64);
        return base_ + std::countr_zero(stops_);
    }

    // Moves to the next block.
    [[gnu::always_inline]] void next()
    {
        base_ += 64;
        stops_ = S::stops64(base_);
    }

    // Moves to the block that holds `q` (q >= base()), whose stops the
    // caller has at hand.
    [[gnu::always_inline]] void move_to(const byte* q, std::uint64_t stops)
    {
        base_ = base_of(q);
        stops_ = stops;
    }

private:
    [[gnu::always_inline]] block_cursor(const byte* base, std::uint64_t stops)
        : base_(base), stops_(stops)
    {
    }

    std::size_t offset(const byte* q) const { return static_cast<std::size_t>(q - base_); }

    // The grid's rule: the base of the block that holds `q` (q >= base()).
    const byte* base_of(const byte* q) const { return base_ + (offset(q) & ~std::size_t{63}); }

    [[gnu::always_inline]] void move_to(const byte* q) { move_to(q, S::stops64(base_of(q))); }

    // The first block from `base` on (on the grid) that holds a stop.  Out
    // of line: only a string that runs through a whole block comes here.
    [[gnu::noinline]] static block_cursor first_with_stop(const byte* base)
    {
        for (;; base += 64)
            if (const std::uint64_t m = S::stops64(base))
                return {base, m};
    }

    const byte* base_;
    std::uint64_t stops_;
};

// The bytes escaped by a backslash, block after block: those that follow a
// run of backslashes of odd length, found for all the runs of a block at
// once.  The carry from one block to the next (whether the block before
// ended inside a run of odd length) is this scanner's state.
class escape_scanner {
public:
    // The escaped bytes among the 64 of the next block, from its
    // backslashes `bs`, bit i for byte i.  A run is marked from its first
    // backslash; adding that mark to the run carries through it and lands
    // on the byte after it, and the run was odd when it started and landed
    // on bits of other parities.  Byte 0 on the left:
    //   bytes           \ \ x \ \ \ y z
    //   bs              1 1 . 1 1 1 . .
    //   starts          1 . . 1 . . . .
    //   bs + starts     . . 1 . . . 1 .   the carries land on 2 and 6
    //   escaped         . . . . . . 1 .   0 to 2 is even, 3 to 6 odd
    [[gnu::always_inline]] std::uint64_t next(std::uint64_t bs)
    {
        constexpr std::uint64_t even = 0x5555555555555555u;
        const std::uint64_t starts = bs & ~(bs << 1);
        // A run that goes on from the block before has started on the other
        // parity.
        const std::uint64_t even_start = even ^ carry_;
        const std::uint64_t even_carries = bs + (starts & even_start);
        std::uint64_t odd_carries = bs + (starts & ~even_start);
        const std::uint64_t carry_out = odd_carries < bs ? 1 : 0;
        odd_carries |= carry_;
        carry_ = carry_out;
        return (even_carries & ~bs & ~even) | (odd_carries & ~bs & even);
    }

private:
    std::uint64_t carry_ = 0;
};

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

// A string's end as the escape path gives it back: the byte after its
// closing quote (nullptr when the string is not valid) and the stops of the
// block that holds that quote.  Two words, so that it passes in registers;
// the block's base follows from the quote's place.
struct string_end {
    const byte* end;
    std::uint64_t stops;
};

// The end of a string token from its first stop `p` that is not its closing
// quote, `p` lying in block `b`.  Out of line: only a string with an escape
// or a fault comes here.  The string ends at the first stop that is neither
// a backslash nor escaped, and only the escaped bytes themselves are looked
// at, so a run of "\\" pairs (Windows paths) costs nothing a pair.  The
// bytes of a block past the text's NUL are never looked at: the NUL ends
// the string, or is escaped and fails.
template <block_scanner S>
[[gnu::noinline]] string_end scan_string_rest(const byte* p, block_cursor<S> b)
{
    std::uint64_t from = b.bits_from(p);
    escape_scanner escapes;
    for (;; b.next(), from = ~std::uint64_t{0}) {
        const std::uint64_t bs = S::backslashes64(b.base()) & from;
        const std::uint64_t escaped = escapes.next(bs);
        if (const std::uint64_t ends = b.stops() & from & ~bs & ~escaped) {
            const auto s = static_cast<unsigned>(std::countr_zero(ends));
            if (!escapes_valid(b.base(), escaped & ((std::uint64_t{1} << s) - 1)) ||
                b.base()[s] != '"')
                return {nullptr, 0};
            return {b.base() + s + 1, b.stops()};
        }
        if (!escapes_valid(b.base(), escaped))
            return {nullptr, 0};
    }
}

// The end of the string token opening at `p` (which holds '"'), or nullptr
// when it is malformed or unterminated, with `b` (a block at or before `p`)
// moved to the block that holds the end.
template <block_scanner S>
[[gnu::always_inline]] inline const byte* scan_string(const byte* p, block_cursor<S>& b)
{
    p = b.next_stop(p + 1);
    if (*p == '"') [[likely]]
        return p + 1;
    const string_end r = scan_string_rest<S>(p, b);
    if (r.end)
        b.move_to(r.end - 1, r.stops);  // the closing quote's block
    return r.end;
}

}  // namespace
