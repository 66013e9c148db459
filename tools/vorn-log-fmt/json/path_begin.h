// Opens an instruction-set path unit: every standard and intrinsics header
// the kernel uses, then, when the unit defines VORN_JSON_TARGET (a target
// string such as "avx2,bmi"), the region compiled for those instructions.
// Only what is declared inside the region gets them: a standard header first
// included inside would compile its inline functions (std::countr_zero, say)
// with instructions that the linker may then hand to a unit built for any
// processor.  So the headers are all here, before the region, and the
// kernel's headers refuse to be included outside a path unit.  A path unit
// ends with json/path_end.h.
#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "json/path.h"
#include "reindent_json.h"
#include "reindent_sizes.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif
#if defined(VORN_JSON_NEON)
#include <arm_neon.h>
#endif

#define VORN_JSON_PATH_UNIT 1

// Every x86-64 unit built for a target of its own is built for AVX2 or
// wider; the macros of the target's instructions are not defined inside
// the region, so this one stands for them.
#if defined(VORN_JSON_TARGET) && defined(__x86_64__)
#define VORN_JSON_X86_AVX2 1
#endif

#if defined(VORN_JSON_TARGET)
#define VORN_JSON_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define VORN_JSON_TARGET_PUSH(t) \
    VORN_JSON_PRAGMA(clang attribute push(__attribute__((target(t))), apply_to = function))
VORN_JSON_TARGET_PUSH(VORN_JSON_TARGET)
#else
#define VORN_JSON_TARGET_PUSH(t) VORN_JSON_PRAGMA(GCC target(t))
#pragma GCC push_options
VORN_JSON_TARGET_PUSH(VORN_JSON_TARGET)
#endif
#endif
