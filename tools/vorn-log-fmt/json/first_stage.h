// The first stage: for a window of the input at a time, the list of where
// every token starts, made 64-byte block by 64-byte block with no branch on
// the bytes themselves.
//
// A token here is a structural character outside strings ({ } [ ] : ,),
// each quote that opens a string, and the first byte of each run of other
// bytes outside strings (a number, a literal, or something wrong).  A
// string's closing quote is not listed: only whitespace may stand between it
// and the next token, since any other byte there would be listed itself, so
// it is the last byte before that token that is not whitespace.
// Whitespace is never looked at again.  The same pass finds the faults that
// the grammar cannot see from the tokens alone: a control byte inside a
// string, a backslash before anything but an escape, a \u without four hex
// digits, and a string left open at the end.
//
// A listing path classifies a block (the block_classifier contract below);
// everything else here is plain 64-bit arithmetic, bit i standing for byte i
// of the block.  State crosses from block to block (inside a string, after a
// backslash, inside a scalar) and from window to window in the same fields.
#pragma once

#include "json/char_classes.h"

namespace {  // NOLINT(cert-dcl59-cpp)

struct block_masks {
    std::uint64_t ws;      // space, tab, LF, CR
    std::uint64_t op;      // { } [ ] : ,
    std::uint64_t quote;   // "
    std::uint64_t bslash;  // backslash
    std::uint64_t ctl;     // bytes below 0x20
};

// Input bytes per pass of the first stage, and so the most tokens it lists
// at once: the list stays in the first-level cache beside its input.
inline constexpr std::size_t list_window = 4096;

// How many entries past the last one a path's flatten may write.
inline constexpr std::size_t list_slack = 32;

// What a listing path gives the first stage, as static members of one class:
//   classify(p)               the classes of the 64 bytes at p (all readable)
//   classify_last(p, n)       the same of the n < 64 readable bytes at p, as
//                             if spaces followed them, reading nothing past
//                             them
//   string_stop_mask(p)       nonzero when the 64 bytes at p hold a quote, a
//                             backslash or a byte below 0x20
//   prefix_xor(x)             bit i set when an odd number of bits 0..i of x
//                             are
//   flatten(bits, off, o)     appends the positions of the set bits, `off`
//                             added, at o and returns the new end; it may
//                             write up to list_slack entries past it
template <class C>
concept block_classifier = requires(const byte* p, std::uint64_t x, std::uint32_t* o) {
    { C::classify(p) } -> std::same_as<block_masks>;
    { C::classify_last(p, std::size_t{}) } -> std::same_as<block_masks>;
    { C::string_stop_mask(p) } -> std::same_as<std::uint64_t>;
    { C::prefix_xor(x) } -> std::same_as<std::uint64_t>;
    { C::flatten(x, std::uint32_t{}, o) } -> std::same_as<std::uint32_t*>;
};

// A run of listed tokens: offsets from `base`.
struct token_span {
    const std::uint32_t* at;
    const std::uint32_t* stop;
    const byte* base;
};

template <block_classifier C>
class token_lister {
public:
    token_lister(const byte* src, const byte* end) : next_(src), end_(end) {}
    token_lister(const token_lister&) = delete;
    token_lister& operator=(const token_lister&) = delete;

    // False when the first stage found a fault: checked once next_window()
    // has come back empty, to tell the end of a valid input from a fault.
    bool clean() const { return !fault_; }

