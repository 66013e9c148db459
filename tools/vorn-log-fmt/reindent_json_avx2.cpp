// The AVX2 path of the re-indentation walk: 32-byte classification, a
// carry-less multiply for the insides of strings, and the whole walk
// compiled for AVX2, BMI, PCLMUL and POPCNT, so run only where the processor
// has them.
// Only what is declared inside the target region below is built for AVX2;
// the standard headers come before it, so no shared inline function gets
// AVX2 code that another unit might link to.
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
#pragma clang attribute push(__attribute__((target("avx2,bmi,pclmul,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,pclmul,popcnt")
#endif

#include "json_walk.h"

namespace {

struct avx2_scan {
    // A byte is whitespace when the table entry at its low nibble is the
    // byte itself: the four whitespace bytes have four different low nibbles,
    // every other entry differs from all bytes with its low nibble, and
    // bytes of 0x80 and above look up 0.  '[' and ']' differ from '{' and
    // '}' only in bit 5.
    [[gnu::always_inline]] static void classify32(const byte* p, unsigned shift, block_masks& m)
    {
        const __m256i ws_table = _mm256_setr_epi8(
            ' ', -1, -1, -1, -1, -1, -1, -1, -1, '\t', '\n', -1, -1, '\r', -1, -1,
            ' ', -1, -1, -1, -1, -1, -1, -1, -1, '\t', '\n', -1, -1, '\r', -1, -1);
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i folded = _mm256_or_si256(x, _mm256_set1_epi8(0x20));
        const __m256i op = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpeq_epi8(folded, _mm256_set1_epi8('{')),
                            _mm256_cmpeq_epi8(folded, _mm256_set1_epi8('}'))),
            _mm256_or_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8(':')),
                            _mm256_cmpeq_epi8(x, _mm256_set1_epi8(','))));
        const __m256i ctl_max = _mm256_set1_epi8(0x1F);
        auto bits = [&](__m256i v) {
            return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(v)))
                   << shift;
        };
        m.ws |= bits(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(ws_table, x), x));
        m.op |= bits(op);
        m.quote |= bits(_mm256_cmpeq_epi8(x, _mm256_set1_epi8('"')));
        m.bslash |= bits(_mm256_cmpeq_epi8(x, _mm256_set1_epi8('\\')));
        m.ctl |= bits(_mm256_cmpeq_epi8(_mm256_max_epu8(x, ctl_max), ctl_max));  // x <= 0x1F
    }

    [[gnu::always_inline]] static block_masks classify(const byte* p)
    {
        block_masks m{};
        classify32(p, 0, m);
        classify32(p + 32, 32, m);
        return m;
    }

    // A carry-less multiply by all ones.
    [[gnu::always_inline]] static std::uint64_t prefix_xor(std::uint64_t x)
    {
        const __m128i v = _mm_set_epi64x(0, static_cast<long long>(x));
        return static_cast<std::uint64_t>(
            _mm_cvtsi128_si64(_mm_clmulepi64_si128(v, _mm_set1_epi8(-1), 0)));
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
