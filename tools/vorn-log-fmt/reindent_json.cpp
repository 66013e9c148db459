// JSON re-indentation: the portable, SSE2 and NEON paths of the walk
// (json_walk.h), the choice of path, and the string destination of
// reindent_json.
#include "reindent_json.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <cstdint>
#include <string>

#include "json_walk.h"
#include "reindent_json_paths.h"
#include "reindent_sizes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__aarch64__) && defined(__ARM_NEON) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#include <arm_neon.h>
#define VORN_JSON_NEON 1
#endif

namespace {

// The byte classes of block_masks, one bit each, for the portable path.
struct class_table {
    byte bits[256];
    constexpr class_table() : bits()
    {
        for (byte c : {' ', '\t', '\n', '\r'})
            bits[c] |= 1;
        for (byte c : {'{', '}', '[', ']', ':', ','})
            bits[c] |= 2;
        bits['"'] |= 4;
        bits['\\'] |= 8;
        for (int c = 0; c < 0x20; ++c)
            bits[c] |= 16;
    }
};
constexpr class_table classes;

struct portable_scan {
    static block_masks classify(const byte* p)
    {
        block_masks m{};
        for (unsigned i = 0; i < 64; ++i) {
            const std::uint64_t c = classes.bits[p[i]];
            m.ws |= (c & 1) << i;
            m.op |= ((c >> 1) & 1) << i;
            m.quote |= ((c >> 2) & 1) << i;
            m.bslash |= ((c >> 3) & 1) << i;
            m.ctl |= ((c >> 4) & 1) << i;
        }
        return m;
    }
    static std::uint64_t prefix_xor(std::uint64_t x) { return prefix_xor_shifts(x); }
};

#if defined(__SSE2__)
struct sse2_scan {
    // The mask of each class in 16 bytes; '[' and ']' differ from '{' and
    // '}' only in bit 5.
    [[gnu::always_inline]] static void classify16(const byte* p, unsigned shift, block_masks& m)
    {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i ctl_max = _mm_set1_epi8(0x1F);
        const __m128i ws = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\n'))),
            _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\t'))));
        const __m128i folded = _mm_or_si128(x, _mm_set1_epi8(0x20));
        const __m128i op = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(folded, _mm_set1_epi8('{')),
                         _mm_cmpeq_epi8(folded, _mm_set1_epi8('}'))),
            _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(':')), _mm_cmpeq_epi8(x, _mm_set1_epi8(','))));
        auto bits = [&](__m128i v) {
            return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v))) << shift;
        };
        m.ws |= bits(ws);
        m.op |= bits(op);
        m.quote |= bits(_mm_cmpeq_epi8(x, _mm_set1_epi8('"')));
        m.bslash |= bits(_mm_cmpeq_epi8(x, _mm_set1_epi8('\\')));
        m.ctl |= bits(_mm_cmpeq_epi8(_mm_max_epu8(x, ctl_max), ctl_max));  // x <= 0x1F
    }

    [[gnu::always_inline]] static block_masks classify(const byte* p)
    {
        block_masks m{};
        classify16(p, 0, m);
        classify16(p + 16, 16, m);
        classify16(p + 32, 32, m);
        classify16(p + 48, 48, m);
        return m;
    }
    static std::uint64_t prefix_xor(std::uint64_t x) { return prefix_xor_shifts(x); }
};
#endif

#if defined(VORN_JSON_NEON)
struct neon_scan {
    // One bit per byte of four blocks of 0x00 or 0xFF bytes: each byte keeps
    // its own bit of eight, and three pairwise additions gather them.
    static std::uint64_t bits64(uint8x16_t a, uint8x16_t b, uint8x16_t c, uint8x16_t d)
    {
        static constexpr byte weights[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                             1, 2, 4, 8, 16, 32, 64, 128};
        const uint8x16_t w = vld1q_u8(weights);
        uint8x16_t s = vpaddq_u8(vpaddq_u8(vandq_u8(a, w), vandq_u8(b, w)),
                                 vpaddq_u8(vandq_u8(c, w), vandq_u8(d, w)));
        s = vpaddq_u8(s, s);
        return vgetq_lane_u64(vreinterpretq_u64_u8(s), 0);
    }

