// JSON re-indentation: checks that a byte string is exactly one JSON text and
// lays it out one member or element per line, keeping every token's bytes.
// The kernel is one walk over the input, scanning whitespace and string
// bodies with the build's block scanner (json/block_scanner.h); the results
// are the same with every scanner.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "reindent_sizes.h"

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
// then holds is unspecified, and the caller decides (the line
// filter ends the run with status 1).
bool reindent_json(std::string& dst, std::string_view src,
                   std::string_view prefix, std::string_view indent);

// The check of reindent_json alone, without output: true when `src` is one
// valid JSON text.  One scan of `src`, whatever its nesting.
bool json_valid(std::string_view src);

// The output window of the streaming form below (json_out_margin is in
// reindent_sizes.h;
// docs/design.md, "The output window and its 64-byte margin").  The walk writes bytes at `pos` and never past `end`.
// When it needs `need` contiguous bytes and the window has fewer, it calls
// `refill`, which must leave at least `need` bytes between `pos` and `end`
// (by growing a buffer, handing the bytes written so far to their
// destination, or throwing them away) and return true, or return false to
// stop the walk.  `need` is json_out_margin more than the bytes the walk
// keeps next: a member or element that is a string, number or literal
// (with the key and its ": ", and the separator and line break after it
// when more follow), a key before a container, or a bracket or separator
// with the line break beside it (1 + prefix.size() + depth * indent.size()
// bytes), so bytes past `pos` are undefined.
struct json_out {
    char* pos;
    char* end;
    bool (*refill)(json_out& out, std::size_t need);
    void* ctx;
};

enum class json_result { ok, invalid, stopped };

// The walk of reindent_json with its output handed to `out`.  Returns ok when
// `src` is valid and all its output has been written to the window, at
// least json_out_margin bytes of which are left past `pos`; invalid when it
// is not valid (part of the output may already have gone to the window);
// and stopped when `refill` returned false.
json_result reindent_json_to(json_out& out, std::string_view src,
                             std::string_view prefix, std::string_view indent);

// The name of the block scanner this build's kernel is compiled with:
// "sse2" on x86-64, "neon" on little-endian aarch64, "portable" elsewhere.
// For the tests and benchmarks, which report what they ran.
const char* reindent_json_scanner();
