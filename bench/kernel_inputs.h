// The inputs of the kernel timing (kernel_bench.cpp): the payloads of the
// real log files and the generated short, medium and long payload sets (the
// tool's own work), then the thirteen standard JSON files (larger than any
// line the tool reads: for comparison only), built in this one place.  Each
// text is kept padded (json/padded_input.h), so that the kernel walks it
// where it lies and no copy is timed.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "json/padded_input.h"
#include "log_gen.h"

#ifndef VORN_SOURCE_DIR
#define VORN_SOURCE_DIR "."
#endif

namespace bench {

struct input_set {
    std::string name;
    std::vector<std::string> padded;  // each text, then json_pad zero bytes
    std::size_t bytes = 0;            // the texts', without their padding

    void add(std::string_view text)
    {
        padded.emplace_back(text).append(json_pad, '\0');
        bytes += text.size();
    }
    std::size_t count() const { return padded.size(); }
    std::string_view text(std::size_t i) const
    {
        return {padded[i].data(), padded[i].size() - json_pad};
    }
    padded_view view(std::size_t i) const
    {
        return {padded[i].data(), padded[i].size() - json_pad};
    }
};

inline std::string read_file(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline const char* const standard_files[] = {
    "citm_catalog.json",  "instruments.json",    "apache_builds.json", "twitter.json",
    "github_events.json", "update-center.json",  "random.json",        "marine_ik.json",
    "gsoc-2018.json",     "twitterescaped.json", "mesh.json",          "canada.json",
    "numbers.json"};

// The folder of the standard files: `dir` when given, else
// VORN_JSON_BENCH_DIR, else shared/testdata/json-bench beside the source
// tree (where the project's machines keep it).
inline std::string data_dir(const std::string& dir)
{
    if (!dir.empty())
        return dir;
    if (const char* env = std::getenv("VORN_JSON_BENCH_DIR"))
        return env;
    return VORN_SOURCE_DIR "/../shared/testdata/json-bench";
}

// The folder of the real log files: VORN_REAL_LOGS_DIR, else
// shared/testdata/real-logs beside the source tree.
inline std::string real_logs_dir()
{
    if (const char* env = std::getenv("VORN_REAL_LOGS_DIR"))
        return env;
    return VORN_SOURCE_DIR "/../shared/testdata/real-logs";
}

inline const char* const real_log_files[] = {"zeek-dns.log", "windows-events.log", "gharchive.log"};

// The sets, in this order:
//  - each real log file found (a missing one is named on stderr and
//    skipped): the payload of each line, from its first '{';
//  - "short" (4,000 payloads under 512 bytes), "medium" (1,000 of 0.5-4
//    KiB) and "long" (64 of 4-64 KiB), as log_gen::sized_payload makes them;
//  - the standard files found in `dir`, each a set of one text.
inline std::vector<input_set> make_sets(const std::string& dir)
{
    std::vector<input_set> sets;
    for (const char* f : real_log_files) {
        const std::string text = read_file(std::filesystem::path(real_logs_dir()) / f);
        if (text.empty()) {
            std::fprintf(stderr, "kernel_bench: %s/%s not found, skipped\n",
                         real_logs_dir().c_str(), f);
            continue;
        }
        input_set s{f, {}};
        for (std::size_t at = 0; at < text.size();) {
            std::size_t lf = text.find('\n', at);
            if (lf == std::string::npos)
                lf = text.size();
            const std::size_t brace = text.find('{', at);
            if (brace < lf)
                s.add(std::string_view(text).substr(brace, lf - brace));
            at = lf + 1;
        }
        sets.push_back(std::move(s));
    }
    log_gen::rng r(77);
    const struct {
        const char* name;
        int count;
        std::size_t lo, hi;
    } sized[] = {{"short", 4000, 200, 512}, {"medium", 1000, 512, 4096}, {"long", 64, 4096, 65000}};
    for (const auto& z : sized) {
        input_set s{z.name, {}};
        for (int i = 0; i < z.count; ++i)
            s.add(log_gen::sized_payload(r, z.lo, z.hi));
        sets.push_back(std::move(s));
    }
    if (!std::filesystem::is_directory(dir))
        std::fprintf(stderr, "kernel_bench: %s not found, standard files skipped\n", dir.c_str());
    else
        for (const char* f : standard_files) {
            const std::string text = read_file(std::filesystem::path(dir) / f);
            if (text.empty()) {
                std::fprintf(stderr, "kernel_bench: %s/%s not found, skipped\n", dir.c_str(), f);
                continue;
            }
            input_set s{f, {}};
            s.add(text);
            sets.push_back(std::move(s));
        }
    return sets;
}

}  // namespace bench
