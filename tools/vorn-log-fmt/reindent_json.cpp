// JSON re-indentation in one pass: a goto-driven state machine over tokens,
// an explicit container stack, and token bytes copied in whole runs.
#include "reindent_json.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using byte = unsigned char;

// Bytes that end the plain run of a string body: the closing quote, a
// backslash, and the control bytes 0x00-0x1F, which are not allowed raw.
struct string_stop_table {
    bool stop[256] = {};
    constexpr string_stop_table()
    {
        for (int c = 0; c < 0x20; ++c)
            stop[c] = true;
        stop['"'] = stop['\\'] = true;
    }
};
constexpr string_stop_table string_stop;

// The first test rejects every token byte at once: whitespace is <= ' '.
constexpr bool is_ws(byte c)
{
    return c <= ' ' && (c == ' ' || c == '\n' || c == '\r' || c == '\t');
}

constexpr bool is_digit(byte c)
{
    return c >= '0' && c <= '9';
}

constexpr bool is_hex(byte c)
{
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// First byte in [p, end) that ends a string's plain run, or end.
inline const byte* find_string_stop(const byte* p, const byte* end)
{
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i bslash = _mm_set1_epi8('\\');
    const __m128i ctl_max = _mm_set1_epi8(0x1F);
    while (end - p >= 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i hit = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, bslash)),
            _mm_cmpeq_epi8(_mm_max_epu8(x, ctl_max), ctl_max));  // x <= 0x1F
        if (int mask = _mm_movemask_epi8(hit))
            return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    while (p < end && !string_stop.stop[*p])
        ++p;
    return p;
}

inline const byte* skip_ws(const byte* p, const byte* end)
{
    while (p < end && is_ws(*p))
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

// Returns the end of the string token opening at `p` (which holds '"'), or
// nullptr when it is malformed or unterminated.
inline const byte* scan_string(const byte* p, const byte* end)
{
    ++p;
    for (;;) {
        p = find_string_stop(p, end);
        if (p == end)
            return nullptr;
        if (*p == '"')
            return p + 1;
        if (*p != '\\')
            return nullptr;  // raw control byte
        if (end - p < 2)
            return nullptr;
        switch (p[1]) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
            p += 2;
            break;
        case 'u':
            if (end - p < 6 || !is_hex(p[2]) || !is_hex(p[3]) || !is_hex(p[4]) || !is_hex(p[5]))
                return nullptr;
            p += 6;
            break;
        default:
            return nullptr;
        }
    }
}

// Returns the end of the number token starting at `p`, or nullptr.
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
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end && (*p == '+' || *p == '-'))
            ++p;
        if (p == end || !is_digit(*p))
            return nullptr;
        p = skip_digits(p + 1, end);
    }
    return p;
}

// Copies the `n`-byte token at `tok` to `o`.  Tokens of up to 32 bytes with
// 32 bytes readable at `tok` (all but the last few of the input) take two
// fixed 16-byte copies instead of a call to memcpy; the stores past the token
// stay within the json_out_margin that every room check adds, and the next
// write covers them again.
inline char* copy_token(char* o, const byte* tok, std::size_t n, const byte* end)
{
    if (n <= 32 && end - tok >= 32) {
        std::memcpy(o, tok, 16);
        std::memcpy(o + 16, tok + 16, 16);
    } else {
        std::memcpy(o, tok, n);
    }
    return o + n;
}

// LF and a run of spaces: the line break of the usual layout (no prefix, an
// indent of spaces) at any depth up to 127 spaces is a prefix of it.
// A comma stands before the template, so that a member separator and the
// line break after it are one copy too.
constexpr std::size_t template_size = 128;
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
constexpr space_template comma_spaces_after_lf;

