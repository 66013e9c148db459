// Numbers and literals: where a number token or a literal ends, given
// where it starts, in a padded text (padded_input.h).  Each scan stops at
// the text's NUL at the latest, so none tests the end.
#pragma once

#include <bit>

#include "json/char_classes.h"

namespace {  // NOLINT(cert-dcl59-cpp)

// The first byte from `p` that is not a digit, eight bytes a step: a byte
// b is a digit when neither b - '0' nor b + 0x46 reaches 0x80.  Borrows and
// carries run from the byte at the lowest address upwards, and a digit
// passes none on, so the lowest byte flagged is the first non-digit even
// where the bytes after it are flagged wrongly (docs/design.md, "Numbers").
[[gnu::always_inline]] inline const byte* skip_digits(const byte* p)
{
    for (;; p += 8) {
        const std::uint64_t x = load_word(p);
        const std::uint64_t stop = ((x - 0x3030303030303030u) | (x + 0x4646464646464646u)) &
                                   0x8080808080808080u;
        if (stop)
            return p + std::countr_zero(stop) / 8;
    }
}

// The end of the number token starting at `p`, which holds '-' or a digit,
// or nullptr.  What follows it is left to the walk, so "01" ends after its
// "0" and fails there.
[[gnu::always_inline]] inline const byte* scan_number(const byte* p)
{
    if (*p == '-' && !is_digit(*++p))
        return nullptr;
    p = *p == '0' ? p + 1 : skip_digits(p + 1);
    if (*p == '.') {
        if (!is_digit(p[1]))
            return nullptr;
        p = skip_digits(p + 2);
    }
    if ((*p | 0x20) == 'e') {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        if (!is_digit(*p))
            return nullptr;
        p = skip_digits(p + 1);
    }
    return p;
}

// The end of the literal `word` ("true", "false" or "null") at `p`, or
// nullptr.  Its first four bytes are compared as one word; the padding
// makes them readable.
template <std::size_t N>
[[gnu::always_inline]] inline const byte* scan_literal(const byte* p, const char (&word)[N])
{
    constexpr std::size_t n = N - 1;
    static_assert(n == 4 || n == 5);
    std::uint32_t have;
    std::uint32_t want;
    std::memcpy(&have, p, 4);
    std::memcpy(&want, word, 4);
    if (have != want || (n == 5 && p[4] != static_cast<byte>(word[4])))
        return nullptr;
    return p + n;
}

}  // namespace
