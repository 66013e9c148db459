// Where a payload's re-indented output is formed and how it reaches its
// destination: the policy behind the line filter's -p.  Output is held
// whole in one growing string while it stays within reindent_hold_limit;
// a payload whose output passes it is checked without output, then formed
// again a window at a time (docs/design.md, "The hold limit").  The held
// path is inline, so that a caller's destination costs no call.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "reindent_json.h"

// Above this many bytes of output a payload is no longer held whole: it is
// checked first without output, then written in pieces of this size
// (docs/design.md, "The hold limit").
inline constexpr std::size_t reindent_hold_limit = std::size_t{1} << 20;

// The layout the line filter prints payloads in: no prefix, and two spaces
// an indent.  Every walk of a payload's output goes through here.
inline json_result lay_out_payload(json_out& out, padded_view src)
{
    return reindent_json_to(out, src, "", "  ");
}

// A byte buffer that grows without zeroing what it adds: the walk writes
// every byte it keeps, so zeroing would only cost a pass over memory at
// each growth.  Never shrinks, so a buffer kept from payload to payload
// stops allocating.
struct out_buffer {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;

    // At least `want` bytes, the first `used` of them kept.
    void grow(std::size_t used, std::size_t want)
    {
        auto b = std::make_unique_for_overwrite<char[]>(want);
        if (used)
            std::memcpy(b.get(), bytes.get(), used);
        bytes = std::move(b);
        size = want;
    }
};

// Grows the held buffer (json_out::ctx, an out_buffer), never past
// reindent_hold_limit, the walk's lookahead and the margin.
bool hold_refill(json_out& out, std::size_t need);

// Lays out `src` into `held` from its start, growing it as needed.  On ok,
// `len` is the output's length and held.bytes[len] exists (the caller may
// put a line's LF there); output of more than reindent_hold_limit bytes is
// stopped.
inline json_result reindent_held(out_buffer& held, padded_view src, std::size_t& len)
{
    const std::size_t guess = std::min(reindent_first_guess(src.size), reindent_hold_limit);
    if (held.size < guess)
        held.grow(0, guess);
    char* const start = held.bytes.get();
    json_out out{start, start + held.size, hold_refill, &held};
    const json_result r = lay_out_payload(out, src);
    if (r != json_result::ok)
        return r;
    // A finished walk leaves json_out_margin bytes past its output.  The
    // room given reaches past the limit by what the walk asks for ahead.
    len = static_cast<std::size_t>(out.pos - held.bytes.get());
    return len <= reindent_hold_limit ? r : json_result::stopped;
}

// Takes one piece of a payload's output, in order; `last` is set on the
// final piece, which has one writable byte after it for the line's LF.
// False stops the output there.
struct payload_target {
    bool (*put)(void* ctx, char* p, std::size_t n, bool last);
    void* ctx;
};

// What the line filter keeps from payload to payload: the buffer that holds
// a payload's whole output.  (The window of a payload too large to hold
// lives only while that payload is written: the next one is rare.)
struct payload_buffers {
    out_buffer held;
};

enum class payload_result { written, invalid, stopped };

// The payload that was too large to hold (reindent_held stopped): checked
// whole, then formed again a window of reindent_hold_limit bytes at a time,
// each handed to `target`.
payload_result stream_payload(padded_view src, payload_target& target);

// Re-indents `src` (prefix "", two spaces) as the line filter prints it,
// handing the output to `put` (bool put(char* p, std::size_t n, bool last),
// as payload_target's).  Invalid: `put` was not called.  Written: every byte
// of the output was handed to `put`, in one piece when it fits
// reindent_hold_limit, else in windows of that size.  Stopped: `put`
// returned false.
template <class Put>
payload_result reindent_payload(payload_buffers& bufs, padded_view src, Put&& put)
{
    std::size_t len = 0;
    switch (reindent_held(bufs.held, src, len)) {
    case json_result::ok:
        return put(bufs.held.bytes.get(), len, true) ? payload_result::written
                                                     : payload_result::stopped;
    case json_result::invalid:
        return payload_result::invalid;
    case json_result::stopped:
        break;
    }
    using put_type = std::remove_reference_t<Put>;
    payload_target target{[](void* ctx, char* p, std::size_t n, bool last) {
                              return (*static_cast<put_type*>(ctx))(p, n, last);
                          },
                          &put};
    return stream_payload(src, target);
}
