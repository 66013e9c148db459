// The re-indentation walk, for the units that compile one instruction-set
// path of it (reindent_json.cpp and the units of the wider paths) and
// nothing else.  The grammar is one state machine over tokens; what it
// writes goes through an emitter beside it: the layout (text_emitter) or
// nothing (check_emitter).  Where the tokens come from is a path's choice,
// made by measuring it:
//
// - scan_tokens finds each token as the walk asks for it, scanning
//   whitespace and string bodies in blocks.  The path's `Scan` class gives
//       static const byte* skip_ws(const byte* p, const byte* end);
//           the first byte in [p, end) that is not space, tab, CR or LF, or end
//       static const byte* string_stop(const byte* p, const byte* end);
//           the first quote, backslash or byte below 0x20 in [p, end), or end
//
// - index_tokens reads a list that a first stage (token_index) makes of a
//   window of the input at a time, 64-byte block by block.  The path's
//   `Scan` class gives
//       static block_masks classify(const byte* p);
//           the classes of the 64 bytes at p (all readable)
//       static block_masks classify_last(const byte* p, std::size_t n);
//           the same of the n < 64 readable bytes at p, as if spaces
//           followed them, reading nothing past them
//       static std::uint64_t string_stops(const byte* p);
//           nonzero when the 64 bytes at p hold a quote, a backslash or a
//           byte below 0x20
//       static std::uint64_t prefix_xor(std::uint64_t x);
//           bit i set when an odd number of bits 0..i of x are
//       static std::uint32_t* flatten(std::uint64_t bits, std::uint32_t off,
//                                     std::uint32_t* o);
//           appends the positions of the set bits, `off` added, and returns
//           the new end; it may write up to index_slack entries past it
//
// Everything here has internal linkage, so each including unit owns its copy,
// compiled for its own instruction set.  A unit that opens a target region
// includes the standard headers and reindent_json.h before it: only what is
// declared inside the region is compiled for the wider instructions.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "reindent_json.h"

// Internal linkage on purpose: each path's unit must own its copy.
namespace {  // NOLINT(cert-dcl59-cpp)

using byte = unsigned char;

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

// The scalar scans, the tails of the block scans and the portable path.
inline const byte* skip_ws_bytes(const byte* p, const byte* end)
{
    while (p < end && is_ws(*p))
        ++p;
    return p;
}

inline const byte* string_stop_bytes(const byte* p, const byte* end)
{
    while (p < end && *p != '"' && *p != '\\' && *p >= 0x20)
        ++p;
    return p;
}

// Eight bytes at a time while eight remain (little-endian loads): a byte is
// a digit when its high nibble is 3 and adding 6 keeps it so.  A carry out
// of a byte of 0xFA-0xFF can only spoil the bytes after it, and such a byte
// is already a non-digit.
inline const byte* skip_digits(const byte* p, const byte* end)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    while (end - p >= 8) {
        std::uint64_t x;
        std::memcpy(&x, p, 8);
        std::uint64_t bad = ((x & (0xF0 * ones)) ^ (0x30 * ones)) |
                            (((x + 0x06 * ones) & (0xF0 * ones)) ^ (0x30 * ones));
        if (bad)
            return p + (__builtin_ctzll(bad) >> 3);
        p += 8;
    }
#endif
    while (p < end && is_digit(*p))
        ++p;
    return p;
}

// Whitespace bits of the bytes up to ' ': tab, LF, CR and space.
inline constexpr std::uint64_t ws_bits = (1ull << '\t') | (1ull << '\n') | (1ull << '\r') | (1ull << ' ');

// Whitespace runs up to this long are taken a byte at a time.  Indented
// text repeats its run lengths (an LF and the same indentation line after
// line), so the processor predicts the byte loop's exit and runs ahead to
// the next token; a block scan would put its load, compare and count on that
// path instead.  Measured in one process against 2, 8 and 16: with 12,
// citm_catalog (long runs) still runs 1.7x as fast as with a byte loop alone,
// and apache_builds, twitter and github_events 4-18 % faster than with 2.
inline constexpr int ws_bytes_first = 12;

