// Closes an instruction-set path unit opened by json/path_begin.h: the end
// of its target region, if it has one.
#pragma once

#if defined(VORN_JSON_TARGET)
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
