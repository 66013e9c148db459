// The block scanners: the bytes that stop a string body, marked 64 at once,
// and where a run of whitespace ends.  One scanner per build, chosen here
// when it is compiled: SSE2 on x86-64 (every x86-64 processor has it), NEON
// on little-endian aarch64, and elsewhere the portable scanner, eight bytes
// a word in integer arithmetic; no processor check at run time
// (docs/design.md, "One scanning walk per build").  The text's padding
// (padded_input.h) makes every 64 bytes from a byte of the text readable,
// and its NUL ends every run, so no step tests the end.
#pragma once

#include <bit>
#include <concepts>

#include "json/char_classes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__aarch64__) && defined(__ARM_NEON) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define VORN_JSON_NEON 1
#include <arm_neon.h>
#endif

namespace {  // NOLINT(cert-dcl59-cpp)

// What a scanner gives the walk, as static members of one class:
//   stops64(p)           the quotes, backslashes and bytes below 0x20 among
//                        the 64 bytes at p, bit i for p[i]
//   backslashes64(p)     the backslashes among them
//   skip_ws(p)           the first byte from p that is not space, tab, CR
//                        or LF
// The string stops find a quote and a control byte with one test: a quote
// (0x22) with its bit 1 flipped is 0x20, and a byte below 0x20 stays below
// it, so both are below 0x21 after the flip, and no other byte is:
//   byte        0x22 '"'   0x20 ' '   0x1F   0x23 '#'
//   ^ 0x02      0x20       0x22       0x1D   0x21
//   < 0x21      yes        no         yes    no
// clang-format 14 breaks the braces of a requires-expression apart.
// clang-format off
template <class S>
concept block_scanner = requires(const byte* p) {
    { S::stops64(p) } -> std::same_as<std::uint64_t>;
    { S::backslashes64(p) } -> std::same_as<std::uint64_t>;
    { S::skip_ws(p) } -> std::same_as<const byte*>;
};
// clang-format on

// ---- Portable: eight bytes a word -------------------------------------------

// Each word test flags the top bit of each byte it finds, exactly: the low
// seven bits of the bytes are summed apart, so no sum carries from one byte
// into the next.
inline constexpr std::uint64_t word_ones = 0x0101010101010101u;
inline constexpr std::uint64_t word_low7 = 0x7F * word_ones;
inline constexpr std::uint64_t word_tops = 0x80 * word_ones;

// The bytes of `x` below `k` (1 <= k <= 0x80).  A byte's low seven bits
// plus 0x80 - k reach the top bit when they are k or more, and a byte of
// 0x80 or more has it already; what is left without it is below k:
//   byte, k = 0x21         0x20   0x21   0xA0
//   low 7 bits + 0x5F      0x7F   0x80   0x7F
//   | byte, top bit        0      1      1      (so 0x20 alone is below)
constexpr std::uint64_t word_bytes_below(std::uint64_t x, unsigned k)
{
    return ~(((x & word_low7) + (0x80 - k) * word_ones) | x) & word_tops;
}

// The bytes of `x` equal to `c`: those that are 0 after c is taken out.
constexpr std::uint64_t word_bytes_equal(std::uint64_t x, byte c)
{
    return word_bytes_below(x ^ (c * word_ones), 1);
}

// The 64 bytes at `p` marked by `test` (a word in, its marked bytes' top
// bits out), one bit a byte, bit i for p[i].
template <class Test>
[[gnu::always_inline]] inline std::uint64_t marks64_words(const byte* p, Test test)
{
    std::uint64_t mask = 0;
    for (std::size_t k = 0; k < 8; ++k)
        // The top bit of byte j, at 8j + 7, to bit 56 + j, then down to j.
        mask |= ((test(load_word(p + 8 * k)) >> 7) * 0x0102040810204080u >> 56) << (8 * k);
    return mask;
}

// The two masks are left to the compiler to inline: eight words' tests
// inlined at each of the walk's string steps make the walk larger and
// slower to the instruction (docs/design.md, "One scanning walk per build").
struct portable_scanner {
    static constexpr const char* name = "portable";

    static std::uint64_t stops64(const byte* p)
    {
        return marks64_words(p, [](std::uint64_t x) {
            return word_bytes_below(x ^ (0x02 * word_ones), 0x21) | word_bytes_equal(x, '\\');
        });
    }

    static std::uint64_t backslashes64(const byte* p)
    {
        return marks64_words(p, [](std::uint64_t x) { return word_bytes_equal(x, '\\'); });
    }

    [[gnu::always_inline]] static const byte* skip_ws(const byte* p)
    {
        while (is_ws(*p))
            ++p;
        return p;
    }
};

#if defined(__SSE2__) || defined(VORN_JSON_NEON)

// The first byte from `p` that `not_ws16` marks, 16 bytes a step.
// `not_ws16` returns a mask with `bits_per_byte` bits a byte, byte i lowest
// at bit i * bits_per_byte.  The count is taken unsigned, so that adding it
// to a pointer needs no sign extension.
template <auto not_ws16, unsigned bits_per_byte>
[[gnu::always_inline]] inline const byte* skip_ws_16(const byte* p)
{
    for (;; p += 16)
        if (const auto m = not_ws16(p))
            return p + static_cast<unsigned>(std::countr_zero(m)) / bits_per_byte;
}

#endif

#if defined(__SSE2__)

// ---- SSE2 -------------------------------------------------------------------

struct sse2_scanner {
    static constexpr const char* name = "sse2";