template <class Scan>
[[gnu::always_inline]] inline const byte* skip_ws(const byte* p, const byte* end)
{
    if (end - p >= ws_bytes_first) [[likely]] {
#pragma GCC unroll 12
        for (int i = 0; i < ws_bytes_first; ++i)
            if (p[i] > ' ' || !((ws_bits >> p[i]) & 1))
                return p + i;
        p += ws_bytes_first;
    }
    return Scan::skip_ws(p, end);
}

// The letters after a backslash that stand alone, as a test the compiler
// turns into a bit mask rather than a jump table.
constexpr bool is_simple_escape(byte c)
{
    return c == '"' || c == '\\' || c == '/' || c == 'b' || c == 'f' || c == 'n' || c == 'r' ||
           c == 't';
}

// The end of the string token opening at `p` (which holds '"'), or nullptr
// when it is malformed or unterminated.
template <class Scan>
[[gnu::always_inline]] inline const byte* scan_string(const byte* p, const byte* end)
{
    ++p;
    for (;;) {
        p = Scan::string_stop(p, end);
        if (p == end)
            return nullptr;
        if (*p == '"')
            return p + 1;
        if (*p != '\\' || end - p < 2)
            return nullptr;  // a raw control byte, or a cut escape
        if (p[1] == 'u') {
            if (end - p < 6 || !is_hex(p[2]) || !is_hex(p[3]) || !is_hex(p[4]) || !is_hex(p[5]))
                return nullptr;
            p += 6;
        } else if (is_simple_escape(p[1])) {
            p += 2;
        } else {
            return nullptr;
        }
    }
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

// The end of the literal `word` (4 or 5 bytes) at `p`, or nullptr.
[[gnu::always_inline]] inline const byte* scan_literal(const byte* p, const byte* end,
                                                       const char* word, std::size_t n)
{
    if (static_cast<std::size_t>(end - p) < n || std::memcmp(p, word, n) != 0)
        return nullptr;
    return p + n;
}

// The bytes that may follow a number or a literal: whitespace and the six
// structural characters (what else follows one is part of it, and wrong).
struct scalar_end_table {
    bool ok[256];
    constexpr scalar_end_table() : ok()
    {
        for (byte c : {' ', '\t', '\n', '\r', ',', ':', '[', ']', '{', '}'})
            ok[c] = true;
    }
};
inline constexpr scalar_end_table scalar_ends;

[[gnu::always_inline]] inline bool ends_scalar(const byte* p, const byte* end)
{
    return p == end || scalar_ends.ok[*p];
}

// ---- The token index ------------------------------------------------------
//
// The walk does not look for tokens itself: a first stage reads the input
// in 64-byte blocks and lists, for a window of it at a time, where every
// token starts.  A token here is a structural character outside strings
// ({ } [ ] : ,), each quote that opens or closes a string (so a string's
// extent is two entries, with nothing to scan), and the first byte of each
// run of other bytes outside strings (a number, a literal, or something
// wrong).  Whitespace is never looked at again.  The same pass finds the
// faults that the grammar cannot see from the tokens alone: a control byte
// inside a string, a backslash before anything but an escape, a \u without
// four hex digits, and a string left open at the end.
//
// A path classifies a block; everything else here is plain 64-bit
// arithmetic, bit i standing for byte i of the block.
struct block_masks {
    std::uint64_t ws;      // space, tab, LF, CR
    std::uint64_t op;      // { } [ ] : ,
    std::uint64_t quote;   // "
    std::uint64_t bslash;  // backslash
    std::uint64_t ctl;     // bytes below 0x20
};

// Input bytes per pass of the first stage, and so the most tokens it lists
// at once: the index stays in the first-level cache beside its input.
inline constexpr std::size_t index_window = 4096;

// How many entries past the last one a path's flatten may write.
inline constexpr std::size_t index_slack = 32;

// A run of listed tokens: offsets from token_index::base().
struct token_span {
    const std::uint32_t* at;
    const std::uint32_t* stop;
};

template <class Scan>
class token_index {
public:
    token_index(const byte* src, const byte* end) : next_(src), end_(end) {}
    token_index(const token_index&) = delete;
    token_index& operator=(const token_index&) = delete;

    // What the offsets of the last span are from.
    const byte* base() const { return base_; }

    // False when the first stage found a fault: checked once refill() has
    // come back empty, to tell the end of a valid input from a fault.
    bool clean() const { return !fault_; }

    // Lists the tokens of the next window that has any; an empty span at
    // the end of the input or on a fault.  The reader keeps the span in the
    // walk's own registers, which is why it is handed back rather than kept
    // here.
    [[gnu::noinline]] token_span refill()
    {
        while (next_ < end_ && !fault_) {
            base_ = next_;
            const std::size_t left = static_cast<std::size_t>(end_ - next_);
            const byte* const stop = left > index_window ? next_ + index_window : end_;
            std::uint32_t* o = idx_;
            const byte* p = next_;
            for (; stop - p >= 64; p += 64) {
                // Once a block has been all string, the blocks after it with
                // no quote, backslash or control byte list nothing and change
                // nothing: long strings go at the speed of two compares.
                // Short strings never try it, so their blocks take no branch
                // they cannot predict.
                if (long_string_) [[unlikely]] {
                    while (stop - p >= 64 && !Scan::string_stops(p))
                        p += 64;
                    long_string_ = false;
                    if (stop - p < 64)
                        break;
                }
                o = block(Scan::classify(p), p, o);
            }
            if (p < stop) {
                o = block(Scan::classify_last(p, static_cast<std::size_t>(stop - p)), p, o);
                p = stop;
            }
            next_ = p;
            if (p == end_ && in_string_)
                fault_ = true;  // a string left open
            if (errors_)
                fault_ = true;
            if (o != idx_ && !fault_)
                return {idx_, o};
        }
        return {idx_, idx_};
    }

private:
    // The tokens of the block at `at`, whose classes are `m`, appended at `o`.
    [[gnu::always_inline]] std::uint32_t* block(const block_masks& m, const byte* at, std::uint32_t* o)
    {
        std::uint64_t escaped = escaped_;
        if (m.bslash | escaped_) [[unlikely]]
            escaped = escapes(m.bslash, at);
        const std::uint64_t quotes = m.quote & ~escaped;
        const std::uint64_t in_string = Scan::prefix_xor(quotes) ^ in_string_;
        in_string_ = 0 - (in_string >> 63);  // all ones or none
        long_string_ = in_string == ~std::uint64_t{0} && !escaped_;
        errors_ |= m.ctl & in_string;
        const std::uint64_t other = ~(m.op | m.ws | m.quote | in_string);
        const std::uint64_t starts = other & ~((other << 1) | other_);
        other_ = other >> 63;
        return Scan::flatten((m.op & ~in_string) | quotes | starts,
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

    const byte* next_;              // the first byte not yet indexed
    const byte* const end_;
    const byte* base_ = nullptr;    // what the entries are offsets from
    std::uint64_t escaped_ = 0;     // bit 0: the next block's first byte is escaped
    std::uint64_t in_string_ = 0;   // all ones: the next block starts inside a string
    std::uint64_t other_ = 0;       // bit 0: the last byte was part of a scalar
    std::uint64_t errors_ = 0;      // nonzero once a fault is seen
    bool long_string_ = false;      // the last block was all inside a string
    bool fault_ = false;
    std::uint32_t idx_[index_window + index_slack];
};

// The open containers, one byte each (1 for an object).  The first levels
// live in the walk's frame; deeper nesting moves them to the heap, so depth
// is bounded by the input's length alone.  The fields are plain values with
// no address taken, so the compiler keeps them in registers.
struct stack_heap {
    byte* p = nullptr;
    stack_heap() = default;
    stack_heap(const stack_heap&) = delete;
    stack_heap& operator=(const stack_heap&) = delete;
    ~stack_heap()
    {
        if (p)
            std::free(p);
    }
};

// Doubles the stack `base` of `cap` bytes (all in use) into `heap`.
[[gnu::noinline]] inline byte* grow_stack(stack_heap& heap, const byte* base, std::size_t cap)
{
    auto* b = static_cast<byte*>(std::malloc(2 * cap));
    if (!b)
        throw std::bad_alloc();
    std::memcpy(b, base, cap);
    std::free(heap.p);
    heap.p = b;
    return b;
}

// Pushes a container onto the stack of `depth` entries in `cap` bytes at
// `stack`, and returns the stack, moved to `heap` when it was full.
[[gnu::always_inline]] inline byte* push_container(byte* stack, std::size_t& depth,
                                                   std::size_t& cap, stack_heap& heap, bool object)
{
    if (depth == cap) [[unlikely]] {
        stack = grow_stack(heap, stack, cap);
        cap *= 2;
    }
    stack[depth++] = object;
    return stack;
}

// ---- The token sources ------------------------------------------------
//
// What the walk asks of where its tokens come from:
//
//   const byte* next(const byte* after)
//       the first byte of the next token; `after` is where the last one
//       ended.  At the end of the input (or on a fault) a byte that no
//       state of the grammar takes, so the walk has no test of its own for
//       running out.
//   const byte* string_end(const byte* open)
//       one past the closing quote of the string opening at `open`, or
//       nullptr when the string is not valid
//   bool scalar_ends(const byte* p)
//       whether a number or literal may end at `p`
//   bool rest_is_ws(const byte* after)
//       whether nothing but whitespace follows `after`
//
// Both live in the walk's frame with no address taken, so what they keep
// stays in registers.

// The byte that next() gives at the end.
inline constexpr byte no_token = 0;

template <class Scan>
class scan_tokens {
public:
    explicit scan_tokens(const byte* end) : end_(end) {}

    [[gnu::always_inline]] const byte* next(const byte* after) const
    {
        const byte* p = skip_ws<Scan>(after, end_);
        return p == end_ ? &no_token : p;
    }

    [[gnu::always_inline]] const byte* string_end(const byte* open) const
    {
        return scan_string<Scan>(open, end_);
    }

    // What follows a scalar is looked at as the next token.
    static bool scalar_ends(const byte*) { return true; }

    [[gnu::always_inline]] bool rest_is_ws(const byte* after) const
    {
        return skip_ws<Scan>(after, end_) == end_;
    }

private:
    const byte* end_;
};

template <class Scan>
class index_tokens {
public:
    index_tokens(token_index<Scan>& index, const byte* end) : index_(index), end_(end) {}

    [[gnu::always_inline]] const byte* next(const byte*)
    {
        if (span_.at == span_.stop) [[unlikely]] {
            span_ = index_.refill();
            if (span_.at == span_.stop)
                return &no_token;
        }
        return index_.base() + *span_.at++;
    }

    // The closing quote is the next token, unless the first stage found a
    // fault.
    [[gnu::always_inline]] const byte* string_end(const byte*)
    {
        const byte* q = next(nullptr);
        return *q == '"' ? q + 1 : nullptr;
    }

    [[gnu::always_inline]] bool scalar_ends(const byte* p) const { return ends_scalar(p, end_); }

    // No token after it, so what follows is whitespace.
    [[gnu::always_inline]] bool rest_is_ws(const byte*)
    {
        return next(nullptr) == &no_token && index_.clean();
    }

private:
    token_index<Scan>& index_;
    const byte* end_;
    token_span span_{nullptr, nullptr};
};

// The grammar of one JSON text over its tokens, front to back: one label per
// state, and every piece of output handed to `emit` (an emitter's calls
// return false only when its window refused more room).  `p` is the token
// at hand, or after a value the end of that value.
template <class Tokens, class Emit>
[[gnu::always_inline]] inline json_result walk(Tokens& tokens, const byte* p, const byte* const end,
                                               Emit& emit)
{
    byte local[256];
    stack_heap heap;
    byte* stack = local;
    std::size_t depth = 0;
    std::size_t cap = sizeof local;
    bool in_object = false;  // stack[depth - 1], kept at hand
    const byte* q;

    p = tokens.next(p);
value:
    switch (*p) {
    // Objects and arrays apart, so that what follows each is a fixed jump.
    case '{':
        q = tokens.next(p + 1);
        if (*q == '}') {
            if (!emit.empty('{'))
                return json_result::stopped;
            p = q + 1;
            goto after_value;
        }
        stack = push_container(stack, depth, cap, heap, true);
        in_object = true;
        if (!emit.open('{'))
            return json_result::stopped;
        p = q;
        goto key;
    case '[':
        q = tokens.next(p + 1);
        if (*q == ']') {
            if (!emit.empty('['))
                return json_result::stopped;
            p = q + 1;
            goto after_value;
        }
        stack = push_container(stack, depth, cap, heap, false);
        in_object = false;
        if (!emit.open('['))
            return json_result::stopped;
        p = q;
        goto value;
    case '"':
        q = tokens.string_end(p);
        goto token;
    case '-': case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
        q = scan_number(p, end);
        break;
    case 't':
        q = scan_literal(p, end, "true", 4);
        break;
    case 'f':
        q = scan_literal(p, end, "false", 5);
        break;
    case 'n':
        q = scan_literal(p, end, "null", 4);
        break;
    default:
        return json_result::invalid;
    }
    // A number or literal, ending at q.
    if (q && !tokens.scalar_ends(q))
        return json_result::invalid;
token:
    if (!q)
        return json_result::invalid;
    if (!emit.token(p, static_cast<std::size_t>(q - p), end))
        return json_result::stopped;
    p = q;
    goto after_value;

key:
    if (*p != '"' || !(q = tokens.string_end(p)))
        return json_result::invalid;
    if (!emit.key(p, static_cast<std::size_t>(q - p), end))
        return json_result::stopped;
    p = tokens.next(q);
    if (*p != ':')
        return json_result::invalid;
    p = tokens.next(p + 1);
    goto value;

after_value:
    if (depth == 0)
        goto trailing;
    q = tokens.next(p);
    if (*q == ',') {
        if (!emit.separator())
            return json_result::stopped;
        p = tokens.next(q + 1);
        if (in_object)
            goto key;
        goto value;
    }
    if (*q == static_cast<byte>(in_object ? '}' : ']')) {
        --depth;
        in_object = depth > 0 && stack[depth - 1];
        if (!emit.close(*q))
            return json_result::stopped;
        p = q + 1;
        goto after_value;
    }
    return json_result::invalid;

trailing:
    if (!tokens.rest_is_ws(p))
        return json_result::invalid;
    if (!emit.token(p, static_cast<std::size_t>(end - p), end))
        return json_result::stopped;
    emit.finish();
    return json_result::ok;
}

// The walk over the token source of the path `Scan`.
template <class Scan, class Emit>
[[gnu::always_inline]] inline json_result walk_path(const byte* p, const byte* end, Emit& emit)
{
    if constexpr (requires { Scan::classify(p); }) {
        token_index<Scan> index(p, end);
        index_tokens<Scan> tokens(index, end);
        return walk(tokens, p, end, emit);
    } else {
        scan_tokens<Scan> tokens(end);
        return walk(tokens, p, end, emit);
    }
}

// The emitter of json_valid: writes nothing, so the check costs one scan of
// the input however deep the nesting (the indentation of 60,000 open
// brackets would be gigabytes).
struct check_emitter {
    static bool empty(byte) { return true; }
    static bool open(byte) { return true; }
    static bool token(const byte*, std::size_t, const byte*) { return true; }
    static bool key(const byte*, std::size_t, const byte*) { return true; }
    static bool separator() { return true; }
    static bool close(byte) { return true; }
    static void finish() {}
};

// LF and a run of spaces: the line break of the usual layout (no prefix, an
// indent of spaces) at any depth up to 127 spaces is a prefix of it.
// A comma stands before the template, so that a member separator and the
// line break after it are one copy too.
inline constexpr std::size_t template_size = 128;
struct space_template {
    char bytes[1 + template_size];
    constexpr space_template() : bytes()
    {
        bytes[0] = ',';
        bytes[1] = '\n';
        for (std::size_t i = 2; i < 1 + template_size; ++i)
            bytes[i] = ' ';
    }
};
inline constexpr space_template comma_spaces_after_lf;

// The layout, into the window `out`.  A line break is LF, the prefix and the
// indent once per open container; within the template (nearly always) it is
// one block copy, deeper the indent is laid down run by run.  Every write
// first makes sure of its room plus json_out_margin: short pieces are copied
// as fixed-size blocks that may reach that far past what they keep, and the
// next write covers those bytes again.
//
// `usual` is the layout the tool uses, no prefix and an indent of two
// spaces: with those fixed at compile time, the walk has two registers more
// for itself.
template <bool usual>
class text_emitter {
public:
    // `brk` is the line-break template: LF, the prefix and the indent
    // repeated, template_size bytes, with a comma at brk[-1].
    text_emitter(json_out& out, std::string_view prefix,
                 std::string_view indent, const char* brk)
        : out_(out), o_(out.pos), oe_(out.end), prefix_(prefix),
          indent_(indent), brk_(brk), brk_n_(1 + prefix.size())
    {
    }

    bool empty(byte open)
    {
        if (!room(2))
            return false;
        o_[0] = static_cast<char>(open);
        o_[1] = static_cast<char>(open + 2);
        o_ += 2;
        return true;
    }

    bool open(byte c)
    {
        ++depth_;
        brk_n_ += indent_size();
        if (!room(1 + brk_n_))
            return false;
        *o_++ = static_cast<char>(c);
        put_break();
        return true;
    }

    // A token of `n` bytes at `t`, in an input readable up to `end` (the
    // walk's own, passed in so that it needs no register here).
    bool token(const byte* t, std::size_t n, const byte* end)
    {
        if (!room(n))
            return false;
        o_ = copy_token(o_, t, n, end);
        return true;
    }

    bool key(const byte* t, std::size_t n, const byte* end)
    {
        if (!room(n + 2))
            return false;
        o_ = copy_token(o_, t, n, end);
        o_[0] = ':';
        o_[1] = ' ';
        o_ += 2;
        return true;
    }

    bool separator()
    {
        if (!room(brk_n_ + 1))
            return false;
        if (brk_n_ < 32) {
            std::memcpy(o_, brk() - 1, 32);
            o_ += brk_n_ + 1;
        } else {
            *o_++ = ',';
            put_break();
        }
        return true;
    }

    bool close(byte c)
    {
        --depth_;
        brk_n_ -= indent_size();
        if (!room(brk_n_ + 1))
            return false;
        put_break();
        *o_++ = static_cast<char>(c);
        return true;
    }

    void finish() { out_.pos = o_; }

private:
    [[gnu::always_inline]] bool room(std::size_t n)
    {
        if (static_cast<std::size_t>(oe_ - o_) >= n + json_out_margin) [[likely]]
            return true;
        out_.pos = o_;
        if (!out_.refill(out_, n + json_out_margin))
            return false;
        o_ = out_.pos;
        oe_ = out_.end;
        return true;
    }

    // Tokens of up to 32 bytes with 32 bytes readable at `t` (all but the
    // last few of the input) take two fixed 16-byte copies instead of a call
    // to memcpy.
    [[gnu::always_inline]] static char* copy_token(char* o, const byte* t, std::size_t n,
                                                   const byte* end)
    {
        if (n <= 32 && end - t >= 32) {
            std::memcpy(o, t, 16);
            std::memcpy(o + 16, t + 16, 16);
        } else {
            std::memcpy(o, t, n);
        }
        return o + n;
    }

    [[gnu::always_inline]] std::size_t indent_size() const
    {
        return usual ? 2 : indent_.size();
    }

    [[gnu::always_inline]] const char* brk() const
    {
        return usual ? comma_spaces_after_lf.bytes + 1 : brk_;
    }

    [[gnu::always_inline]] void put_break()
    {
        if (brk_n_ <= 32) {
            std::memcpy(o_, brk(), 32);
            o_ += brk_n_;
        } else if (brk_n_ <= template_size) {
            std::memcpy(o_, brk(), brk_n_);
            o_ += brk_n_;
        } else {
            o_ = deep_break(o_, prefix_, indent_, depth_);
        }
    }

    // An indent made of one repeated byte (two spaces, a tab) is laid down
    // with one memset.
    [[gnu::noinline]] static char* deep_break(char* o, std::string_view prefix,
                                              std::string_view indent, std::size_t depth)
    {
        *o++ = '\n';
        std::memcpy(o, prefix.data(), prefix.size());
        o += prefix.size();
        if (!indent.empty() && indent.find_first_not_of(indent[0]) == std::string_view::npos) {
            std::memset(o, indent[0], depth * indent.size());
            return o + depth * indent.size();
        }
        for (std::size_t i = 0; i < depth; ++i) {
            std::memcpy(o, indent.data(), indent.size());
            o += indent.size();
        }
        return o;
    }

    json_out& out_;
    char* o_;                    // next output byte
    char* oe_;                   // end of the window
    std::string_view prefix_;
    std::string_view indent_;
    const char* brk_;
    std::size_t depth_ = 0;      // open containers
    std::size_t brk_n_;          // bytes of a line break at depth_
};

constexpr bool all_spaces(std::string_view s)
{
    for (char c : s)
        if (c != ' ')
            return false;
    return true;
}

// The two entries of a path.
template <class Scan>
json_result reindent_path_to(json_out& out, std::string_view src, std::string_view prefix,
                             std::string_view indent)
{
    // The usual layout (no prefix, an indent of spaces) uses the static
    // template; any other builds its own.
    char built[1 + template_size];
    const char* brk = comma_spaces_after_lf.bytes + 1;
    if (!prefix.empty() || !all_spaces(indent)) {
        built[0] = ',';
        std::size_t n = 1;
        built[n++] = '\n';
        for (std::size_t i = 0; i < prefix.size() && n < 1 + template_size; ++i)
            built[n++] = prefix[i];
        for (std::size_t i = 0; n < 1 + template_size && !indent.empty(); ++i)
            built[n++] = indent[i % indent.size()];
        std::memset(built + n, 0, 1 + template_size - n);
        brk = built + 1;
    }
    const byte* p = reinterpret_cast<const byte*>(src.data());
    if (prefix.empty() && indent == "  ") {
        text_emitter<true> emit(out, prefix, indent, brk);
        return walk_path<Scan>(p, p + src.size(), emit);
    }
    text_emitter<false> emit(out, prefix, indent, brk);
    return walk_path<Scan>(p, p + src.size(), emit);
}

template <class Scan>
bool json_path_valid(std::string_view src)
{
    const byte* p = reinterpret_cast<const byte*>(src.data());
    check_emitter emit;
    return walk_path<Scan>(p, p + src.size(), emit) == json_result::ok;
}

}  // namespace
