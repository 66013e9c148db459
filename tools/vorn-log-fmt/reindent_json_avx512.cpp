// The AVX-512 path of the re-indentation walk, over the first stage's list
// of tokens (text that is mostly digits or long strings goes to the AVX2
// path): each 64-byte block classified by compares straight into 64-bit
// masks, a carry-less multiply for the insides of strings, token positions
// packed by a compress, and the whole walk compiled for AVX-512 (F, BW and
// VBMI2), BMI, PCLMUL and POPCNT, so run only where the processor has them.
// Only what is declared inside the target region below is built for these;
// the standard headers come before it, so no shared inline function gets
// their code that another unit might link to.
#include "reindent_json_paths.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512vbmi2,bmi,pclmul,popcnt"))), \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vbmi2,bmi,pclmul,popcnt")
#endif

#include "json_walk.h"

namespace {

struct avx512_scan {
    [[gnu::always_inline]] static block_masks classify(const byte* p)
    {
        return classify(_mm512_loadu_si512(p));
    }

    // Bytes past the n at p are loaded as spaces, and not read.
    [[gnu::always_inline]] static block_masks classify_last(const byte* p, std::size_t n)
    {
        return classify(_mm512_mask_loadu_epi8(_mm512_set1_epi8(' '), (std::uint64_t{1} << n) - 1, p));
    }

    // A byte is whitespace when the table entry at its low nibble is the
    // byte itself (the four whitespace bytes have four different low
    // nibbles, and bytes of 0x80 and above look up 0).  '[' and ']' differ
    // from '{' and '}' only in bit 5.
    [[gnu::always_inline]] static block_masks classify(__m512i x)
    {
        static constexpr byte lanes[64] = {
            ' ', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, '\t', '\n', 0xFF, 0xFF, '\r', 0xFF, 0xFF,
            ' ', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, '\t', '\n', 0xFF, 0xFF, '\r', 0xFF, 0xFF,
            ' ', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, '\t', '\n', 0xFF, 0xFF, '\r', 0xFF, 0xFF,
            ' ', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, '\t', '\n', 0xFF, 0xFF, '\r', 0xFF, 0xFF};
        const __m512i ws_table = _mm512_loadu_si512(lanes);  // the same table in each lane
        const __m512i folded = _mm512_or_si512(x, _mm512_set1_epi8(0x20));
        block_masks m;
        m.ws = _mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(ws_table, x), x);
        m.op = _mm512_cmpeq_epi8_mask(folded, _mm512_set1_epi8('{')) |
               _mm512_cmpeq_epi8_mask(folded, _mm512_set1_epi8('}')) |
               _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(':')) |
               _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(','));
        m.quote = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('"'));
        m.bslash = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('\\'));
        m.ctl = _mm512_cmplt_epu8_mask(x, _mm512_set1_epi8(0x20));
        return m;
    }

    [[gnu::always_inline]] static std::uint64_t string_stops(const byte* p)
    {
        // A byte below 0x20 or a quote (0x22) is below 0x21 once bit 1 is
        // flipped, and nothing else is.
        const __m512i x = _mm512_loadu_si512(p);
        return _mm512_cmplt_epu8_mask(_mm512_xor_si512(x, _mm512_set1_epi8(2)), _mm512_set1_epi8(0x21)) |
               _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('\\'));
    }

    // The set bits' positions packed into the first bytes of a vector, then
    // widened to offsets sixteen at a time: 32 entries are written whatever
    // the count, so blocks of up to 32 tokens take no branch.
    [[gnu::always_inline]] static std::uint32_t* flatten(std::uint64_t bits, std::uint32_t off,
                                                         std::uint32_t* o)
    {
        static constexpr byte iota[64] = {
            0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
            22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
            44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};
        const __m512i packed = _mm512_maskz_compress_epi8(bits, _mm512_loadu_si512(iota));
        const __m512i base = _mm512_set1_epi32(static_cast<int>(off));
        auto put = [&](__m128i sixteen, std::uint32_t* at) {
            _mm512_storeu_si512(at, _mm512_add_epi32(_mm512_maskz_cvtepu8_epi32(0xFFFF, sixteen), base));
        };
        const auto n = static_cast<unsigned>(std::popcount(bits));
        put(_mm512_maskz_extracti32x4_epi32(0xF, packed, 0), o);
        put(_mm512_maskz_extracti32x4_epi32(0xF, packed, 1), o + 16);
        if (n > 32) [[unlikely]] {
            put(_mm512_maskz_extracti32x4_epi32(0xF, packed, 2), o + 32);
            put(_mm512_maskz_extracti32x4_epi32(0xF, packed, 3), o + 48);
        }
        return o + n;
    }

    // A carry-less multiply by all ones.
    [[gnu::always_inline]] static std::uint64_t prefix_xor(std::uint64_t x)
    {
        const __m128i v = _mm_set_epi64x(0, static_cast<long long>(x));
        return static_cast<std::uint64_t>(
            _mm_cvtsi128_si64(_mm_clmulepi64_si128(v, _mm_set1_epi8(-1), 0)));
    }
};

// Whether the AVX2 path's scanning walk takes the text faster than the
// list, judged from its first 4 KiB (shorter text keeps the list).  Two
// kinds of text lose with the list, as it adds a pass over every byte:
// text that is mostly digits (arrays of numbers: nearly every byte is a
// token anyway) and text with few tokens (long strings, which the scan
// crosses 32 bytes a step).  Measured in one process against the scanning
// walk: the list made canada.json, mesh.json and numbers.json 7-17 %
// slower (78-87 % digits), gsoc-2018.json and the long-string payloads
// about 12 % slower (192 and 11 quotes and structural bytes), and the other
// standard files 20-69 % faster (at most 25 % digits, at least 442 quotes
// and structural bytes); marine_ik.json (73 % digits) is about even.
bool scans_faster(std::string_view src)
{
    constexpr std::size_t sample = 4096;
    if (src.size() < sample)
        return false;
    std::size_t digits = 0;
    std::size_t marks = 0;  // quotes and structural bytes
    for (std::size_t i = 0; i < sample; i += 64) {
        const __m512i x = _mm512_loadu_si512(src.data() + i);
        const block_masks m = avx512_scan::classify(x);
        marks += static_cast<std::size_t>(std::popcount(m.op | m.quote));
        digits += static_cast<std::size_t>(std::popcount(
            _mm512_cmplt_epu8_mask(_mm512_sub_epi8(x, _mm512_set1_epi8('0')), _mm512_set1_epi8(10))));
    }
    return digits * 5 > sample * 3 || marks < sample / 16;
}

}  // namespace

json_result reindent_json_to_avx512(json_out& out, std::string_view src,
                                    std::string_view prefix, std::string_view indent)
{
    if (scans_faster(src))
        return reindent_json_to_avx2(out, src, prefix, indent);
    return reindent_path_to<avx512_scan>(out, src, prefix, indent);
}

bool json_valid_avx512(std::string_view src)
{
    if (scans_faster(src))
        return json_valid_avx2(src);
    return json_path_valid<avx512_scan>(src);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