    // Tab, LF and CR look up themselves in the table; the other bytes below
    // 16 look up 0xFF, and bytes of 16 and above look up 0.
    [[gnu::always_inline]] static block_masks classify(const byte* p)
    {
        static constexpr byte low[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                         0xFF, '\t', '\n', 0xFF, 0xFF, '\r', 0xFF, 0xFF};
        const uint8x16_t table = vld1q_u8(low);
        uint8x16_t ws[4], op[4], quote[4], bslash[4], ctl[4];
        for (int i = 0; i < 4; ++i) {
            const uint8x16_t x = vld1q_u8(p + 16 * i);
            const uint8x16_t folded = vorrq_u8(x, vdupq_n_u8(0x20));
            ws[i] = vorrq_u8(vceqq_u8(vqtbl1q_u8(table, x), x), vceqq_u8(x, vdupq_n_u8(' ')));
            op[i] = vorrq_u8(vorrq_u8(vceqq_u8(folded, vdupq_n_u8('{')), vceqq_u8(folded, vdupq_n_u8('}'))),
                             vorrq_u8(vceqq_u8(x, vdupq_n_u8(':')), vceqq_u8(x, vdupq_n_u8(','))));
            quote[i] = vceqq_u8(x, vdupq_n_u8('"'));
            bslash[i] = vceqq_u8(x, vdupq_n_u8('\\'));
            ctl[i] = vcltq_u8(x, vdupq_n_u8(0x20));
        }
        return {bits64(ws[0], ws[1], ws[2], ws[3]), bits64(op[0], op[1], op[2], op[3]),
                bits64(quote[0], quote[1], quote[2], quote[3]),
                bits64(bslash[0], bslash[1], bslash[2], bslash[3]),
                bits64(ctl[0], ctl[1], ctl[2], ctl[3])};
    }
    static std::uint64_t prefix_xor(std::uint64_t x) { return prefix_xor_shifts(x); }
};
#endif

struct kernel_path {
    const char* name;
    json_result (*to)(json_out&, std::string_view, std::string_view, std::string_view);
    bool (*valid)(std::string_view);
    bool (*usable)();
};

bool always()
{
    return true;
}

#if defined(__x86_64__)
// The AVX2 unit is also built for BMI (tzcnt), PCLMUL and POPCNT; every
// AVX2 processor has them, but a virtual machine may hide one and not the
// others.
bool has_avx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("popcnt");
}

bool has_avx512()
{
    return has_avx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi2");
}
#endif

// Narrowest first.
const kernel_path paths[] = {
    {"portable", reindent_path_to<portable_scan>, json_path_valid<portable_scan>, always},
#if defined(__SSE2__)
    {"sse2", reindent_path_to<sse2_scan>, json_path_valid<sse2_scan>, always},
#endif
#if defined(__x86_64__)
    {"avx2", reindent_json_to_avx2, json_valid_avx2, has_avx2},
    {"avx512", reindent_json_to_avx512, json_valid_avx512, has_avx512},
#endif
#if defined(VORN_JSON_NEON)
    {"neon", reindent_path_to<neon_scan>, json_path_valid<neon_scan>, always},
#endif
};

std::atomic<const kernel_path*> current_path{nullptr};

const kernel_path& path()
{
    const kernel_path* p = current_path.load(std::memory_order_relaxed);
    if (!p) [[unlikely]] {
        p = &paths[0];  // the portable path runs everywhere
        for (const auto& candidate : paths)
            if (candidate.usable())
                p = &candidate;
        current_path.store(p, std::memory_order_relaxed);
    }
    return *p;
}

