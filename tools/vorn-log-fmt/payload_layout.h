// Where a payload's re-indented output is formed and how it reaches its
// destination: the one policy behind the line filter's -p, the string form
// reindent_json and the kernel's benchmark.  Output is held whole in one
// growing string while it stays within a limit; the line filter's limit is
// reindent_hold_limit, past which the payload is checked without output and
// formed again a window at a time.  The sizes are reindent_sizes.h's, their
// reasons in docs/design.md ("The output window and its 64-byte margin",
// "The hold limit and the check-first threshold").  The held path is
// inline, so that a caller's destination costs no call.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "reindent_json.h"
#include "reindent_sizes.h"

// The window of reindent_json_held: the string and where its output starts.
struct held_sink {
    std::string* buf;
    std::size_t start;
    std::string_view src;
    std::size_t room_end;  // buf never grows past this
    bool checked;          // src was checked whole
};

// Grows the held string, unless the output would pass the limit; past
// reindent_check_after, only once the payload has been checked whole.
bool hold_refill(json_out& out, std::size_t need);

// Lays out `src` into `buf` from offset `start`, growing `buf` as needed
// (never shrinking it, so a string kept from payload to payload stops
// allocating).  On ok, `len` is the output's length and buf[start + len]
// exists (the caller may put a line's LF there).  Past
// reindent_check_after(src.size()) bytes of output, `src` is checked whole
// first, and an invalid one stops the walk; output of more than `limit`
// bytes stops it too (stopped).  Bytes of `buf` past `start` are unspecified
// unless the result is ok.
inline json_result reindent_json_held(std::string& buf, std::size_t start, std::string_view src,
                                      std::string_view prefix, std::string_view indent,
                                      std::size_t limit, std::size_t& len)
{
    const std::size_t guess = std::min(reindent_first_guess(src.size()), limit);
    if (buf.size() < start + guess)
        buf.resize(start + guess);
    const std::size_t room_end = SIZE_MAX - start - json_out_margin > limit
                                     ? start + limit + json_out_margin
                                     : SIZE_MAX;
    held_sink sink{&buf, start, src, room_end, false};
    json_out out{buf.data() + start, buf.data() + buf.size(), hold_refill, &sink};
    const json_result r = reindent_json_to(out, src, prefix, indent);
    // A finished walk leaves json_out_margin bytes past its output, so
    // buf[start + len] exists.
    if (r == json_result::ok)
        len = static_cast<std::size_t>(out.pos - buf.data()) - start;
    return r;
}

// Takes one piece of a payload's output, in order; `last` is set on the
// final piece, which has one writable byte after it for the line's LF.
// False stops the output there.
struct payload_target {
    bool (*put)(void* ctx, char* p, std::size_t n, bool last);
    void* ctx;
};

// The two buffers of the line filter's payloads, kept from line to line.
struct payload_buffers {
    std::string held;    // a payload's whole output
    std::string window;  // a window of output written in pieces
};

enum class payload_result { written, invalid, stopped };

// The payload that was too large to hold (reindent_json_held stopped): checked
// whole, then formed again a window of reindent_hold_limit bytes at a time,
// each handed to `target`.
payload_result stream_payload(payload_buffers& bufs, std::string_view src, payload_target& target);

// Re-indents `src` (prefix "", two spaces) as the line filter prints it,
// handing the output to `put` (bool put(char* p, std::size_t n, bool last),
// as payload_target's).  Invalid: `put` was not called.  Written: every byte
// of the output was handed to `put`, in one piece when it fits
// reindent_hold_limit, else in windows of that size.  Stopped: `put`
// returned false.
template <class Put>
payload_result lay_out_payload(payload_buffers& bufs, std::string_view src, Put&& put)
{
    std::size_t len = 0;
    switch (reindent_json_held(bufs.held, 0, src, "", "  ", reindent_hold_limit, len)) {
    case json_result::ok:
        return put(bufs.held.data(), len, true) ? payload_result::written : payload_result::stopped;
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
    return stream_payload(bufs, src, target);
}
