// The AVX-512 path: the walk over the first stage's list of tokens.  Each
// 64-byte block is classified by compares straight into 64-bit masks, the
// insides of strings found by a carry-less multiply, token positions packed
// by a compress; all of it compiled for AVX-512 (F, BW and VBMI2), BMI,
// PCLMUL and POPCNT, so run only where the processor has them.  Its sample
// count lets the dispatcher hand text the list does not suit to another
// path.
#if defined(__x86_64__)
#define VORN_JSON_TARGET VORN_JSON_AVX512_TARGET
#endif
#include "json/path_begin.h"

#if defined(__x86_64__)
#include "json/path_entry.h"
#include "json/x86_clmul.h"

namespace {

struct avx512_classifier {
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
    // nibbles, and bytes of 0x80 and above look up 0).  Likewise a byte is
    // structural when the entry at its low nibble in a second table is the
    // byte with bit 5 set, which makes '[' and ']' into '{' and '}': the
    // four bytes ':', '{', ',' and '}' have four different low nibbles.
    // Two control bytes fold onto them as well (0x1A onto ':', 0x0C onto
    // ','); listed as structural they change nothing, as no state of the
    // grammar takes a control byte and inside a string one is a fault.
    [[gnu::always_inline]] static block_masks classify(__m512i x)
    {
        static constexpr byte lanes[64] = {
            ' ', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, '\t', '\n', 0xFF, 0xFF, '\r', 0xFF, 0xFF,
            ' ', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, '\t', '\n', 0xFF, 0xFF, '\r', 0xFF, 0xFF,
            ' ', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, '\t', '\n', 0xFF, 0xFF, '\r', 0xFF, 0xFF,
            ' ', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, '\t', '\n', 0xFF, 0xFF, '\r', 0xFF, 0xFF};
        static constexpr byte op_lanes[64] = {
            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ':', '{', ',', '}', 0, 0,
            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ':', '{', ',', '}', 0, 0,
            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ':', '{', ',', '}', 0, 0,
            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ':', '{', ',', '}', 0, 0};
        const __m512i ws_table = _mm512_loadu_si512(lanes);  // the same table in each lane
        const __m512i op_table = _mm512_loadu_si512(op_lanes);
        const __m512i folded = _mm512_or_si512(x, _mm512_set1_epi8(0x20));
        block_masks m;
        m.ws = _mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(ws_table, x), x);
        m.op = _mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(op_table, x), folded);
        m.quote = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('"'));
        m.bslash = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('\\'));
        m.ctl = _mm512_cmplt_epu8_mask(x, _mm512_set1_epi8(0x20));
        return m;
    }

    [[gnu::always_inline]] static std::uint64_t string_stop_mask(const byte* p)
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
        static_assert(list_slack >= 32);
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

    [[gnu::always_inline]] static std::uint64_t prefix_xor(std::uint64_t x)
    {
        return clmul_prefix_xor(x);
    }
};

// The digits, quotes and structural bytes, and backslashes of the n bytes
// at p, with the path's own classification.
text_sample count_sample(const char* p, std::size_t n)
{
    text_sample s{0, 0, 0};
    for (std::size_t i = 0; i < n; i += 64) {
        const __m512i x = _mm512_loadu_si512(p + i);
        const block_masks m = avx512_classifier::classify(x);
        s.marks += static_cast<std::size_t>(std::popcount(m.op | m.quote));
        s.backslashes += static_cast<std::size_t>(std::popcount(m.bslash));
        s.digits += static_cast<std::size_t>(std::popcount(
            _mm512_cmplt_epu8_mask(_mm512_sub_epi8(x, _mm512_set1_epi8('0')), _mm512_set1_epi8(10))));
    }
    return s;
}

}  // namespace

extern const json_path_entries json_avx512_path = path_entries<avx512_classifier>(count_sample);
#endif

#include "json/path_end.h"
