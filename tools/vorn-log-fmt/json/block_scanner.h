// The block scanner of this build: where a run of whitespace ends, found 16
// bytes a step, and the bytes that stop a string body, marked 64 bytes at
// once, with the processor's vector compares.  The text's padding
// (padded_input.h) makes every 64 bytes from a byte of the text readable,
// and its NUL ends every run, so no step tests the end.
// One scanner per build, chosen here when it is compiled: SSE2 on x86-64
// (every x86-64 processor has it), NEON on little-endian aarch64, the
// byte-at-a-time scan elsewhere; no processor check at run time
// (docs/design.md, "One scanning walk per build").
#pragma once

#include "json/scalar_scans.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__aarch64__) && defined(__ARM_NEON) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define VORN_JSON_NEON 1
#include <arm_neon.h>
#endif

namespace {  // NOLINT(cert-dcl59-cpp)

#if defined(__SSE2__) || defined(VORN_JSON_NEON)

// The index of the lowest set bit of a mask that is not 0, as an unsigned
// count, so that adding it to a pointer needs no sign extension.
template <class M>
[[gnu::always_inline]] inline std::size_t first_mark(M m)
{
    return static_cast<unsigned>(std::countr_zero(m));
}

// The first byte from `p` that `mark16` marks, 16 bytes a step.  `mark16`
// returns a mask with `bits_per_byte` bits per byte, byte i lowest at bit
// i * bits_per_byte.
template <auto mark16, unsigned bits_per_byte>
[[gnu::noinline]] const byte* first_marked_loop(const byte* p)
{
    for (;; p += 16)
        if (const auto m = mark16(p))
            return p + first_mark(m) / bits_per_byte;
}

// The same, with the first 32 bytes in line and the rest in a loop apart.
template <auto mark16, unsigned bits_per_byte>
[[gnu::always_inline]] inline const byte* first_marked_16(const byte* p)
{
    if (const auto m = mark16(p)) [[likely]]
        return p + first_mark(m) / bits_per_byte;
    if (const auto m = mark16(p + 16))
        return p + 16 + first_mark(m) / bits_per_byte;
    return first_marked_loop<mark16, bits_per_byte>(p + 32);
}

// The scanner made of a path's two tests: a 16-byte mask of the bytes that
// are not whitespace, and a 64-byte mask of the bytes that stop a string
// body.
template <auto not_ws16, auto stops64_of, auto backslashes64_of, unsigned bits>
struct vector_scanner {
    [[gnu::always_inline]] static std::uint64_t stops64(const byte* p) { return stops64_of(p); }
    [[gnu::always_inline]] static std::uint64_t backslashes64(const byte* p)
    {
        return backslashes64_of(p);
    }
    [[gnu::always_inline]] static const byte* skip_ws(const byte* p)
    {
        return first_marked_16<not_ws16, bits>(p);
    }
};

#endif

#if defined(__SSE2__)

struct sse2_tests {
    // A mask of the bytes that are not whitespace.
    [[gnu::always_inline]] static unsigned not_ws16(const byte* p)
    {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i ws = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(' ')),
                                                     _mm_cmpeq_epi8(x, _mm_set1_epi8('\n'))),
                                        _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\r')),
                                                     _mm_cmpeq_epi8(x, _mm_set1_epi8('\t'))));
        return static_cast<unsigned>(_mm_movemask_epi8(ws)) ^ 0xFFFFu;
    }

    // A mask of the quotes, backslashes and bytes below 0x20 among 16 bytes.
    // A quote (0x22) with its bit 1 flipped is 0x20, and a byte below 0x20
    // stays below it, so one unsigned compare finds both.
    [[gnu::always_inline]] static std::uint64_t stops16(const byte* p)
    {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i blank = _mm_set1_epi8(0x20);
        const __m128i y = _mm_xor_si128(x, _mm_set1_epi8(0x02));
        const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(_mm_max_epu8(y, blank), blank),
                                         _mm_cmpeq_epi8(x, _mm_set1_epi8('\\')));
        return static_cast<unsigned>(_mm_movemask_epi8(hit));
    }

    // The same among 64 bytes, bit i for p[i].
    [[gnu::always_inline]] static std::uint64_t stops64(const byte* p)
    {
        return stops16(p) | stops16(p + 16) << 16 | stops16(p + 32) << 32 | stops16(p + 48) << 48;
    }

    [[gnu::always_inline]] static std::uint64_t backslashes16(const byte* p)
    {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8('\\'))));
    }

    [[gnu::always_inline]] static std::uint64_t backslashes64(const byte* p)
    {
        return backslashes16(p) | backslashes16(p + 16) << 16 | backslashes16(p + 32) << 32 |
               backslashes16(p + 48) << 48;
    }
};

