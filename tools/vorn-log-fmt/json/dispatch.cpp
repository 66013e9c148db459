// The dispatcher: every routing choice of the kernel, in one place.  The
// choice of path by processor, made on the first call; the hand-over of
// texts that another path takes faster; and the forcing of one path by name
// for tests and benchmarks.  A new path is one unit beside this one and one
// row of the table below.
#include <algorithm>
#include <atomic>
#include <string_view>
#include <vector>

#include "json/path.h"
#include "reindent_json.h"
#include "reindent_json_paths.h"

// Each path unit's exports.
extern const json_path_entries json_portable_path;
#if defined(__SSE2__)
extern const json_path_entries json_sse2_path;
#endif
#if defined(__x86_64__)
extern const json_path_entries json_avx2_path;
extern const json_path_entries json_avx2_list_path;
extern const json_path_entries json_avx512_path;
#endif
#if defined(VORN_JSON_NEON)
extern const json_path_entries json_neon_path;
#endif

namespace {

// Whether the processor has every instruction of a unit's target string
// (json/path.h), such as "avx2,bmi".  A name not known here counts as
// missing, so a unit whose target grows runs nowhere until it is added.
// A virtual machine may hide one instruction set and not another, so each
// is asked for.
bool has_all(std::string_view target)
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    const struct {
        std::string_view name;
        bool present;
    } known[] = {
        {"avx2", __builtin_cpu_supports("avx2") != 0},
        {"bmi", __builtin_cpu_supports("bmi") != 0},
        {"pclmul", __builtin_cpu_supports("pclmul") != 0},
        {"popcnt", __builtin_cpu_supports("popcnt") != 0},
        {"avx512f", __builtin_cpu_supports("avx512f") != 0},
        {"avx512bw", __builtin_cpu_supports("avx512bw") != 0},
        {"avx512vbmi2", __builtin_cpu_supports("avx512vbmi2") != 0},
    };
    auto has = [&](std::string_view name) {
        for (const auto& k : known)
            if (k.name == name)
                return k.present;
        return false;
    };
    while (!target.empty()) {
        const std::size_t comma = std::min(target.find(','), target.size());
        if (!has(target.substr(0, comma)))
            return false;
        target.remove_prefix(std::min(comma + 1, target.size()));
    }
    return true;
#else
    return target.empty();
#endif
}

struct kernel_path {
    const char* name;
    const json_path_entries* entries;
    // The instructions the path's unit is compiled for (its target
    // string), or empty for a unit built for every processor of the build.
    std::string_view target;
    // Null, or the path that texts scans_faster picks go to.
    const char* hands_over_to;
    // Whether escape-heavy text goes there too.
    bool hands_over_escapes;
    // Whether text too short to be judged goes there too.
    bool hands_over_short;
};

// Narrowest first; the processor's path is the last usable one.
const kernel_path paths[] = {
    {"portable", &json_portable_path, "", nullptr, false, false},
#if defined(__SSE2__)
    {"sse2", &json_sse2_path, "", nullptr, false, false},
#endif
#if defined(__x86_64__)
    {"avx2", &json_avx2_path, VORN_JSON_AVX2_TARGET, nullptr, false, false},
    {"avx2_list", &json_avx2_list_path, VORN_JSON_AVX2_LIST_TARGET, "avx2", true, true},
    {"avx512", &json_avx512_path, VORN_JSON_AVX512_TARGET, "avx2", false, false},
#endif
#if defined(VORN_JSON_NEON)
    {"neon", &json_neon_path, "", nullptr, false, false},
#endif
};

const kernel_path* find(std::string_view name);

// A path runs where the processor has its instructions and those of the
// path it hands texts over to.
bool usable(const kernel_path& p)
{
    return has_all(p.target) && (!p.hands_over_to || find(p.hands_over_to));
}

