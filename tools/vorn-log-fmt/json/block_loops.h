// The block_scanner of a scanning path, built from its block tests: given
// tests that mark the bytes of a block of 16 (or 32) bytes that are not
// whitespace, and those that stop a string body, each scan finds the first
// marked byte of [p, end), whole blocks first, then the last bytes one at a
// time with the byte-at-a-time scan.  A path supplies only its tests; how
// they are strung together is written once, here.
#pragma once

#include "json/scalar_scans.h"

namespace {  // NOLINT(cert-dcl59-cpp)

using byte_scan = const byte* (*)(const byte*, const byte*);

// The index of the lowest set bit of a nonzero mask.
template <class Mask>
[[gnu::always_inline]] inline int lowest_bit(Mask m)
{
    if constexpr (sizeof(Mask) <= sizeof(unsigned))
        return __builtin_ctz(m);
    else
        return __builtin_ctzll(m);
}

// 16 bytes a step.  `mark16` returns a mask with `bits_per_byte` bits per
// byte, byte i lowest at bit i * bits_per_byte.
template <auto mark16, int bits_per_byte, byte_scan tail>
[[gnu::always_inline]] inline const byte* first_marked_16(const byte* p, const byte* end)
{
    while (end - p >= 16) {
        if (const auto m = mark16(p))
            return p + lowest_bit(m) / bits_per_byte;
        p += 16;
    }
    return tail(p, end);
}

// Most runs of whitespace and most string bodies end within 16 bytes, so
// this looks at 16 bytes first, then 32 at a time, then 16 again before the
// last bytes.  Masks have one bit per byte.
template <auto mark16, auto mark32, byte_scan tail>
[[gnu::always_inline]] inline const byte* first_marked_16_32(const byte* p, const byte* end)
{
    if (end - p >= 16) {
        if (const auto m = mark16(p))
            return p + lowest_bit(m);
        p += 16;
        for (; end - p >= 32; p += 32)
            if (const auto m = mark32(p))
                return p + lowest_bit(m);
        if (end - p >= 16) {
            if (const auto m = mark16(p))
                return p + lowest_bit(m);
            p += 16;
        }
    }
    return tail(p, end);
}

// The scanner of a path with 16-byte tests, whose masks have
// `bits_per_byte` bits per byte.
template <auto not_ws16, auto stops16, unsigned bits_per_byte>
struct scanner_16 {
    [[gnu::always_inline]] static const byte* skip_ws(const byte* p, const byte* end)
    {
        return first_marked_16<not_ws16, bits_per_byte, skip_ws_bytes>(p, end);
    }

    [[gnu::always_inline]] static const byte* find_string_stop(const byte* p, const byte* end)
    {
        return first_marked_16<stops16, bits_per_byte, find_string_stop_bytes>(p, end);
    }
};

// The scanner of a path with 16- and 32-byte tests, one bit per byte.
template <auto not_ws16, auto not_ws32, auto stops16, auto stops32>
struct scanner_16_32 {
    // Its whitespace loop is taken inline at each of the walk's token reads
    // (skip_ws_run).
    static constexpr bool ws_loop_inline = true;

    [[gnu::always_inline]] static const byte* skip_ws(const byte* p, const byte* end)
    {
        return first_marked_16_32<not_ws16, not_ws32, skip_ws_bytes>(p, end);
    }

    [[gnu::always_inline]] static const byte* find_string_stop(const byte* p, const byte* end)
    {
        return first_marked_16_32<stops16, stops32, find_string_stop_bytes>(p, end);
    }
};

}  // namespace
