// JSON re-indentation: checks that a byte string is exactly one JSON text and
// lays it out one member or element per line, keeping every token's bytes.
// Each entry runs the one walk (json/grammar.h), scanning whitespace and
// string bodies with the build's block scanner (json/block_scanner.h); the
// results are the same with every scanner.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "json/output_window.h"
#include "json/padded_input.h"

// Validates `src` as one JSON text (RFC 8259 grammar; whitespace is space,
// tab, CR and LF only; strings are not checked for UTF-8) and appends its
// re-indented form to `dst`: a line break (LF, `prefix`, `indent` once per
// open container) after each opener of a non-empty container, after each
// member separator and before each closer of a non-empty container; ": "
// after keys; empty containers as "{}" and "[]"; whitespace after the value
// copied as it stands.  Strings, numbers and literals keep their exact bytes.
// Binary-safe: `src` may hold NUL and any byte.  Nesting is limited only by
// the input's length (the walk keeps an explicit stack, no recursion).
// Returns false, with `dst` cut back to its length on entry, when `src` is
// not valid.  Never prints or aborts.  The one exception it lets through is
// std::bad_alloc, when `dst` or the container stack cannot grow; what `dst`
// then holds is unspecified.  Works on a padded copy of `src`, and grows
// `dst` as it goes; for tests, fuzz targets and benchmarks (the line filter
// has its own destination, reindent_payload.h).
bool reindent_json(std::string& dst, std::string_view src, std::string_view prefix,
                   std::string_view indent);

// The check of reindent_json alone, without output: true when `src` is one
// valid JSON text.  One scan of `src`, whatever its nesting.
bool json_valid(padded_view src);
// The same, on a padded copy of `src`.
bool json_valid(std::string_view src);

// The walk of reindent_json with its output handed to the window `out`
// (json/output_window.h).  Returns ok when `src` is valid and all its output
// has been written to the window, at least json_out_margin bytes of which
// are left past `pos`; invalid when it is not valid (part of the output may
// already have gone to the window); and stopped when the window's refill
// returned false.
json_result reindent_json_to(json_out& out, padded_view src, std::string_view prefix,
                             std::string_view indent);

// The first size to give a text's output of `n` bytes.  Compact input
// grows by its indentation: log payloads of a few hundred bytes by about
// 30 %, nested ones more; half as much again covers them without a second
// allocation, and input that is already indented shrinks (docs/design.md,
// "The first guess of a payload's output").  The margin is the room the walk
// leaves past its output.
constexpr std::size_t reindent_first_guess(std::size_t n)
{
    return n + n / 2 + json_out_margin;
}

// The name of the block scanner this build's walk is compiled with:
// "sse2" on x86-64, "neon" on little-endian aarch64, "portable" elsewhere.
// For the tests and benchmarks, which report what they ran.
const char* reindent_json_scanner();
