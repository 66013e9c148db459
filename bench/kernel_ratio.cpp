// kernel_ratio: reindent_json next to simdjson's DOM parse on the same
// inputs, interleaved round by round in one process, so that the ratio of
// their medians holds on a loaded machine where absolute figures do not.
//
//   kernel_ratio [--dir DIR] [--rounds N] [--ms MS] [--path NAME | --route-like NAME]
//                [--simdjson IMPL] [--data FILE] [--check] [SET...]
//   kernel_ratio --dump FILE     re-indented FILE on stdout (status 1 if invalid)
//
// Sets: the standard JSON benchmark files found in DIR (default: the
// VORN_JSON_BENCH_DIR environment variable, else ../shared/testdata/json-bench
// beside the source tree; skipped with a message when absent), and the log
// corpus payloads ("corpus") and the large payloads ("large") of
// kernel_bench.  --path forces one of the kernel's instruction-set paths;
// --route-like routes as a processor whose widest path is NAME would (say
// "avx2_list": what an AVX2-only processor runs).  --simdjson picks
// simdjson's implementation by name (say "haswell") in place of its best.
// Prints a Markdown table: MB/s of input, medians over the rounds; --data
// also writes its rows as "name MB/s MB/s ratio" lines for plotting.
// --check times json_valid (the walk without output) in place of
// reindent_json, to show what the layout costs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kernel_inputs.h"
#include "payloads.h"
#include "reindent_json.h"
#include "reindent_json_paths.h"

#if defined(HAVE_SIMDJSON)
#include <simdjson.h>
#endif

