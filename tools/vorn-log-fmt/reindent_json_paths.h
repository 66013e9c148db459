// The instruction-set paths of the re-indentation kernel, by name, for tests
// and benchmarks.  Each path is the same walk compiled around its own block
// scans; on its first call the kernel picks the widest one the processor
// has, and hands some texts to another path (json/dispatch.cpp).  Naming a
// path runs that path's code and no other, on any machine that can execute
// it.
#pragma once

#include <string_view>
#include <vector>

// Every path this build has, narrowest first: "portable" (byte at a time,
// every processor), then on x86-64 "sse2", "avx2" (both scanning) and the
// first stage's token list on AVX2, "avx2_list", and on AVX-512, "avx512";
// or "neon" on little-endian aarch64.
std::vector<std::string_view> reindent_json_built_paths();

// Whether this processor has every instruction that `target` names, a
// path unit's target string such as "avx2,bmi" (json/path.h): the check
// that decides which paths run.  A name the dispatcher does not know counts
// as missing; an empty target is had everywhere.
bool reindent_json_processor_has(std::string_view target);

// The paths of reindent_json_built_paths() that this processor can run.
std::vector<std::string_view> reindent_json_paths();

// Makes every later call run the path `name` and only it, with no hand-over;
// false, with nothing changed, when it is not one of reindent_json_paths().
// Not for use while another thread is inside the kernel.
bool reindent_json_force_path(std::string_view name);

// Routes every later call as a processor whose widest path is `name` would
// be routed: that path, with its hand-overs.  So a test or a benchmark runs,
// on a wider processor, exactly what a narrower one runs.  False, with
// nothing changed, when `name` is not one of reindent_json_paths().  Not
// for use while another thread is inside the kernel.
bool reindent_json_route_like(std::string_view name);

// Undoes reindent_json_force_path and reindent_json_route_like: the path is
// the processor's again, with its hand-overs.
void reindent_json_route_by_processor();

// The name of the path that ran the last call into the kernel (nullptr
// before the first).
const char* reindent_json_last_path();
