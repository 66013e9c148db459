// The SSE2 path: the walk scanning whitespace and string bodies 16 bytes a
// step, for every x86-64 processor.
#include "json/path_begin.h"

#if defined(__SSE2__)
#include "json/block_loops.h"
#include "json/path_entry.h"

namespace {

struct sse2_tests {
    // A mask of the bytes that are not whitespace.
    [[gnu::always_inline]] static unsigned not_ws16(const byte* p)
    {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i ws = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\n'))),
            _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\t'))));
        return static_cast<unsigned>(_mm_movemask_epi8(ws)) ^ 0xFFFFu;
    }

    // A mask of the quotes, backslashes and bytes below 0x20.
    [[gnu::always_inline]] static unsigned stops16(const byte* p)
    {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i ctl_max = _mm_set1_epi8(0x1F);
        const __m128i hit = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('"')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\\'))),
            _mm_cmpeq_epi8(_mm_max_epu8(x, ctl_max), ctl_max));  // x <= 0x1F
        return static_cast<unsigned>(_mm_movemask_epi8(hit));
    }
};

using sse2_scanner = scanner_16<sse2_tests::not_ws16, sse2_tests::stops16, 1>;

}  // namespace

extern const json_path_entries json_sse2_path = path_entries<sse2_scanner>();
#endif

#include "json/path_end.h"
