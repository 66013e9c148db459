// The AVX2 list path: the walk over the first stage's list of tokens, for
// processors with AVX2 but not the AVX-512 set of the AVX-512 path.  Each
// 64-byte block is classified as two 32-byte halves by table shuffles, the
// insides of strings found by a carry-less multiply, and token positions
// written from a table, a byte of their bit mask at a time (there is no
// compress instruction); compiled for VORN_JSON_AVX2_LIST_TARGET, so run only where
// the processor has it.  Its sample count lets the dispatcher hand text the
// list does not suit to the AVX2 scan.
#if defined(__x86_64__)
#define VORN_JSON_TARGET VORN_JSON_AVX2_LIST_TARGET
#endif
#include "json/path_begin.h"

#if defined(__x86_64__)
#include "json/path_entry.h"
#include "json/x86_clmul.h"

namespace {

// For each byte value, the positions of its set bits, lowest first.
struct bit_position_table {
    byte of[256][8];
};

constexpr bit_position_table make_bit_positions()
{
    bit_position_table t{};
    for (int v = 0; v < 256; ++v) {
        int k = 0;
        for (int bit = 0; bit < 8; ++bit)
            if (v >> bit & 1)
                t.of[v][k++] = static_cast<byte>(bit);
    }
    return t;
}

alignas(64) constexpr bit_position_table bit_positions = make_bit_positions();

struct avx2_list_classifier {
    [[gnu::always_inline]] static __m256i load(const byte* p)
    {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }

    [[gnu::always_inline]] static std::uint64_t mask64(__m256i lo, __m256i hi)
    {
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(lo)) |
               std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(hi))} << 32;
    }

    // `v`, hidden from the compiler, which would otherwise build a splat
    // afresh for every block rather than keep it in a register.
    [[gnu::always_inline]] static __m256i opaque(__m256i v)
    {
        __asm__("" : "+x"(v));
        return v;
    }

    [[gnu::always_inline]] static block_masks classify(const byte* p)
    {
        return classify(load(p), load(p + 32));
    }

    // There is no masked byte load: the n bytes are copied into a block of
    // spaces, read only there.
    [[gnu::always_inline]] static block_masks classify_last(const byte* p, std::size_t n)
    {
        alignas(32) byte block[64];
        std::memset(block, ' ', sizeof block);
        std::memcpy(block, p, n);
        return classify(block);
    }

    // Whitespace: the table entry at a byte's low nibble is the byte itself
    // (the four whitespace bytes have four different low nibbles, and bytes
    // of 0x80 and above look up 0).  Structural bytes: the entry at the low
    // nibble equals the byte with bit 5 set, which folds '[' and ']' onto
    // '{' and '}'; the only other bytes it takes are 0x0C and 0x1A, control
    // bytes, taken out again.
    [[gnu::always_inline]] static block_masks classify(__m256i lo, __m256i hi)
    {
        const __m256i ws_table = _mm256_setr_epi8(
            ' ', -1, -1, -1, -1, -1, -1, -1, -1, '\t', '\n', -1, -1, '\r', -1, -1,
            ' ', -1, -1, -1, -1, -1, -1, -1, -1, '\t', '\n', -1, -1, '\r', -1, -1);
        const __m256i op_table = _mm256_setr_epi8(
            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ':', '{', ',', '}', 0, 0,
            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ':', '{', ',', '}', 0, 0);
        const __m256i bit5 = opaque(_mm256_set1_epi8(0x20));
        const __m256i quote = opaque(_mm256_set1_epi8('"'));
        const __m256i bslash = opaque(_mm256_set1_epi8('\\'));
        const __m256i ctl_max = opaque(_mm256_set1_epi8(0x1F));
        auto ws = [&](__m256i x) { return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(ws_table, x), x); };
        auto op = [&](__m256i x) {
            return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(op_table, x), _mm256_or_si256(x, bit5));
        };
        auto ctl = [&](__m256i x) { return _mm256_cmpeq_epi8(_mm256_min_epu8(x, ctl_max), x); };
        block_masks m;
        m.ws = mask64(ws(lo), ws(hi));
        m.ctl = mask64(ctl(lo), ctl(hi));
        m.op = mask64(op(lo), op(hi)) & ~m.ctl;
        m.quote = mask64(_mm256_cmpeq_epi8(lo, quote), _mm256_cmpeq_epi8(hi, quote));
        m.bslash = mask64(_mm256_cmpeq_epi8(lo, bslash), _mm256_cmpeq_epi8(hi, bslash));
        return m;
    }

    // Nonzero, not a mask of them: the contract asks no more.
    [[gnu::always_inline]] static std::uint64_t string_stop_mask(const byte* p)
    {
        // A byte below 0x20 or a quote (0x22) is at most 0x20 once bit 1 is
        // flipped, and nothing else is.
        const __m256i two = _mm256_set1_epi8(2);
        const __m256i bslash = _mm256_set1_epi8('\\');
        const __m256i ctl_or_quote_max = _mm256_set1_epi8(0x20);
        auto stops = [&](__m256i x) {
            const __m256i f = _mm256_xor_si256(x, two);
            return _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(f, ctl_or_quote_max), f),
                                   _mm256_cmpeq_epi8(x, bslash));
        };
        return static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_or_si256(stops(load(p)), stops(load(p + 32)))));
    }

    // The set bits' positions, a byte of the mask at a time: the positions
    // of each byte's bits come from a table, eight entries whatever the
    // count, so no block takes a branch on its count of tokens.  (Writing
    // them by count-trailing-zeros, eight at a time and the next eight only
    // for a block of more, was slower: the second group's branch is as good
    // as random on text of short strings.)
    [[gnu::always_inline]] static std::uint32_t* flatten(std::uint64_t bits, std::uint32_t off,
                                                         std::uint32_t* o)
    {
        static_assert(list_slack >= 8);
        __m256i base = _mm256_set1_epi32(static_cast<int>(off));
        const __m256i eight = opaque(_mm256_set1_epi32(8));
        for (int k = 0; k < 8; ++k) {
            const auto b = static_cast<unsigned>(bits >> (8 * k)) & 0xFF;
            const __m128i at = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bit_positions.of[b]));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o),
                                _mm256_add_epi32(_mm256_cvtepu8_epi32(at), base));
            o += _mm_popcnt_u32(b);
            base = _mm256_add_epi32(base, eight);
        }
        return o;
    }

    [[gnu::always_inline]] static std::uint64_t prefix_xor(std::uint64_t x)
    {
        return clmul_prefix_xor(x);
    }
};

