// The carry-less multiply that the x86-64 list paths' first stage takes
// prefix sums of quote masks with; included by units whose target has PCLMUL.
#pragma once

#if !defined(VORN_JSON_PATH_UNIT)
#error "the kernel's headers belong to path units: include json/path_begin.h first"
#endif

namespace {  // NOLINT(cert-dcl59-cpp)

// Bit i set when an odd number of bits 0..i of x are: a carry-less multiply
// by all ones.
[[gnu::always_inline]] inline std::uint64_t clmul_prefix_xor(std::uint64_t x)
{
    const __m128i v = _mm_set_epi64x(0, static_cast<long long>(x));
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_clmulepi64_si128(v, _mm_set1_epi8(-1), 0)));
}

}  // namespace
