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

struct avx2_scan {
    // A byte is whitespace when the table entry at its low nibble is the
    // byte itself: the four whitespace bytes have four different low nibbles,
    // every other entry differs from all bytes with its low nibble, and
    // bytes of 0x80 and above look up 0.
    [[gnu::always_inline]] static const byte* skip_ws(const byte* p, const byte* end)
    {
        const __m256i table = _mm256_setr_epi8(
            ' ', -1, -1, -1, -1, -1, -1, -1, -1, '\t', '\n', -1, -1, '\r', -1, -1,
            ' ', -1, -1, -1, -1, -1, -1, -1, -1, '\t', '\n', -1, -1, '\r', -1, -1);
        while (end - p >= 32) {
            __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            __m256i ws = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, x), x);
            auto other = ~static_cast<unsigned>(_mm256_movemask_epi8(ws));
            if (other)
                return p + __builtin_ctz(other);
            p += 32;
        }
        return skip_ws_bytes(p, end);
    }

    [[gnu::always_inline]] static const byte* string_stop(const byte* p, const byte* end)
    {
        const __m256i quote = _mm256_set1_epi8('"');
        const __m256i bslash = _mm256_set1_epi8('\\');
        const __m256i ctl_max = _mm256_set1_epi8(0x1F);
        while (end - p >= 32) {
            __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            __m256i hit = _mm256_or_si256(
                _mm256_or_si256(_mm256_cmpeq_epi8(x, quote), _mm256_cmpeq_epi8(x, bslash)),
                _mm256_cmpeq_epi8(_mm256_max_epu8(x, ctl_max), ctl_max));  // x <= 0x1F
            if (auto mask = static_cast<unsigned>(_mm256_movemask_epi8(hit)))
                return p + __builtin_ctz(mask);
            p += 32;
        }
        return string_stop_bytes(p, end);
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