    // Lists the tokens of the next window that has any; an empty span at
    // the end of the input or on a fault.  The reader keeps the span, its
    // base among it, in the walk's own registers, which is why it is handed
    // back rather than kept here: the lister's address escapes into this
    // call, and every byte the walk writes might alias what is kept here.
    [[gnu::noinline]] token_span next_window()
    {
        while (next_ < end_ && !fault_) {
            base_ = next_;
            const std::size_t left = static_cast<std::size_t>(end_ - next_);
            const byte* const stop = left > list_window ? next_ + list_window : end_;
            std::uint32_t* o = list_;
            const byte* p = next_;
            for (; stop - p >= 64; p += 64) {
                // Once a block has been all string, the blocks after it with
                // no quote, backslash or control byte list nothing and change
                // nothing: long strings go at the speed of two compares.
                // Short strings never try it, so their blocks take no branch
                // they cannot predict.
                if (long_string_) [[unlikely]] {
                    while (stop - p >= 64 && !C::string_stop_mask(p))
                        p += 64;
                    long_string_ = false;
                    if (stop - p < 64)
                        break;
                }
                o = block(C::classify(p), p, o);
            }
            if (p < stop) {
                o = block(C::classify_last(p, static_cast<std::size_t>(stop - p)), p, o);
                p = stop;
            }
            next_ = p;
            if (p == end_ && in_string_)
                fault_ = true;  // a string left open
            if (errors_)
                fault_ = true;
            if (o != list_ && !fault_)
                return {list_, o, base_};
        }
        return {list_, list_, base_};
    }

private:
    // The tokens of the block at `at`, whose classes are `m`, appended at `o`.
    [[gnu::always_inline]] std::uint32_t* block(const block_masks& m, const byte* at, std::uint32_t* o)
    {
        std::uint64_t escaped = escaped_;
        if (m.bslash | escaped_) [[unlikely]]
            escaped = escapes(m.bslash, at);
        const std::uint64_t quotes = m.quote & ~escaped;
        // Set from a string's opening quote up to, not including, its
        // closing one.
        const std::uint64_t in_string = C::prefix_xor(quotes) ^ in_string_;
        in_string_ = 0 - (in_string >> 63);  // all ones or none
        long_string_ = in_string == ~std::uint64_t{0} && !escaped_;
        errors_ |= m.ctl & in_string;
        const std::uint64_t other = ~(m.op | m.ws | m.quote | in_string);
        const std::uint64_t starts = other & ~((other << 1) | other_);
        other_ = other >> 63;
        // Quotes and structural bytes, each outside strings except an
        // opening quote.
        return C::flatten(((m.op | quotes) & ~(in_string ^ quotes)) | starts,
                          static_cast<std::uint32_t>(at - base_), o);
    }

    // The bytes that backslashes escape, given the block's backslashes; and
    // each escape checked.  In a run of backslashes the first escapes the
    // second, the third the fourth, and so on; a run of odd length escapes
    // the byte after it.  Adding a run's first bit to the run carries to the
    // bit after it, so (run ^ (run + first)) is the run and that bit, whose
    // positions of the other parity than the first are the escaped ones.
    [[gnu::noinline]] std::uint64_t escapes(std::uint64_t bslash, const byte* at)
    {
        constexpr std::uint64_t even = 0x5555555555555555ull;
        const std::uint64_t runs = bslash & ~escaped_;  // an escaped first byte starts none
        const std::uint64_t firsts = runs & ~(runs << 1);
        const std::uint64_t from_even = runs ^ (runs + (firsts & even));
        const std::uint64_t from_odd = runs ^ (runs + (firsts & ~even));
        const std::uint64_t escaped = (from_even & ~even) | (from_odd & even) | escaped_;
        escaped_ = (bslash & ~escaped) >> 63;
        for (std::uint64_t e = escaped; e; e &= e - 1) {
            // The escaped byte may lie past the end (a backslash last).
            const byte* u = at + std::countr_zero(e);
            if (u < end_ && is_simple_escape(*u))
                continue;
            if (u < end_ && *u == 'u' && end_ - u >= 5 && is_hex(u[1]) && is_hex(u[2]) &&
                is_hex(u[3]) && is_hex(u[4]))
                continue;
            errors_ = 1;
            break;
        }
        return escaped;
    }

    const byte* next_;              // the first byte not yet listed
    const byte* const end_;
    const byte* base_ = nullptr;    // what the entries are offsets from
    std::uint64_t escaped_ = 0;     // bit 0: the next block's first byte is escaped
    std::uint64_t in_string_ = 0;   // all ones: the next block starts inside a string
    std::uint64_t other_ = 0;       // bit 0: the last byte was part of a scalar
    std::uint64_t errors_ = 0;      // nonzero once a fault is seen
    bool long_string_ = false;      // the last block was all inside a string
    bool fault_ = false;
    std::uint32_t list_[list_window + list_slack];
};

}  // namespace
