// The NEON path: the walk scanning whitespace and string bodies 16 bytes a
// step, for little-endian aarch64.
#include "json/path_begin.h"

#if defined(VORN_JSON_NEON)
#include "json/block_loops.h"
#include "json/path_entry.h"

namespace {

struct neon_tests {
    // Four bits per byte of `hits` (0x00 or 0xFF each), byte i at bits 4i
    // to 4i+3: NEON has no byte mask move, and a narrowing shift is one.
    [[gnu::always_inline]] static std::uint64_t nibble_mask(uint8x16_t hits)
    {
        return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(hits), 4)), 0);
    }

    // Tab, LF and CR look up themselves in the table; the other bytes below
    // 16 look up 0xFF, and bytes of 16 and above look up 0.  A mask of the
    // bytes that are not whitespace.
    [[gnu::always_inline]] static std::uint64_t not_ws16(const byte* p)
    {
        static constexpr byte low[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                         0xFF, '\t', '\n', 0xFF, 0xFF, '\r', 0xFF, 0xFF};
        const uint8x16_t x = vld1q_u8(p);
        const uint8x16_t ws = vorrq_u8(vceqq_u8(vqtbl1q_u8(vld1q_u8(low), x), x),
                                       vceqq_u8(x, vdupq_n_u8(' ')));
        return nibble_mask(vmvnq_u8(ws));
    }

    // A mask of the quotes, backslashes and bytes below 0x20.
    [[gnu::always_inline]] static std::uint64_t stops16(const byte* p)
    {
        const uint8x16_t x = vld1q_u8(p);
        return nibble_mask(vorrq_u8(vorrq_u8(vceqq_u8(x, vdupq_n_u8('"')), vceqq_u8(x, vdupq_n_u8('\\'))),
                                    vcltq_u8(x, vdupq_n_u8(0x20))));
    }
};

using neon_scanner = scanner_16<neon_tests::not_ws16, neon_tests::stops16, 4>;

}  // namespace

extern const json_path_entries json_neon_path = path_entries<neon_scanner>();
#endif

#include "json/path_end.h"