// ---- The hand-over -----------------------------------------------------------
//
// The token list adds a pass over every byte, and three kinds of text lose
// with it against the scanning walk: text that is mostly digits (arrays of
// numbers, where nearly every byte is a token anyway), text with few tokens
// (long strings, which the scan crosses 32 bytes a step) and, on the AVX2
// list, text thick with escapes.  Such text is judged from a sample at its
// start and handed over; shorter text keeps the AVX-512 list, and goes to
// the AVX2 scan from the AVX2 list: log payloads of a few hundred bytes ran
// 1.10-1.14x as fast on the AVX2 scan as on the AVX2 list, and 0.96x on it
// against the AVX-512 list (kernel_bench's corpus set).  The first two rules
// serve both lists: measured for each against the AVX2 scan, the same files
// lose and win, on the same sides of the thresholds.
// docs/benchmarks.md ("Figures the kernel's comments used to hold") has the
// measurements the thresholds come from.

// Bytes sampled, and the least length of a text that is judged at all.
constexpr std::size_t hand_over_sample = 4096;

// The sample is counted a step at a time and its count stops as soon as the
// verdict is settled: the count is paid for on every text judged, the ones
// handed over too, and on long-string text a whole sample cost about a fifth
// of the scan that then ran.  Steps are whole blocks of every unit.
constexpr std::size_t sample_step = 512;

// The first bytes alone hand a text over when fewer than one in 32 is a
// quote or structural byte (the start of a long string): such text is token
// sparse wherever its sample ends, and the rest of the sample would cost
// more than the hand-over saves.  The standard files have 18 or more in
// their first 256 bytes, so this changes none of their verdicts.
constexpr std::size_t glance = 256;
constexpr std::size_t glance_sparse_below = glance / 32;
static_assert(glance % 64 == 0 && sample_step % 64 == 0 && hand_over_sample % sample_step == 0);

// More than 60 % digits: the standard files that lost with the list are
// 78-87 % digits, those that gained at most 25 %.
constexpr std::size_t digit_heavy_least = hand_over_sample * 3 / 5 + 1;

// Fewer than one quote or structural byte in 16: the files that lost with
// the list had 11 and 192 in their first 4 KiB, those that gained 442 or
// more.
constexpr std::size_t token_sparse_below = hand_over_sample / 16;

// At least one backslash in 16 bytes of the glance and the first step (768
// bytes, which every text judged past the glance has counted, so where the
// count stops does not change the verdict): escape-heavy text, where the
// list checks each escape apart and the scan crosses them in its blocks.
// twitterescaped.json has 100 in its first 768 bytes, the other standard
// files at most 26 (apache_builds.json, whose list gains).  The AVX2 list
// ran twitterescaped.json at 0.75-0.92 of the AVX2 scan; the AVX-512 list
// keeps it (see the hand-over in docs/benchmarks.md).
constexpr std::size_t escape_sample = glance + sample_step;
constexpr std::size_t escape_heavy_least = escape_sample / 16;
static_assert(escape_sample <= hand_over_sample);

bool scans_faster(const kernel_path& p, std::string_view src)
{
    if (src.size() < hand_over_sample)
        return false;
    text_sample s = p.entries->sample(src.data(), glance);
    if (s.marks < glance_sparse_below)
        return true;
    for (std::size_t done = glance; done < hand_over_sample;) {
        const std::size_t n = std::min(sample_step, hand_over_sample - done);
        const text_sample step = p.entries->sample(src.data() + done, n);
        s.digits += step.digits;
        s.marks += step.marks;
        s.backslashes += step.backslashes;
        done += n;
        if (s.digits >= digit_heavy_least)
            return true;  // digit heavy, whatever the rest holds
        if (p.hands_over_escapes && done == escape_sample && s.backslashes >= escape_heavy_least)
            return true;
        // Tokens enough, and too few bytes left to make it digit heavy.
        if (s.marks >= token_sparse_below && s.digits + (hand_over_sample - done) < digit_heavy_least)
            return false;
    }
    return s.marks < token_sparse_below;
}

// ---- The route -------------------------------------------------------------

