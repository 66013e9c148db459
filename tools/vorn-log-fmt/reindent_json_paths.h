// The instruction-set paths of the re-indentation kernel.  Each path is the
// same walk compiled around its own block scans; the kernel picks the widest
// one the processor has on its first call.  Tests and benchmarks name a path
// to run it on any machine that can execute it.
#pragma once

#include <string_view>
#include <vector>

#include "reindent_json.h"

// The paths this build has that this processor can run, narrowest first:
// "portable" (byte at a time, every processor), then "sse2" on x86-64 and
// "avx2" and "avx512" where the processor has them, or "neon" on little-endian aarch64.
std::vector<std::string_view> reindent_json_paths();

// The name of the path in use.
const char* reindent_json_path();

// Makes every later call use the path `name`; false, with nothing changed,
// when it is not one of reindent_json_paths().  Not for use while another
// thread is inside the kernel.
bool reindent_json_force_path(std::string_view name);

#if defined(__x86_64__)
// The entries of the AVX2 and AVX-512 paths, for the dispatcher: run them
// only where the processor has what each is built for.  The AVX-512 path
// hands text that is mostly digits or long strings to the AVX2 path.
json_result reindent_json_to_avx2(json_out& out, std::string_view src,
                                  std::string_view prefix, std::string_view indent);
bool json_valid_avx2(std::string_view src);
json_result reindent_json_to_avx512(json_out& out, std::string_view src,
                                    std::string_view prefix, std::string_view indent);
bool json_valid_avx512(std::string_view src);
#endif
