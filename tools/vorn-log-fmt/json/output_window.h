// The output window the walk writes into, and how a walk ends.
#pragma once

#include <cstddef>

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