    // A mask of the bytes that are not whitespace among 16.
    [[gnu::always_inline]] static unsigned not_ws16(const byte* p)
    {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i ws = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(' ')),
                                                     _mm_cmpeq_epi8(x, _mm_set1_epi8('\n'))),
                                        _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\r')),
                                                     _mm_cmpeq_epi8(x, _mm_set1_epi8('\t'))));
        return static_cast<unsigned>(_mm_movemask_epi8(ws)) ^ 0xFFFFu;
    }

    // The string stops among 16 bytes: a quote or a control byte is at
    // most 0x20 after the flip (block_scanner), or a backslash.
    [[gnu::always_inline]] static unsigned stops16(const byte* p)
    {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i blank = _mm_set1_epi8(0x20);
        const __m128i y = _mm_xor_si128(x, _mm_set1_epi8(0x02));
        const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(_mm_max_epu8(y, blank), blank),
                                         _mm_cmpeq_epi8(x, _mm_set1_epi8('\\')));
        return static_cast<unsigned>(_mm_movemask_epi8(hit));
    }

    [[gnu::always_inline]] static unsigned backslashes16(const byte* p)
    {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8('\\'))));
    }

    // The 64 bytes at `p` marked by `mark16`, bit i for p[i].
    template <auto mark16>
    [[gnu::always_inline]] static std::uint64_t marks64(const byte* p)
    {
        return std::uint64_t{mark16(p)} | std::uint64_t{mark16(p + 16)} << 16 |
               std::uint64_t{mark16(p + 32)} << 32 | std::uint64_t{mark16(p + 48)} << 48;
    }

    [[gnu::always_inline]] static std::uint64_t stops64(const byte* p)
    {
        return marks64<stops16>(p);
    }

    [[gnu::always_inline]] static std::uint64_t backslashes64(const byte* p)
    {
        return marks64<backslashes16>(p);
    }

    [[gnu::always_inline]] static const byte* skip_ws(const byte* p)
    {
        return skip_ws_16<not_ws16, 1>(p);
    }
};

using build_scanner = sse2_scanner;

#elif defined(VORN_JSON_NEON)

// ---- NEON -------------------------------------------------------------------

struct neon_scanner {
    static constexpr const char* name = "neon";

    // Four bits per byte of `hits` (0x00 or 0xFF each), byte i at bits 4i
    // to 4i+3: NEON has no byte mask move, and a narrowing shift is one.
    [[gnu::always_inline]] static std::uint64_t nibble_mask(uint8x16_t hits)
    {
        return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(hits), 4)), 0);
    }

    // Tab, LF and CR look up themselves in the table; the other bytes below
    // 16 look up 0xFF, and bytes of 16 and above look up 0.  A mask of the
    // bytes that are not whitespace among 16.
    [[gnu::always_inline]] static std::uint64_t not_ws16(const byte* p)
    {
        static constexpr byte low[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                         0xFF, '\t', '\n', 0xFF, 0xFF, '\r', 0xFF, 0xFF};
        const uint8x16_t x = vld1q_u8(p);
        const uint8x16_t ws = vorrq_u8(vceqq_u8(vqtbl1q_u8(vld1q_u8(low), x), x),
                                       vceqq_u8(x, vdupq_n_u8(' ')));
        return nibble_mask(vmvnq_u8(ws));
    }

    // The string stops among 16 bytes, 0xFF each.
    [[gnu::always_inline]] static uint8x16_t stops16(const byte* p)
    {
        const uint8x16_t x = vld1q_u8(p);
        return vorrq_u8(vorrq_u8(vceqq_u8(x, vdupq_n_u8('"')), vceqq_u8(x, vdupq_n_u8('\\'))),
                        vcltq_u8(x, vdupq_n_u8(0x20)));
    }

    [[gnu::always_inline]] static uint8x16_t backslashes16(const byte* p)
    {
        return vceqq_u8(vld1q_u8(p), vdupq_n_u8('\\'));
    }

    // The 64 bytes at `p` marked by `mark16` (0xFF a byte), bit i for
    // p[i]: each byte keeps its own bit of a byte, and three pairwise
    // additions gather the 64 bytes into 8.
    template <auto mark16>
    [[gnu::always_inline]] static std::uint64_t marks64(const byte* p)
    {
        static constexpr byte weights[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                             1, 2, 4, 8, 16, 32, 64, 128};
        const uint8x16_t w = vld1q_u8(weights);
        const uint8x16_t a = vpaddq_u8(vandq_u8(mark16(p), w), vandq_u8(mark16(p + 16), w));
        const uint8x16_t b = vpaddq_u8(vandq_u8(mark16(p + 32), w), vandq_u8(mark16(p + 48), w));
        const uint8x16_t ab = vpaddq_u8(a, b);
        return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(ab, ab)), 0);
    }

    [[gnu::always_inline]] static std::uint64_t stops64(const byte* p)
    {
        return marks64<stops16>(p);
    }

    [[gnu::always_inline]] static std::uint64_t backslashes64(const byte* p)
    {
        return marks64<backslashes16>(p);
    }

    [[gnu::always_inline]] static const byte* skip_ws(const byte* p)
    {
        return skip_ws_16<not_ws16, 4>(p);
    }
};

using build_scanner = neon_scanner;

#else

using build_scanner = portable_scanner;

#endif

static_assert(block_scanner<build_scanner>);
static_assert(block_scanner<portable_scanner>);

// ---- The walk's whitespace --------------------------------------------------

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

}  // namespace