// The digits, quotes and structural bytes, and backslashes of the n bytes
// at p, with the path's own classification.  Counted in byte lanes, each summed before it
// could pass 255: the count is paid for on every text the hand-over judges,
// the ones it hands over too, so it does no more than it must.
[[gnu::always_inline]] inline std::size_t lane_sum(__m256i lanes)
{
    const __m256i sums = _mm256_sad_epu8(lanes, _mm256_setzero_si256());
    return static_cast<std::size_t>(_mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) +
                                    _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3));
}

// In a section of its own, apart from the walk's code, so that a change to
// the count does not move the walk: with the same instructions, the walk
// moved by 32 bytes ran twitterescaped.json 2-3 % slower.
#if defined(__ELF__)
[[gnu::section(".text.vorn_hand_over")]]
#endif
text_sample count_sample(const char* p, std::size_t n)
{
    const byte* b = reinterpret_cast<const byte*>(p);
    // classify's structural table with the quote added at its low nibble
    // (the quote has bit 5 set already): one lookup finds every mark.
    const __m256i mark_table = _mm256_setr_epi8(
        0, 0, '"', 0, 0, 0, 0, 0, 0, 0, ':', '{', ',', '}', 0, 0,
        0, 0, '"', 0, 0, 0, 0, 0, 0, 0, ':', '{', ',', '}', 0, 0);
    const __m256i bit5 = _mm256_set1_epi8(0x20);
    const __m256i ctl_max = _mm256_set1_epi8(0x1F);
    // Less '0' and 0x80, the digits are the ten least signed bytes.
    const __m256i digit_bias = _mm256_set1_epi8(static_cast<char>('0' + 0x80));
    const __m256i past_digits = _mm256_set1_epi8(-128 + 10);
    const __m256i bslash = _mm256_set1_epi8('\\');
    text_sample s{0, 0, 0};
    constexpr std::size_t most = std::size_t{255} * 32;  // bytes a lane counter takes
    for (std::size_t done = 0; done < n;) {
        const std::size_t stop = n - done > most ? done + most : n;
        __m256i marks = _mm256_setzero_si256();
        __m256i digits = _mm256_setzero_si256();
        __m256i backslashes = _mm256_setzero_si256();
        for (; done < stop; done += 32) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + done));
            // Quotes and structural bytes as classify finds them, control
            // bytes aside.  Each hit is -1 in its lane.
            marks = _mm256_sub_epi8(
                marks, _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(mark_table, x),
                                                          _mm256_or_si256(x, bit5)),
                                        _mm256_cmpgt_epi8(x, ctl_max)));
            digits = _mm256_sub_epi8(digits,
                                     _mm256_cmpgt_epi8(past_digits, _mm256_sub_epi8(x, digit_bias)));
            backslashes = _mm256_sub_epi8(backslashes, _mm256_cmpeq_epi8(x, bslash));
        }
        s.marks += lane_sum(marks);
        s.digits += lane_sum(digits);
        s.backslashes += lane_sum(backslashes);
    }
    return s;
}

}  // namespace

extern const json_path_entries json_avx2_list_path = path_entries<avx2_list_classifier>(count_sample);
#endif

#include "json/path_end.h"