namespace {

using bench::input_set;
using bench::median;
using bench::read_file;
using bench::standard_files;

using clock_type = std::chrono::steady_clock;

// Seconds for `reps` passes of `fn` over the set.
template <class Fn>
double time_passes(const input_set& set, int reps, Fn&& fn)
{
    auto t0 = clock_type::now();
    for (int r = 0; r < reps; ++r)
        for (std::size_t i = 0; i < set.texts.size(); ++i)
            if (!fn(i)) {
                std::fprintf(stderr, "kernel_ratio: %s rejected\n", set.name.c_str());
                std::exit(1);
            }
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

int usage()
{
    std::fprintf(stderr,
                 "usage: kernel_ratio [--dir DIR] [--rounds N] [--ms MS] [--path NAME | --route-like NAME]\n"
                 "                    [--simdjson IMPL] [--data FILE] [--check] [SET...]\n"
                 "       kernel_ratio --dump FILE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* env_dir = std::getenv("VORN_JSON_BENCH_DIR");
    bench::run_options run{env_dir ? env_dir : VORN_SOURCE_DIR "/../shared/testdata/json-bench", 21, 20};
    const std::string& dir = run.dir;
    std::vector<std::string> only;
    FILE* data = nullptr;
    bool check_only = false;
    const char* path = nullptr;
    bool routed = false;  // path names a route, with its hand-overs
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool has_value = i + 1 < argc;
        if (a == "--dump" && has_value) {
            std::string src = read_file(argv[++i]), dst;
            if (!reindent_json(dst, src, "", "  "))
                return 1;
            return std::fwrite(dst.data(), 1, dst.size(), stdout) == dst.size() ? 0 : 1;
        } else if (bench::take_run_option(argc, argv, i, run)) {
        } else if (a == "--path" && has_value) {
            path = argv[++i];
            if (!reindent_json_force_path(path)) {
                std::fprintf(stderr, "kernel_ratio: no path %s on this machine\n", argv[i]);
                return 2;
            }
        } else if (a == "--route-like" && has_value) {
            path = argv[++i];
            routed = true;
            if (!reindent_json_route_like(path)) {
                std::fprintf(stderr, "kernel_ratio: no path %s on this machine\n", argv[i]);
                return 2;
            }
        } else if (a == "--simdjson" && has_value) {
#if defined(HAVE_SIMDJSON)
            const auto* impl = simdjson::get_available_implementations()[argv[++i]];
            if (!impl || !impl->supported_by_runtime_system()) {
                std::fprintf(stderr, "kernel_ratio: no simdjson implementation %s here\n", argv[i]);
                return 2;
            }
            simdjson::get_active_implementation() = impl;
#else
            ++i;
#endif
        } else if (a == "--check") {
            check_only = true;
        } else if (a == "--data" && has_value) {
            data = std::fopen(argv[++i], "w");
            if (!data) {
                std::perror(argv[i]);
                return 2;
            }
        } else if (a.size() > 0 && a[0] == '-') {
            return usage();
        } else {
            only.push_back(a);
        }
    }

    std::vector<input_set> sets;
    if (std::filesystem::is_directory(dir)) {
        for (const char* f : standard_files) {
            if (!only.empty() && std::find(only.begin(), only.end(), f) == only.end())
                continue;
            input_set s{f, {read_file(std::filesystem::path(dir) / f)}};
            if (!s.texts[0].empty())
                sets.push_back(std::move(s));
        }
    } else {
        std::fprintf(stderr, "kernel_ratio: %s not found, standard files skipped\n", dir.c_str());
    }
    {
        bench::rng r(77);
        input_set corpus{"corpus", {}};
        for (int i = 0; i < 4000; ++i) {
            std::string s;
            bench::append_service_payload(s, r);
            corpus.texts.push_back(std::move(s));
        }
        sets.push_back(std::move(corpus));
        input_set large{"large", {}};
        for (int i = 0; i < 16; ++i)
            large.texts.push_back(bench::large_payload(r));
        sets.push_back(std::move(large));
    }
    if (!only.empty())
        std::erase_if(sets, [&](const input_set& s) {
            return std::find(only.begin(), only.end(), s.name) == only.end();
        });
    for (auto& s : sets)
        for (const auto& t : s.texts)
            s.bytes += t.size();

    std::printf("kernel path: %s%s; simdjson: %s; %d rounds of at least %.0f ms per contender\n\n",
                path ? path : "the processor's, with its hand-overs",
                routed ? ", routed with its hand-overs" : "",
#if defined(HAVE_SIMDJSON)
                simdjson::get_active_implementation()->name().c_str(),
#else
                "-",
#endif
                run.rounds, run.ms);
    std::printf("| input | bytes | %s MB/s | simdjson DOM parse MB/s | ratio |\n",
                check_only ? "json_valid" : "reindent_json");
    std::printf("|---|---:|---:|---:|---:|\n");
    std::string dst;
    for (const auto& set : sets) {
        auto kernel = [&](std::size_t i) {
            if (check_only)
                return json_valid(set.texts[i]);
            dst.clear();
            return reindent_json(dst, set.texts[i], "", "  ");
        };
#if defined(HAVE_SIMDJSON)
        std::vector<simdjson::padded_string> padded;
        for (const auto& t : set.texts)
            padded.emplace_back(t);
        simdjson::dom::parser parser;
        auto peer = [&](std::size_t i) { return parser.parse(padded[i]).error() == simdjson::SUCCESS; };
#endif
        // Passes per timing so that each takes about `ms`.
        auto calibrate = [&](auto&& fn) {
            double one = std::max(time_passes(set, 1, fn), 1e-7);
            return std::max(1, static_cast<int>(run.ms / 1000 / one));
        };
        int kreps = calibrate(kernel);
        std::vector<double> k, p;
#if defined(HAVE_SIMDJSON)
        int preps = calibrate(peer);
#endif
        for (int r = 0; r < run.rounds; ++r) {
            k.push_back(set.bytes * kreps / time_passes(set, kreps, kernel) / 1e6);
#if defined(HAVE_SIMDJSON)
            p.push_back(set.bytes * preps / time_passes(set, preps, peer) / 1e6);
#endif
        }
        double km = median(k);
        if (p.empty()) {
            std::printf("| %s | %zu | %.0f | - | - |\n", set.name.c_str(), set.bytes, km);
        } else {
            double pm = median(p);
            std::printf("| %s | %zu | %.0f | %.0f | %.2f |\n", set.name.c_str(), set.bytes, km,
                        pm, km / pm);
            if (data)
                std::fprintf(data, "%s %.0f %.0f %.3f\n", set.name.c_str(), km, pm, km / pm);
        }
        std::fflush(stdout);
    }
    return data && std::fclose(data) != 0 ? 1 : 0;
}
