// kernel_ab: two or more builds of the kernel (shared objects made by
// bench/kernel_ab.sh, each with kernel_ab_shim.cpp) on the same inputs in one
// process, interleaved round by round, so that their ratio holds on a
// loaded machine.  Load the same build twice to see the spread of an A/A
// run beside the A/B one.
//
//   kernel_ab [--dir DIR] [--rounds N] [--ms MS] [--check] [--only SET]... --path NAME...
//             -- LABEL=LIB[@PATH]...
//   kernel_ab --probe NAME -- LABEL=LIB...   status 0 when every build has the path
//
// Paths are the kernel's names, "like:NAME" for the route of a processor whose
// widest path is NAME, or "auto" for the processor's route with its
// hand-overs.  Sets: the standard JSON files in DIR, and the payload sets of
// kernel_bench (corpus, large, strings, numbers).  Prints one Markdown row
// per set and path: the median MB/s of input (per-thread CPU time) of each
// build, and medians of per-round ratios: each build over the first, and
// with three builds or more the last over the second (the A/A spread, when
// those are one build loaded twice).  A build given as LABEL=LIB@PATH runs
// PATH whatever --path says, so that two routes of one kernel (each its own
// copy of the object: a copy loaded twice is one) are timed side by side.
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "kernel_inputs.h"
#include "payloads.h"

