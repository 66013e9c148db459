// The inputs of the kernel timing (kernel_bench.cpp): the thirteen standard
// JSON files and the generated payload sets, built in this one place.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "log_gen.h"

#ifndef VORN_SOURCE_DIR
#define VORN_SOURCE_DIR "."
#endif

namespace bench {

struct input_set {
    std::string name;
    std::vector<std::string> texts;
    std::size_t bytes = 0;
};

inline std::string read_file(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline const char* const standard_files[] = {
    "citm_catalog.json", "instruments.json",    "apache_builds.json", "twitter.json",
    "github_events.json", "update-center.json", "random.json",        "marine_ik.json",
    "gsoc-2018.json",     "twitterescaped.json", "mesh.json",         "canada.json",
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

// The standard files found in `dir` (each a set of one text; a missing one,
// or the folder, is named on stderr and skipped), then the payload sets: "corpus" (4,000
// small service objects, as log lines carry), "large" (about 60 KB nested
// objects), "strings" (long strings with escapes and multi-byte UTF-8; valid
// UTF-8, so that simdjson takes them) and "numbers" (arrays of numbers).
inline std::vector<input_set> make_sets(const std::string& dir)
{
    std::vector<input_set> sets;
    if (!std::filesystem::is_directory(dir))
        std::fprintf(stderr, "kernel_bench: %s not found, standard files skipped\n", dir.c_str());
    else
        for (const char* f : standard_files) {
            input_set s{f, {read_file(std::filesystem::path(dir) / f)}};
            if (!s.texts[0].empty())
                sets.push_back(std::move(s));
            else
                std::fprintf(stderr, "kernel_bench: %s/%s not found, skipped\n", dir.c_str(), f);
        }
    log_gen::rng r(77);
    input_set corpus{"corpus", {}}, large{"large", {}}, strings{"strings", {}}, numbers{"numbers", {}};
    for (int i = 0; i < 4000; ++i) {
        std::string s;
        log_gen::append_service_payload(s, r);
        corpus.texts.push_back(std::move(s));
    }
    for (int i = 0; i < 16; ++i)
        large.texts.push_back(log_gen::large_payload(r));
    for (int i = 0; i < 64; ++i) {
        strings.texts.push_back(log_gen::string_heavy_payload(r, true));
        numbers.texts.push_back(log_gen::number_heavy_payload(r));
    }
    for (auto* s : {&corpus, &large, &strings, &numbers})
        sets.push_back(std::move(*s));
    for (auto& s : sets)
        for (const auto& t : s.texts)
            s.bytes += t.size();
    return sets;
}

}  // namespace bench
