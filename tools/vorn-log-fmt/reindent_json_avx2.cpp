// The AVX2 path of the re-indentation walk: 32-byte block scans, and the
// whole walk compiled for AVX2, so run only where the processor has it.
// Only what is declared inside the target region below is built for AVX2;
// the standard headers come before it, so no shared inline function gets
// AVX2 code that another unit might link to.
#include "reindent_json_paths.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi")
#endif

#include "json_walk.h"

namespace {

// Most runs of whitespace and most string bodies end within 16 bytes, so
// each scan looks at 16 bytes first, then 32 at a time, then 16 again
// before the last bytes, which it takes one at a time.
struct avx2_scan {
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

    // The first byte in [p, end) that `find` marks, looking at whole
    // blocks only: sets `found`, or leaves fewer than 16 bytes unseen.
    template <unsigned (*find16)(const byte*), unsigned (*find32)(const byte*)>
    [[gnu::always_inline]] static const byte* blocks(const byte* p, const byte* end, bool& found)
    {
        found = false;
        if (end - p < 16)
            return p;
        found = true;
        if (unsigned m = find16(p))
            return p + __builtin_ctz(m);
        p += 16;
        for (; end - p >= 32; p += 32)
            if (unsigned m = find32(p))
                return p + __builtin_ctz(m);
        if (end - p >= 16) {
            if (unsigned m = find16(p))
                return p + __builtin_ctz(m);
            p += 16;
        }
        found = false;
        return p;
    }

    [[gnu::always_inline]] static const byte* skip_ws(const byte* p, const byte* end)
    {
        bool found;
        p = blocks<not_ws16, not_ws32>(p, end, found);
        return found ? p : skip_ws_bytes(p, end);
    }

    [[gnu::always_inline]] static const byte* string_stop(const byte* p, const byte* end)
    {
        bool found;
        p = blocks<stops16, stops32>(p, end, found);
        return found ? p : string_stop_bytes(p, end);
    }
};

}  // namespace

json_result reindent_json_to_avx2(json_out& out, std::string_view src,
                                  std::string_view prefix, std::string_view indent)
{
    return reindent_path_to<avx2_scan>(out, src, prefix, indent);
}

bool json_valid_avx2(std::string_view src)
{
    return json_path_valid<avx2_scan>(src);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
