// Where the walk's tokens come from: each found as the walk asks for it,
// with the build's block scanner.  A token scanner gives the walk:
//
//   const byte* next(const byte* after)
//       the first byte of the next token; `after` is where the last one
//       ended.  At the end of the input, a byte that no state of the
//       grammar takes, so the walk has no test of its own for running out.
//   const byte* string_end(const byte* open)
//       one past the closing quote of the string opening at `open`, or
//       nullptr when the string is not valid
//   bool rest_is_ws(const byte* after)
//       whether nothing but whitespace follows `after`
//
// It lives in the walk's frame with no address taken, so what it keeps
// stays in a register.
#pragma once

#include "json/scalar_scans.h"

namespace {  // NOLINT(cert-dcl59-cpp)

// The byte that next() gives at the end.
inline constexpr byte no_token = 0;

template <block_scanner S>
class token_scanner {
public:
    explicit token_scanner(const byte* end) : end_(end) {}

    [[gnu::always_inline]] const byte* next(const byte* after) const
    {
        const byte* p = skip_ws_run<S>(after, end_);
        return p == end_ ? &no_token : p;
    }

    [[gnu::always_inline]] const byte* string_end(const byte* open) const
    {
        return scan_string<S>(open, end_);
    }

    [[gnu::always_inline]] bool rest_is_ws(const byte* after) const
    {
        return skip_ws_run<S>(after, end_) == end_;
    }

private:
    const byte* end_;
};

}  // namespace