struct build_scanner
    : vector_scanner<sse2_tests::not_ws16, sse2_tests::stops64, sse2_tests::backslashes64, 1> {
    static constexpr const char* name = "sse2";
};

#elif defined(VORN_JSON_NEON)

struct neon_tests {
    // Four bits per byte of `hits` (0x00 or 0xFF each), byte i at bits 4i
    // to 4i+3: NEON has no byte mask move, and a narrowing shift is one.
    [[gnu::always_inline]] static std::uint64_t nibble_mask(uint8x16_t hits)
    {
        return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(hits), 4)), 0);
    }

    // Tab, LF and CR look up themselves in the table; the other bytes below
    // 16 look up 0xFF, and bytes of 16 and above look up 0.  A mask of the
    // bytes that are not whitespace.
    [[gnu::always_inline]] static std::uint64_t not_ws16(const byte* p)
    {
        static constexpr byte low[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                         0xFF, '\t', '\n', 0xFF, 0xFF, '\r', 0xFF, 0xFF};
        const uint8x16_t x = vld1q_u8(p);
        const uint8x16_t ws = vorrq_u8(vceqq_u8(vqtbl1q_u8(vld1q_u8(low), x), x),
                                       vceqq_u8(x, vdupq_n_u8(' ')));
        return nibble_mask(vmvnq_u8(ws));
    }

    // The quotes, backslashes and bytes below 0x20 among 16 bytes, 0xFF
    // each.
    [[gnu::always_inline]] static uint8x16_t stops16(const byte* p)
    {
        const uint8x16_t x = vld1q_u8(p);
        return vorrq_u8(vorrq_u8(vceqq_u8(x, vdupq_n_u8('"')), vceqq_u8(x, vdupq_n_u8('\\'))),
                        vcltq_u8(x, vdupq_n_u8(0x20)));
    }

    // Four 16-byte marks (0xFF a byte) as 64 bits, bit i for byte i: each
    // byte keeps its own bit of a byte, and three pairwise additions gather
    // the 64 bytes into 8.
    [[gnu::always_inline]] static std::uint64_t bits64(uint8x16_t m0, uint8x16_t m1, uint8x16_t m2,
                                                       uint8x16_t m3)
    {
        static constexpr byte weights[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                             1, 2, 4, 8, 16, 32, 64, 128};
        const uint8x16_t w = vld1q_u8(weights);
        const uint8x16_t a = vpaddq_u8(vandq_u8(m0, w), vandq_u8(m1, w));
        const uint8x16_t b = vpaddq_u8(vandq_u8(m2, w), vandq_u8(m3, w));
        const uint8x16_t ab = vpaddq_u8(a, b);
        return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(ab, ab)), 0);
    }

    [[gnu::always_inline]] static std::uint64_t stops64(const byte* p)
    {
        return bits64(stops16(p), stops16(p + 16), stops16(p + 32), stops16(p + 48));
    }

    [[gnu::always_inline]] static uint8x16_t backslashes16(const byte* p)
    {
        return vceqq_u8(vld1q_u8(p), vdupq_n_u8('\\'));
    }

    [[gnu::always_inline]] static std::uint64_t backslashes64(const byte* p)
    {
        return bits64(backslashes16(p), backslashes16(p + 16), backslashes16(p + 32),
                      backslashes16(p + 48));
    }
};

struct build_scanner
    : vector_scanner<neon_tests::not_ws16, neon_tests::stops64, neon_tests::backslashes64, 4> {
    static constexpr const char* name = "neon";
};

#else

struct build_scanner {
    static constexpr const char* name = "portable";
    [[gnu::always_inline]] static const byte* skip_ws(const byte* p) { return skip_ws_bytes(p); }
    [[gnu::always_inline]] static std::uint64_t stops64(const byte* p) { return stops64_words(p); }
    [[gnu::always_inline]] static std::uint64_t backslashes64(const byte* p)
    {
        return backslashes64_words(p);
    }
};

#endif

static_assert(block_scanner<build_scanner>);

}  // namespace
