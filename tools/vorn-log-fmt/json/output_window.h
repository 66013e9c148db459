// The output window the walk writes into, and how a walk ends.
#pragma once

#include <cstddef>

#if defined(VORN_JSON_CHECKS)
#include <cstdio>
#include <cstdlib>
#endif

// Room the walk leaves past its output after every step, and so after a
// finished walk: its widest fixed-size copy (emitters.h) writes 32 bytes
// wherever it keeps fewer, and a caller may put a line's LF in the first
// (docs/design.md, "The output window").
inline constexpr std::size_t json_out_margin = 32;

// Room the walk may ask for beyond the margin and the output it finally
// keeps: a short member's, asked for ahead of it (emitters.h,
// reindent_emitter::short_member_room).  A destination that holds output up to
// a limit gives room up to the limit, this and the margin.
inline constexpr std::size_t json_out_lookahead = 66;

// The walk writes bytes at `pos` and never past `end`.  When it needs
// `need` contiguous bytes and the window has fewer, it calls `refill`, which
// must leave at least `need` bytes between `pos` and `end` (by growing a
// buffer, handing the bytes written so far to their destination, or
// throwing them away) and return true, or return false to stop the walk.
// Bytes past `pos` are unspecified: the walk writes some of them ahead of
// time and writes them again.
struct json_out {
    char* pos;
    char* end;
    bool (*refill)(json_out& out, std::size_t need);
    void* ctx;
};

// ok: the text is valid and all its output is in the window, with at least
// json_out_margin bytes left past `pos`.  invalid: the text is not valid
// (part of its output may already have gone to the window).  stopped:
// `refill` returned false.
enum class json_result { ok, invalid, stopped };

// The window's rules, checked by the walk's writers where VORN_JSON_CHECKS
// is defined (debug, sanitizer and fuzz builds) and compiled to nothing
// elsewhere: a failed check names its rule on standard error and stops the
// program.  A broken rule is reached only in a process that then aborts,
// whose coverage counters are never written: WindowChecksNameTheBrokenRule
// runs these lines, in a child process.
namespace {  // NOLINT(cert-dcl59-cpp)

#if defined(VORN_JSON_CHECKS)
// GCOVR_EXCL_START
[[noreturn]] inline void window_rule_broken(const char* rule)
{
    std::fprintf(stderr, "vorn-log-fmt: output window check failed: %s\n", rule);
    std::abort();
}
// GCOVR_EXCL_STOP
#endif

// A write of `width` bytes at `o` ends inside the window that ends at `end`.
[[gnu::always_inline]] inline void within([[maybe_unused]] const char* o,
                                          [[maybe_unused]] const char* end,
                                          [[maybe_unused]] std::size_t width)
{
#if defined(VORN_JSON_CHECKS)
    if (width > static_cast<std::size_t>(end - o))
        window_rule_broken("a write reaches past the window's end");  // GCOVR_EXCL_LINE
#endif
}

// A step that ends at `next` leaves json_out_margin bytes of room.
[[gnu::always_inline]] inline void kept([[maybe_unused]] const char* next,
                                        [[maybe_unused]] const char* end)
{
#if defined(VORN_JSON_CHECKS)
    if (static_cast<std::size_t>(end - next) < json_out_margin)
        // GCOVR_EXCL_START
        window_rule_broken("a step left less than json_out_margin bytes of room");
        // GCOVR_EXCL_STOP
#endif
}

}  // namespace
