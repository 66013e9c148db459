// What each instruction-set path unit of the kernel exports, for the
// dispatcher (dispatch.cpp) alone: the path's two entries, and for a path
// that can judge a text faster than it walks it, its count of a sample.
// Tests and benchmarks never call these; they name a path through
// reindent_json_paths.h and the dispatcher runs it.
#pragma once

#include <cstddef>
#include <string_view>

#include "reindent_json.h"

// The instructions each x86-64 path unit is compiled for, as its target
// string: the unit's target region (VORN_JSON_TARGET) and the dispatcher's
// check that the processor has them are both made from these, so the two
// cannot drift.  The list units need PCLMUL (a carry-less multiply) and
// POPCNT beside BMI (tzcnt).
#define VORN_JSON_AVX2_TARGET "avx2,bmi"
#define VORN_JSON_AVX2_LIST_TARGET "avx2,bmi,pclmul,popcnt"
#define VORN_JSON_AVX512_TARGET "avx512f,avx512bw,avx512vbmi2,bmi,pclmul,popcnt"

#if defined(__aarch64__) && defined(__ARM_NEON) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define VORN_JSON_NEON 1
#endif

// Counts over the first bytes of a text, from which the dispatcher judges
// whether another path takes it faster.
struct text_sample {
    std::size_t digits;  // '0' to '9'
    std::size_t marks;   // quotes and structural bytes
    std::size_t backslashes;
};

struct json_path_entries {
    json_result (*reindent_to)(json_out& out, std::string_view src, std::string_view prefix,
                               std::string_view indent);
    bool (*valid)(std::string_view src);
    // Null, or the counts over the first `n` bytes at `p` (all readable, a
    // multiple of 64).
    text_sample (*sample)(const char* p, std::size_t n);
};
