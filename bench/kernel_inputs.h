// What the in-process kernel benchmarks (kernel_ratio, kernel_ab) share: the
// thirteen standard JSON files by name, a set of inputs, reading a file
// whole, the options of a timed run, and the median of its rounds.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

// Where the standard files are, and how long a run is.
struct run_options {
    std::string dir;
    int rounds;
    double ms;  // the least time of one timing
};

// Takes argv[i], and its value after it, when it is --dir, --rounds or --ms.
inline bool take_run_option(int argc, char** argv, int& i, run_options& o)
{
    const std::string a = argv[i];
    if (i + 1 >= argc)
        return false;
    if (a == "--dir")
        o.dir = argv[++i];
    else if (a == "--rounds")
        o.rounds = std::max(1, std::atoi(argv[++i]));
    else if (a == "--ms")
        o.ms = std::atof(argv[++i]);
    else
        return false;
    return true;
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace bench
