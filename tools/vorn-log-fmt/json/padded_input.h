// The input of the walk: a text followed by a NUL and padding, so that the
// walk needs no bounds test of its own.  The NUL is a byte that no state of
// the grammar takes (not whitespace, not a token's first byte, a stop inside
// a string, not a digit), so every scan ends at the text's end at the
// latest; only the last test of a valid text, that nothing but whitespace
// follows the value, asks where the end is.  A NUL inside the text fails
// wherever it stands, as it does without the padding.  The string stops of
// a 64-byte block that starts at or before the NUL, and fixed 32-byte
// copies of tokens, may reach json_pad bytes past the end (docs/design.md,
// "A padded input").
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

// Bytes readable after a padded text: its NUL and what follows.
inline constexpr std::size_t json_pad = 64;

// A text of `size` bytes at `data` with data[size] == '\0' and
// data[size + 1, size + json_pad) readable.  Made by whoever owns the bytes
// and knows this of them: padded_copy below, or the line filter's buffer.
struct padded_view {
    const char* data;
    std::size_t size;
};

// A padded copy of a text, for callers whose bytes have no padding.
class padded_copy {
public:
    explicit padded_copy(std::string_view text) : bytes_(text.size() + json_pad, '\0')
    {
        std::memcpy(bytes_.data(), text.data(), text.size());
    }
    padded_view view() const { return {bytes_.data(), bytes_.size() - json_pad}; }

private:
    std::string bytes_;
};