namespace {

struct build {
    std::string label;
    bool (*reindent)(std::string*, const char*, std::size_t);
    bool (*valid)(const char*, std::size_t);
    bool (*route)(const char*);
    std::string pinned;  // the path this build runs whatever --path says, or empty
};

using bench::input_set;
using bench::median;
using bench::read_file;
using bench::standard_files;

template <class T>
T symbol(void* lib, const char* name)
{
    void* s = dlsym(lib, name);
    if (!s) {
        std::fprintf(stderr, "kernel_ab: %s\n", dlerror());
        std::exit(2);
    }
    return reinterpret_cast<T>(s);
}

std::vector<input_set> make_sets(const std::string& dir)
{
    std::vector<input_set> sets;
    for (const char* f : standard_files) {
        input_set s{f, {read_file(std::filesystem::path(dir) / f)}};
        if (!s.texts[0].empty())
            sets.push_back(std::move(s));
        else
            std::fprintf(stderr, "kernel_ab: %s/%s not found, skipped\n", dir.c_str(), f);
    }
    bench::rng r(77);
    input_set corpus{"corpus", {}}, large{"large", {}}, strings{"strings", {}}, numbers{"numbers", {}};
    for (int i = 0; i < 4000; ++i) {
        std::string s;
        bench::append_service_payload(s, r);
        corpus.texts.push_back(std::move(s));
    }
    for (int i = 0; i < 16; ++i)
        large.texts.push_back(bench::large_payload(r));
    for (int i = 0; i < 64; ++i) {
        strings.texts.push_back(bench::string_heavy_payload(r));
        numbers.texts.push_back(bench::number_heavy_payload(r));
    }
    for (auto* s : {&corpus, &large, &strings, &numbers})
        sets.push_back(std::move(*s));
    for (auto& s : sets)
        for (const auto& t : s.texts)
            s.bytes += t.size();
    return sets;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* env_dir = std::getenv("VORN_JSON_BENCH_DIR");
    bench::run_options run{env_dir ? env_dir : "../shared/testdata/json-bench", 15, 10};
    bool check_only = false;
    std::vector<std::string> paths;
    std::vector<std::string> only;  // set names; empty: every set
    std::vector<build> builds;
    bool libs = false;
    const char* probe = nullptr;  // a path name: only whether every build has it
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (libs) {
            const auto eq = a.find('=');
            if (eq == std::string::npos) {
                std::fprintf(stderr, "kernel_ab: %s is not LABEL=LIB\n", a.c_str());
                return 2;
            }
            const auto at = a.find('@', eq);
            const std::string lib = a.substr(eq + 1, at == std::string::npos ? at : at - eq - 1);
            void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!h) {
                std::fprintf(stderr, "kernel_ab: %s\n", dlerror());
                return 2;
            }
            using reindent_fn = bool (*)(std::string*, const char*, std::size_t);
            using valid_fn = bool (*)(const char*, std::size_t);
            using route_fn = bool (*)(const char*);
            builds.push_back({a.substr(0, eq), symbol<reindent_fn>(h, "kab_reindent"),
                              symbol<valid_fn>(h, "kab_valid"), symbol<route_fn>(h, "kab_route"),
                              at == std::string::npos ? "" : a.substr(at + 1)});
        } else if (a == "--") {
            libs = true;
        } else if (bench::take_run_option(argc, argv, i, run)) {
        } else if (a == "--check") {
            check_only = true;
        } else if (a == "--path" && has_value) {
            paths.emplace_back(argv[++i]);
        } else if (a == "--only" && has_value) {
            only.emplace_back(argv[++i]);
        } else if (a == "--probe" && has_value) {
            probe = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: kernel_ab [--dir DIR] [--rounds N] [--ms MS] [--check] [--only SET]... "
                         "--path NAME... -- LABEL=LIB[@PATH]...\n");
            return 2;
        }
    }
    if (probe) {
        for (const auto& b : builds)
            if (!b.route(probe))
                return 1;
        return 0;
    }
    if (builds.size() < 2 || paths.empty()) {
        std::fprintf(stderr, "kernel_ab: needs --path and two builds or more\n");
        return 2;
    }
    std::vector<input_set> sets = make_sets(run.dir);
    if (!only.empty())
        std::erase_if(sets, [&](const input_set& s) {
            return std::find(only.begin(), only.end(), s.name) == only.end();
        });

    std::printf("%s; %d rounds of at least %.0f ms per build, interleaved\n\n",
                check_only ? "json_valid" : "reindent_json", run.rounds, run.ms);
    std::printf("| input | path |");
    for (const auto& b : builds)
        std::printf(" %s MB/s |", b.label.c_str());
    // Each build over the first, and with three or more, the last over the
    // second: the A/A spread when those two are the same build.
    std::vector<std::pair<std::size_t, std::size_t>> ratios;
    for (std::size_t k = 1; k < builds.size(); ++k)
        ratios.emplace_back(k, 0);
    if (builds.size() >= 3)
        ratios.emplace_back(builds.size() - 1, 1);
    for (const auto& [a, b] : ratios)
        std::printf(" %s / %s |", builds[a].label.c_str(), builds[b].label.c_str());
    std::printf("\n|---|---|");
    for (std::size_t k = 0; k < builds.size() + ratios.size(); ++k)
        std::printf("---:|");
    std::printf("\n");

    std::string dst;
    // The thread's own CPU time: on a shared machine, time another process
    // takes the core from this one is not counted.
    auto cpu_seconds = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
    };
    for (const auto& path : paths) {
        for (const auto& b : builds)
            if (!b.route(b.pinned.empty() ? path.c_str() : b.pinned.c_str())) {
                std::fprintf(stderr, "kernel_ab: %s has no path %s here\n", b.label.c_str(), path.c_str());
                return 2;
            }
        for (const auto& set : sets) {
            // Seconds for `reps` passes of build `b` over the set.
            auto passes = [&](const build& b, int reps) {
                const double t0 = cpu_seconds();
                for (int r = 0; r < reps; ++r)
                    for (const auto& t : set.texts) {
                        dst.clear();
                        const bool ok = check_only ? b.valid(t.data(), t.size())
                                                   : b.reindent(&dst, t.data(), t.size());
                        if (!ok) {
                            std::fprintf(stderr, "kernel_ab: %s rejected\n", set.name.c_str());
                            std::exit(1);
                        }
                    }
                return cpu_seconds() - t0;
            };
            const int reps =
                std::max(1, static_cast<int>(run.ms / 1000 / std::max(passes(builds[0], 1), 1e-7)));
            for (std::size_t k = 1; k < builds.size(); ++k)
                passes(builds[k], 1);  // each build warmed as the first was by the calibration
            std::vector<std::vector<double>> mbs(builds.size());
            for (int r = 0; r < run.rounds; ++r)
                for (std::size_t k = 0; k < builds.size(); ++k) {
                    // A different build first in each round.
                    const std::size_t j = (k + static_cast<std::size_t>(r)) % builds.size();
                    mbs[j].push_back(static_cast<double>(set.bytes) * reps / 1e6 /
                                     passes(builds[j], reps));
                }
            std::printf("| %s | %s |", set.name.c_str(), path.c_str());
            std::vector<double> med;
            for (const auto& m : mbs)
                med.push_back(median(m));
            for (double m : med)
                std::printf(" %.0f |", m);
            // Ratios are medians of the rounds' own ratios: a round's builds
            // ran back to back, under the same load.
            for (const auto& [a, b] : ratios) {
                std::vector<double> per_round;
                for (int r = 0; r < run.rounds; ++r)
                    per_round.push_back(mbs[a][static_cast<std::size_t>(r)] / mbs[b][static_cast<std::size_t>(r)]);
                std::printf(" %.3f |", median(per_round));
            }
            std::printf("\n");
            std::fflush(stdout);
        }
    }
    return 0;
}
