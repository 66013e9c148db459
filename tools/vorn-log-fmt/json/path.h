// What each instruction-set path unit of the kernel exports, for the
// dispatcher (dispatch.cpp) alone: the path's two entries, and for a path
// that can judge a text faster than it walks it, its count of a sample.
// Tests and benchmarks never call these; they name a path through
// reindent_json_paths.h and the dispatcher runs it.
#pragma once

#include <cstddef>
#include <string_view>

#include "reindent_json.h"

#if defined(__aarch64__) && defined(__ARM_NEON) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define VORN_JSON_NEON 1
#endif

// Counts over the first bytes of a text, from which the dispatcher judges
// whether another path takes it faster.
struct text_sample {
    std::size_t digits;  // '0' to '9'
    std::size_t marks;   // quotes and structural bytes
};

struct json_path_entries {
    json_result (*reindent_to)(json_out& out, std::string_view src, std::string_view prefix,
                               std::string_view indent);
    bool (*valid)(std::string_view src);
    // Null, or the counts over the first `n` bytes at `p` (all readable, a
    // multiple of 64).
    text_sample (*sample)(const char* p, std::size_t n);
};
