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

struct portable_scan {
    static const byte* skip_ws(const byte* p, const byte* end) { return skip_ws_bytes(p, end); }
    [[gnu::always_inline]] static const byte* string_stop(const byte* p, const byte* end)
    {
        return string_stop_bytes(p, end);
    }
};

#if defined(__SSE2__)
struct sse2_scan {
    [[gnu::always_inline]] static const byte* skip_ws(const byte* p, const byte* end)
    {
        const __m128i space = _mm_set1_epi8(' ');
        const __m128i lf = _mm_set1_epi8('\n');
        const __m128i cr = _mm_set1_epi8('\r');
        const __m128i tab = _mm_set1_epi8('\t');
        while (end - p >= 16) {
            __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            __m128i ws = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, space), _mm_cmpeq_epi8(x, lf)),
                                      _mm_or_si128(_mm_cmpeq_epi8(x, cr), _mm_cmpeq_epi8(x, tab)));
            auto other = static_cast<unsigned>(_mm_movemask_epi8(ws)) ^ 0xFFFFu;
            if (other)
                return p + __builtin_ctz(other);
            p += 16;
        }
        return skip_ws_bytes(p, end);
    }

    [[gnu::always_inline]] static const byte* string_stop(const byte* p, const byte* end)
    {
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i bslash = _mm_set1_epi8('\\');
        const __m128i ctl_max = _mm_set1_epi8(0x1F);
        while (end - p >= 16) {
            __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            __m128i hit = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, bslash)),
                _mm_cmpeq_epi8(_mm_max_epu8(x, ctl_max), ctl_max));  // x <= 0x1F
            if (auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit)))
                return p + __builtin_ctz(mask);
            p += 16;
        }
        return string_stop_bytes(p, end);
    }
};
#endif

#if defined(VORN_JSON_NEON)
struct neon_scan {
    // Four bits per byte of `hits` (0x00 or 0xFF each), byte i at bits 4i
    // to 4i+3: NEON has no byte mask move, and a narrowing shift is one.
    static std::uint64_t nibble_mask(uint8x16_t hits)
    {
        return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(hits), 4)), 0);
    }

    // Tab, LF and CR look up themselves in the table; the other bytes below
    // 16 look up 0xFF, and bytes of 16 and above look up 0.
    [[gnu::always_inline]] static const byte* skip_ws(const byte* p, const byte* end)
    {
        static constexpr byte low[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                         0xFF, '\t', '\n', 0xFF, 0xFF, '\r', 0xFF, 0xFF};
        const uint8x16_t table = vld1q_u8(low);
        const uint8x16_t space = vdupq_n_u8(' ');
        while (end - p >= 16) {
            uint8x16_t x = vld1q_u8(p);
            uint8x16_t ws = vorrq_u8(vceqq_u8(vqtbl1q_u8(table, x), x), vceqq_u8(x, space));
            if (std::uint64_t other = nibble_mask(vmvnq_u8(ws)))
                return p + (__builtin_ctzll(other) >> 2);
            p += 16;
        }
        return skip_ws_bytes(p, end);
    }

    [[gnu::always_inline]] static const byte* string_stop(const byte* p, const byte* end)
    {
        const uint8x16_t quote = vdupq_n_u8('"');
        const uint8x16_t bslash = vdupq_n_u8('\\');
        const uint8x16_t ctl_end = vdupq_n_u8(0x20);
        while (end - p >= 16) {
            uint8x16_t x = vld1q_u8(p);
            uint8x16_t hit = vorrq_u8(vorrq_u8(vceqq_u8(x, quote), vceqq_u8(x, bslash)),
                                      vcltq_u8(x, ctl_end));
            if (std::uint64_t mask = nibble_mask(hit))
                return p + (__builtin_ctzll(mask) >> 2);
            p += 16;
        }
        return string_stop_bytes(p, end);
    }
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
// The AVX2 unit is also built for BMI (tzcnt); every AVX2 processor has it,
// but a virtual machine may hide one and not the other.  Likewise the
// AVX-512 unit needs BMI, PCLMUL and POPCNT beside its AVX-512 parts.
bool has_avx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
}

bool has_avx512()
{
    return has_avx2() && __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("popcnt") &&
           __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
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
