// The AVX2 path: the walk scanning whitespace and string bodies 16 and 32
// bytes a step, all of it compiled for AVX2 and BMI (tzcnt), so run only
// where the processor has them.
#if defined(__x86_64__)
#define VORN_JSON_TARGET VORN_JSON_AVX2_TARGET
#endif
#include "json/path_begin.h"

#if defined(__x86_64__)
#include "json/block_loops.h"
#include "json/path_entry.h"

namespace {

struct avx2_tests {
    // A byte is whitespace when the table entry at its low nibble is the
    // byte itself: the four whitespace bytes have four different low nibbles,
    // every other entry differs from all bytes with its low nibble, and
    // bytes of 0x80 and above look up 0.  Returns a mask of the others.
    [[gnu::always_inline]] static unsigned not_ws16(const byte* p)
    {
        const __m128i table = _mm_setr_epi8(' ', -1, -1, -1, -1, -1, -1, -1, -1, '\t', '\n', -1,
                                            -1, '\r', -1, -1);
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_shuffle_epi8(table, x), x))) ^
               0xFFFFu;
    }

    [[gnu::always_inline]] static unsigned not_ws32(const byte* p)
    {
        const __m256i table = _mm256_setr_epi8(
            ' ', -1, -1, -1, -1, -1, -1, -1, -1, '\t', '\n', -1, -1, '\r', -1, -1,
            ' ', -1, -1, -1, -1, -1, -1, -1, -1, '\t', '\n', -1, -1, '\r', -1, -1);
        __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        return ~static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, x), x)));
    }

    // A mask of the quotes, backslashes and bytes below 0x20.
    [[gnu::always_inline]] static unsigned stops16(const byte* p)
    {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i ctl_max = _mm_set1_epi8(0x1F);
        __m128i hit = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('"')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\\'))),
            _mm_cmpeq_epi8(_mm_max_epu8(x, ctl_max), ctl_max));
        return static_cast<unsigned>(_mm_movemask_epi8(hit));
    }

    [[gnu::always_inline]] static unsigned stops32(const byte* p)
    {
        __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i ctl_max = _mm256_set1_epi8(0x1F);
        __m256i hit = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8('"')),
                                                      _mm256_cmpeq_epi8(x, _mm256_set1_epi8('\\'))),
                                      _mm256_cmpeq_epi8(_mm256_max_epu8(x, ctl_max), ctl_max));
        return static_cast<unsigned>(_mm256_movemask_epi8(hit));
    }
};

using avx2_scanner = scanner_16_32<avx2_tests::not_ws16, avx2_tests::not_ws32, avx2_tests::stops16,
                                   avx2_tests::stops32>;

}  // namespace

extern const json_path_entries json_avx2_path = path_entries<avx2_scanner>();
#endif

#include "json/path_end.h"