// The path chosen (by processor, or forced); where it hands texts over to
// (null when it does not, or when forced); the path that runs texts too
// short to be judged; the path that ran last.
std::atomic<const kernel_path*> chosen{nullptr};
std::atomic<const kernel_path*> chosen_hand_over{nullptr};
std::atomic<const kernel_path*> chosen_short{nullptr};
std::atomic<const kernel_path*> last_run{nullptr};

const kernel_path* find(std::string_view name)
{
    for (const auto& p : paths)
        if (name == p.name && usable(p))
            return &p;
    return nullptr;
}

// Routes to `p` with its hand-over.
void choose(const kernel_path* p)
{
    const kernel_path* h = p->hands_over_to ? find(p->hands_over_to) : nullptr;
    chosen_hand_over.store(h, std::memory_order_relaxed);
    chosen.store(p, std::memory_order_relaxed);
    chosen_short.store(h && p->hands_over_short ? h : p, std::memory_order_relaxed);
}

void choose_by_processor()
{
    const kernel_path* p = &paths[0];  // the portable path runs everywhere
    for (const auto& candidate : paths)
        if (usable(candidate))
            p = &candidate;
    choose(p);
}

// The route of a call that the lean entry below does not settle: the first
// call of the run, which picks the path, and a text long enough to be judged
// for the hand-over.  Out of line, so that the entry stays a few
// instructions and a tail call.
[[gnu::noinline]] const kernel_path* judged_path(std::string_view src)
{
    const kernel_path* p = chosen.load(std::memory_order_relaxed);
    if (!p) {
        choose_by_processor();
        p = chosen.load(std::memory_order_relaxed);
    }
    if (src.size() < hand_over_sample)
        return chosen_short.load(std::memory_order_relaxed);
    if (const kernel_path* h = chosen_hand_over.load(std::memory_order_relaxed))
        if (scans_faster(*p, src))
            p = h;
    return p;
}

// The path that runs `src`.  The line filter calls the kernel once per
// payload, and most log payloads are shorter than the hand-over's sample,
// which scans_faster never judges: for them the route is settled when the
// path is chosen.
inline const json_path_entries& path_for(std::string_view src)
{
    const kernel_path* p = chosen_short.load(std::memory_order_relaxed);
    if (!p || src.size() >= hand_over_sample) [[unlikely]]
        p = judged_path(src);
    last_run.store(p, std::memory_order_relaxed);
    return *p->entries;
}

}  // namespace

bool reindent_json_processor_has(std::string_view target)
{
    return has_all(target);
}

std::vector<std::string_view> reindent_json_built_paths()
{
    std::vector<std::string_view> names;
    for (const auto& p : paths)
        names.emplace_back(p.name);
    return names;
}

std::vector<std::string_view> reindent_json_paths()
{
    std::vector<std::string_view> names;
    for (const auto& p : paths)
        if (usable(p))
            names.emplace_back(p.name);
    return names;
}

bool reindent_json_force_path(std::string_view name)
{
    const kernel_path* p = find(name);
    if (!p)
        return false;
    chosen_hand_over.store(nullptr, std::memory_order_relaxed);
    chosen.store(p, std::memory_order_relaxed);
    chosen_short.store(p, std::memory_order_relaxed);
    return true;
}

bool reindent_json_route_like(std::string_view name)
{
    const kernel_path* p = find(name);
    if (!p)
        return false;
    choose(p);
    return true;
}

void reindent_json_route_by_processor()
{
    choose_by_processor();
}

const char* reindent_json_last_path()
{
    const kernel_path* p = last_run.load(std::memory_order_relaxed);
    return p ? p->name : nullptr;
}

json_result reindent_json_to(json_out& out, std::string_view src,
                             std::string_view prefix, std::string_view indent)
{
    return path_for(src).reindent_to(out, src, prefix, indent);
}

bool json_valid(std::string_view src)
{
    return path_for(src).valid(src);
}
