// How much room re-indented output is given: the kernel's margin, the first
// guess of a payload's output size, and the limits past which output is
// checked first or no longer held whole.  One home for these, as the kernel
// and the line filter must agree on them.
#pragma once

#include <cstddef>

// Every room request of the walk adds this to what it will keep: it copies
// short pieces as fixed-size blocks and may scribble up to this many bytes
// past the bytes it keeps (docs/design.md, "The output window and its
// 64-byte margin").
inline constexpr std::size_t json_out_margin = 64;

// The first size of an output buffer for a payload of `n` bytes.  Compact
// input grows by its indentation: log payloads of a few hundred bytes by
// about 30 %, nested ones more; half as much again covers them without a
// second buffer, and input that is already indented shrinks (docs/design.md,
// "The first guess of a payload's output").
constexpr std::size_t reindent_first_guess(std::size_t n)
{
    return n + n / 2 + json_out_margin;
}

// Output this much larger than a payload of `n` bytes is most often the
// indentation of a deep, broken text: past it, reindent_json checks the
// payload whole before producing more (docs/design.md, "The hold limit and
// the check-first threshold").
constexpr std::size_t reindent_check_after(std::size_t n)
{
    return 8 * n + (std::size_t{1} << 20);
}

// Above this many bytes of output the line filter no longer holds a
// re-indented payload whole: it checks the payload first without output,
// then writes it in pieces of this size (docs/design.md, "The hold limit and
// the check-first threshold").
inline constexpr std::size_t reindent_hold_limit = std::size_t{1} << 20;