// The walk.  With `emit` false nothing is written and `out` is not touched:
// that is the check alone, which costs no more than one scan of `src` however
// deep the nesting (the indentation of 60,000 open brackets would be gigabytes).
template <bool emit>
json_result walk(json_out& out, std::string_view src, std::string_view prefix,
                 std::string_view indent)
{
    const byte* p = reinterpret_cast<const byte*>(src.data());
    const byte* const end = p + src.size();
    char* o = out.pos;
    char* oe = out.end;

    // An indent made of one repeated byte (two spaces, a tab) is laid down
    // with one memset per line break.
    const bool indent_run =
        !indent.empty() && indent.find_first_not_of(indent[0]) == std::string_view::npos;

    // Line breaks up to template_size bytes are copied from a template that
    // holds LF, the prefix and the indent repeated: the static run of spaces
    // for the usual layout, else one built here.
    char built[1 + template_size];
    const char* brk = comma_spaces_after_lf.bytes + 1;
    if (emit && (!prefix.empty() || !indent_run || indent[0] != ' ')) {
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

    // One byte per open container: true for an object.  `depth` is its size,
    // `in_object` its top; `brk_n` is the length of a line break at that depth.
    std::string stack;
    std::size_t depth = 0;
    bool in_object = false;
    std::size_t brk_n = 1 + prefix.size();
    const byte* tok;

#define ROOM(n)                                                                  \
    do {                                                                         \
        if constexpr (!emit)                                                     \
            break;                                                               \
        std::size_t room_n_ = (n) + json_out_margin;                                    \
        if (static_cast<std::size_t>(oe - o) < room_n_) {                        \
            out.pos = o;                                                         \
            if (!out.refill(out, room_n_))                                       \
                return json_result::stopped;                                     \
            o = out.pos;                                                         \
            oe = out.end;                                                        \
        }                                                                        \
    } while (0)
#define EMIT_TOKEN(t, n)                                                         \
    do {                                                                         \
        if constexpr (!emit)                                                     \
            break;                                                               \
        std::size_t emit_n_ = (n);                                               \
        ROOM(emit_n_);                                                           \
        o = copy_token(o, (t), emit_n_, end);                                    \
    } while (0)
#define EMIT_BYTE(c)                                                             \
    do {                                                                         \
        if constexpr (!emit)                                                     \
            break;                                                               \
        ROOM(1);                                                                 \
        *o++ = (c);                                                              \
    } while (0)
    // A line break is LF, the prefix and the indent once per open container.
    // Within the template (nearly always) it is one block copy; deeper, the
    // indent is laid down run by run.  PUT_BREAK needs its room checked.
#define PUT_BREAK()                                                              \
    do {                                                                         \
        if (brk_n <= 32) {                                                       \
            std::memcpy(o, brk, 32);                                             \
            o += brk_n;                                                          \
        } else if (brk_n <= template_size) {                                     \
            std::memcpy(o, brk, brk_n);                                          \
            o += brk_n;                                                          \
        } else {                                                                 \
            *o++ = '\n';                                                         \
            std::memcpy(o, prefix.data(), prefix.size());                        \
            o += prefix.size();                                                  \
            if (indent_run) {                                                    \
                std::memset(o, indent[0], depth * indent.size());                \
                o += depth * indent.size();                                      \
            } else {                                                             \
                for (std::size_t i_ = 0; i_ < depth; ++i_) {                     \
                    std::memcpy(o, indent.data(), indent.size());                \
                    o += indent.size();                                          \
                }                                                                \
            }                                                                    \
        }                                                                        \
    } while (0)
#define LINE_BREAK()                                                             \
    do {                                                                         \
        if constexpr (!emit)                                                     \
            break;                                                               \
        ROOM(brk_n);                                                             \
        PUT_BREAK();                                                             \
    } while (0)
    // "," and a line break: one copy from the template, whose comma stands
    // just before it.
#define COMMA_BREAK()                                                            \
    do {                                                                         \
        if constexpr (!emit)                                                     \
            break;                                                               \
        ROOM(brk_n + 1);                                                         \
        if (brk_n < 32) {                                                        \
            std::memcpy(o, brk - 1, 32);                                         \
            o += brk_n + 1;                                                      \
        } else {                                                                 \
            *o++ = ',';                                                          \
            PUT_BREAK();                                                         \
        }                                                                        \
    } while (0)
    // A line break and the closing bracket `c`.
#define CLOSE_BREAK(c)                                                           \
    do {                                                                         \
        if constexpr (!emit)                                                     \
            break;                                                               \
        ROOM(brk_n + 1);                                                         \
        PUT_BREAK();                                                             \
        *o++ = (c);                                                              \
    } while (0)
#define OPEN(is_object)                                                          \
    do {                                                                         \
        stack.push_back(is_object);                                              \
        in_object = (is_object);                                                 \
        ++depth;                                                                 \
        brk_n += indent.size();                                                  \
    } while (0)

value:
    p = skip_ws(p, end);
    if (p == end)
        return json_result::invalid;
    switch (*p) {
    case '{':
        EMIT_BYTE('{');
        p = skip_ws(p + 1, end);
        if (p < end && *p == '}') {
            EMIT_BYTE('}');
            ++p;
            goto after_value;
        }
        OPEN(true);
        LINE_BREAK();
        goto key;
    case '[':
        EMIT_BYTE('[');
        p = skip_ws(p + 1, end);
        if (p < end && *p == ']') {
            EMIT_BYTE(']');
            ++p;
            goto after_value;
        }
        OPEN(false);
        LINE_BREAK();
        goto value;
    case '"':
        tok = p;
        if (!(p = scan_string(p, end)))
            return json_result::invalid;
        EMIT_TOKEN(tok, static_cast<std::size_t>(p - tok));
        goto after_value;
    case '-': case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
        tok = p;
        if (!(p = scan_number(p, end)))
            return json_result::invalid;
        EMIT_TOKEN(tok, static_cast<std::size_t>(p - tok));
        goto after_value;
    case 't':
        if (end - p < 4 || std::memcmp(p, "true", 4) != 0)
            return json_result::invalid;
        EMIT_TOKEN(p, 4);
        p += 4;
        goto after_value;
    case 'f':
        if (end - p < 5 || std::memcmp(p, "false", 5) != 0)
            return json_result::invalid;
        EMIT_TOKEN(p, 5);
        p += 5;
        goto after_value;
    case 'n':
        if (end - p < 4 || std::memcmp(p, "null", 4) != 0)
            return json_result::invalid;
        EMIT_TOKEN(p, 4);
        p += 4;
        goto after_value;
    default:
        return json_result::invalid;
    }

key:
    p = skip_ws(p, end);
    if (p == end || *p != '"')
        return json_result::invalid;
    tok = p;
    if (!(p = scan_string(p, end)))
        return json_result::invalid;
    if constexpr (emit) {
        // The key and its ": " in one room check.
        std::size_t n = static_cast<std::size_t>(p - tok);
        ROOM(n + 2);
        o = copy_token(o, tok, n, end);
        o[0] = ':';
        o[1] = ' ';
        o += 2;
    }
    p = skip_ws(p, end);
    if (p == end || *p != ':')
        return json_result::invalid;
    ++p;
    goto value;

after_value:
    if (depth == 0)
        goto trailing;
    p = skip_ws(p, end);
    if (p == end)
        return json_result::invalid;
    if (*p == ',') {
        ++p;
        COMMA_BREAK();
        if (in_object)
            goto key;
        goto value;
    }
    if (*p == static_cast<byte>(in_object ? '}' : ']')) {
        stack.pop_back();
        --depth;
        in_object = depth > 0 && stack.back();
        brk_n -= indent.size();
        CLOSE_BREAK(static_cast<char>(*p));
        ++p;
        goto after_value;
    }
    return json_result::invalid;

trailing:
    if (skip_ws(p, end) != end)
        return json_result::invalid;
    EMIT_TOKEN(p, static_cast<std::size_t>(end - p));
    if constexpr (emit)
        out.pos = o;
    return json_result::ok;

#undef OPEN
#undef CLOSE_BREAK
#undef COMMA_BREAK
#undef LINE_BREAK
#undef PUT_BREAK
#undef EMIT_BYTE
#undef EMIT_TOKEN
#undef ROOM
}

// The string destination of reindent_json: the window is the string's
// unused tail.  Output far larger than the input is most often the
// indentation of a deep, broken text; before producing that much, the input
// is checked whole, so an invalid one costs one scan rather than the
// indentation.
struct string_sink {
    std::string* dst;
    std::string_view src;
    std::size_t checked_after;   // output length that triggers the check
};

bool grow_string(json_out& out, std::size_t need)
{
    auto& sink = *static_cast<string_sink*>(out.ctx);
    std::string& s = *sink.dst;
    std::size_t used = static_cast<std::size_t>(out.pos - s.data());
    if (used + need > sink.checked_after) {
        if (!json_valid(sink.src))
            return false;
        sink.checked_after = SIZE_MAX;
    }
    s.resize(std::max(s.size() * 2, used + need));
    out.pos = s.data() + used;
    out.end = s.data() + s.size();
    return true;
}

}  // namespace

json_result reindent_json_to(json_out& out, std::string_view src,
                             std::string_view prefix, std::string_view indent)
{
    return walk<true>(out, src, prefix, indent);
}

bool json_valid(std::string_view src)
{
    json_out none{nullptr, nullptr, nullptr, nullptr};
    return walk<false>(none, src, {}, {}) == json_result::ok;
}

bool reindent_json(std::string& dst, std::string_view src,
                   std::string_view prefix, std::string_view indent)
{
    const std::size_t start = dst.size();
    // Compact input grows by its indentation; a quarter more covers typical
    // log payloads without a second allocation.
    dst.resize(start + src.size() + src.size() / 4 + 64);
    string_sink sink{&dst, src, start + 8 * src.size() + (1 << 20)};
    json_out out{dst.data() + start, dst.data() + dst.size(), grow_string, &sink};
    const bool ok = reindent_json_to(out, src, prefix, indent) == json_result::ok;
    dst.resize(ok ? static_cast<std::size_t>(out.pos - dst.data()) : start);
    return ok;
}