// The string destination of reindent_json.  Output goes first into the
// string's first guess of room, then, if that fills, into a heap block that
// grows by realloc; the string takes that overflow in one append at the
// end.  No byte of room is written twice where the library allows it (C++23
// resize_and_overwrite), and the first guess is never copied.  Output far
// larger than the input is most often the indentation of a deep, broken
// text; before producing that much, the input is checked whole, so an
// invalid one costs one scan rather than the indentation.
struct string_sink {
    std::string_view src;
    std::size_t check_after;    // output length that triggers the check
    char* room;                 // the string's room, first window
    std::size_t kept = 0;       // bytes kept in the room, once it is full
    char* spill = nullptr;      // the overflow block, once the room is full
    std::size_t spill_size = 0;

    string_sink(std::string_view s, char* r)
        : src(s), check_after(reindent_check_after(s.size())), room(r)
    {
    }
    string_sink(const string_sink&) = delete;
    string_sink& operator=(const string_sink&) = delete;
    ~string_sink() { std::free(spill); }
};

bool grow_spill(json_out& out, std::size_t need)
{
    auto& sink = *static_cast<string_sink*>(out.ctx);
    std::size_t used = 0;
    if (sink.spill)
        used = static_cast<std::size_t>(out.pos - sink.spill);
    else
        sink.kept = static_cast<std::size_t>(out.pos - sink.room);
    if (sink.kept + used + need > sink.check_after) {
        if (!json_valid(sink.src))
            return false;
        sink.check_after = SIZE_MAX;
    }
    std::size_t size = std::max({sink.spill_size * 2, used + need, sink.src.size() / 2});
    auto* block = static_cast<char*>(std::realloc(sink.spill, size));
    if (!block)
        throw std::bad_alloc();
    sink.spill = block;
    sink.spill_size = size;
    out.pos = block + used;
    out.end = block + size;
    return true;
}

// Walks into the sink's room of `size` bytes.  On ok returns the bytes kept
// there and leaves `spilled` the bytes in sink.spill after them.
json_result walk_into(string_sink& sink, std::size_t size, std::string_view prefix,
                      std::string_view indent, std::size_t& kept, std::size_t& spilled)
{
    json_out out{sink.room, sink.room + size, grow_spill, &sink};
    const json_result r = reindent_json_to(out, sink.src, prefix, indent);
    if (sink.spill) {
        kept = sink.kept;
        spilled = static_cast<std::size_t>(out.pos - sink.spill);
    } else {
        kept = static_cast<std::size_t>(out.pos - sink.room);
        spilled = 0;
    }
    return r;
}

}  // namespace

std::vector<std::string_view> reindent_json_paths()
{
    std::vector<std::string_view> names;
    for (const auto& p : paths)
        if (p.usable())
            names.emplace_back(p.name);
    return names;
}

const char* reindent_json_path()
{
    return path().name;
}

bool reindent_json_force_path(std::string_view name)
{
    for (const auto& p : paths)
        if (name == p.name && p.usable()) {
            current_path.store(&p, std::memory_order_relaxed);
            return true;
        }
    return false;
}

json_result reindent_json_to(json_out& out, std::string_view src,
                             std::string_view prefix, std::string_view indent)
{
    return path().to(out, src, prefix, indent);
}

bool json_valid(std::string_view src)
{
    return path().valid(src);
}

bool reindent_json(std::string& dst, std::string_view src,
                   std::string_view prefix, std::string_view indent)
{
    const std::size_t start = dst.size();
    const std::size_t guess = reindent_first_guess(src.size());
    string_sink sink(src, nullptr);
    std::size_t kept = 0, spilled = 0;
    json_result r;
#if defined(__cpp_lib_string_resize_and_overwrite)
    dst.resize_and_overwrite(start + guess, [&](char* p, std::size_t) {
        sink.room = p + start;
        r = walk_into(sink, guess, prefix, indent, kept, spilled);
        return start + (r == json_result::ok ? kept : 0);
    });
#else
    dst.resize(start + guess);
    sink.room = dst.data() + start;
    r = walk_into(sink, guess, prefix, indent, kept, spilled);
    dst.resize(start + (r == json_result::ok ? kept : 0));
#endif
    if (r != json_result::ok)
        return false;
    if (spilled)
        dst.append(sink.spill, spilled);
    return true;
}
