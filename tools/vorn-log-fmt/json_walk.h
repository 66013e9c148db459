// The re-indentation walk, for the units that compile one instruction-set
// path of it (reindent_json.cpp, reindent_json_avx2.cpp) and nothing else.
// The grammar is one state machine over tokens; what it writes goes through
// an emitter beside it: the layout (text_emitter) or nothing (check_emitter).
// A path is a `Scan` class giving the two block scans:
//
//   static const byte* skip_ws(const byte* p, const byte* end);
//       the first byte in [p, end) that is not space, tab, CR or LF, or end
//   static const byte* string_stop(const byte* p, const byte* end);
//       the first quote, backslash or byte below 0x20 in [p, end), or end
//
// Everything here has internal linkage, so each including unit owns its copy,
// compiled for its own instruction set.  A unit that opens a target region
// includes the standard headers and reindent_json.h before it: only what is
// declared inside the region is compiled for the wider instructions.
#pragma once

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

// The grammar of one JSON text, in one pass from front to back: one label
// per state, and every piece of output handed to `emit` (an emitter's calls
// return false only when its window refused more room).
template <class Scan, class Emit>
[[gnu::always_inline]] inline json_result walk(const byte* p, const byte* const end, Emit& emit)
{
    byte local[256];
    stack_heap heap;
    byte* stack = local;
    std::size_t depth = 0;
    std::size_t cap = sizeof local;
    bool in_object = false;  // stack[depth - 1], kept at hand
    const byte* tok;

value:
    p = skip_ws<Scan>(p, end);
    if (p == end)
        return json_result::invalid;
    tok = p;
    switch (*p) {
    // Objects and arrays apart, so that what follows each is a fixed jump.
    case '{':
        p = skip_ws<Scan>(p + 1, end);
        if (p < end && *p == '}') {
            ++p;
            if (!emit.empty('{'))
                return json_result::stopped;
            goto after_value;
        }
        stack = push_container(stack, depth, cap, heap, true);
        in_object = true;
        if (!emit.open('{'))
            return json_result::stopped;
        goto key;
    case '[':
        p = skip_ws<Scan>(p + 1, end);
        if (p < end && *p == ']') {
            ++p;
            if (!emit.empty('['))
                return json_result::stopped;
            goto after_value;
        }
        stack = push_container(stack, depth, cap, heap, false);
        in_object = false;
        if (!emit.open('['))
            return json_result::stopped;
        goto value;
    case '"':
        p = scan_string<Scan>(p, end);
        break;
    case '-': case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
        p = scan_number(p, end);
        break;
    case 't':
        p = scan_literal(p, end, "true", 4);
        break;
    case 'f':
        p = scan_literal(p, end, "false", 5);
        break;
    case 'n':
        p = scan_literal(p, end, "null", 4);
        break;
    default:
        return json_result::invalid;
    }
    if (!p)
        return json_result::invalid;
    if (!emit.token(tok, static_cast<std::size_t>(p - tok)))
        return json_result::stopped;
    goto after_value;

key:
    p = skip_ws<Scan>(p, end);
    if (p == end || *p != '"')
        return json_result::invalid;
    tok = p;
    if (!(p = scan_string<Scan>(p, end)))
        return json_result::invalid;
    if (!emit.key(tok, static_cast<std::size_t>(p - tok)))
        return json_result::stopped;
    if (p == end || *p != ':') {
        p = skip_ws<Scan>(p, end);
        if (p == end || *p != ':')
            return json_result::invalid;
    }
    ++p;
    goto value;

after_value:
    if (depth == 0)
        goto trailing;
    p = skip_ws<Scan>(p, end);
    if (p == end)
        return json_result::invalid;
    if (*p == ',') {
        ++p;
        if (!emit.separator())
            return json_result::stopped;
        if (in_object)
            goto key;
        goto value;
    }
    if (*p == static_cast<byte>(in_object ? '}' : ']')) {
        --depth;
        in_object = depth > 0 && stack[depth - 1];
        if (!emit.close(*p))
            return json_result::stopped;
        ++p;
        goto after_value;
    }
    return json_result::invalid;

trailing:
    if (skip_ws<Scan>(p, end) != end)
        return json_result::invalid;
    if (!emit.token(p, static_cast<std::size_t>(end - p)))
        return json_result::stopped;
    emit.finish();
    return json_result::ok;
}

// The emitter of json_valid: writes nothing, so the check costs one scan of
// the input however deep the nesting (the indentation of 60,000 open
// brackets would be gigabytes).
struct check_emitter {
    static bool empty(byte) { return true; }
    static bool open(byte) { return true; }
    static bool token(const byte*, std::size_t) { return true; }
    static bool key(const byte*, std::size_t) { return true; }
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
class text_emitter {
public:
    // `brk` is the line-break template: LF, the prefix and the indent
    // repeated, template_size bytes, with a comma at brk[-1].
    text_emitter(json_out& out, const byte* src_end, std::string_view prefix,
                 std::string_view indent, const char* brk)
        : out_(out), o_(out.pos), oe_(out.end), src_end_(src_end), prefix_(prefix),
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
        brk_n_ += indent_.size();
        if (!room(1 + brk_n_))
            return false;
        *o_++ = static_cast<char>(c);
        put_break();
        return true;
    }

    bool token(const byte* t, std::size_t n)
    {
        if (!room(n))
            return false;
        o_ = copy_token(o_, t, n);
        return true;
    }

    bool key(const byte* t, std::size_t n)
    {
        if (!room(n + 2))
            return false;
        o_ = copy_token(o_, t, n);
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
            std::memcpy(o_, brk_ - 1, 32);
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
        brk_n_ -= indent_.size();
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
    [[gnu::always_inline]] char* copy_token(char* o, const byte* t, std::size_t n) const
    {
        if (n <= 32 && src_end_ - t >= 32) {
            std::memcpy(o, t, 16);
            std::memcpy(o + 16, t + 16, 16);
        } else {
            std::memcpy(o, t, n);
        }
        return o + n;
    }

    [[gnu::always_inline]] void put_break()
    {
        if (brk_n_ <= 32) {
            std::memcpy(o_, brk_, 32);
            o_ += brk_n_;
        } else if (brk_n_ <= template_size) {
            std::memcpy(o_, brk_, brk_n_);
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
    const byte* src_end_;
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
    text_emitter emit(out, p + src.size(), prefix, indent, brk);
    return walk<Scan>(p, p + src.size(), emit);
}

template <class Scan>
bool json_path_valid(std::string_view src)
{
    const byte* p = reinterpret_cast<const byte*>(src.data());
    check_emitter emit;
    return walk<Scan>(p, p + src.size(), emit) == json_result::ok;
}

}  // namespace
