// kernel_bench: the re-indentation kernel timed as the tool runs it (its
// destination policy, reindent_payload.h, into the line filter's kept buffers,
// the output thrown away), next to simdjson's DOM parse, on the same inputs
// in one process.  The contenders take turns round by round, each round
// starting with another, and every ratio is the median of the per-round
// ratios, so that it holds on a loaded machine where absolute figures do not.
// The tool's kernel runs twice: their ratio is the A/A spread.
//
//   kernel_bench [--dir DIR] [--rounds N] [--ms MS] [--only SET]... [--check]
//                [--mode MODE]... [--ratio A/B]... [--data FILE]
//   kernel_bench --dump FILE [--mode MODE]   FILE as the tool prints it, on stdout
//   kernel_bench --ab [options] --path NAME... -- LABEL=LIB...
//   kernel_bench --probe NAME -- LABEL=LIB...  status 0 when every build has NAME
//
// Modes (default: all that this machine has): "tool" (the kernel as the
// line filter runs it) and "tool-again" (the same, for the A/A), "string"
// (the string form, reindent_json), "simdjson" (its best implementation
// here), "simdjson-haswell" (its AVX2 one) and, in a build given a yyjson
// checkout (bench/CMakeLists.txt), "yyjson" (read and pretty-print);
// besides, on request only, "tool-write" (the tool with each payload's
// output written to /dev/null, one write(2) a payload as the tool makes
// one a line) and "write-only" (those writes alone, of each payload's
// text): tool-write less write-only against tool is what the walk loses
// to the kernel's work between payloads, its caches and predictors.
// --check times json_valid in place of the layout.  Sets: kernel_inputs.h.
// --data writes "set MB/s MB/s ratio" lines of the first ratio (by default
// the tool against simdjson's best), for plotting.
//
// --ab times builds of the kernel loaded from shared objects
// (bench/kernel_ab.sh builds them, each with kernel_ab_shim.cpp), each
// routed by --path ("auto": as the build runs by itself; older builds with
// several paths also take a path's name or "like:NAME"); the ratios are
// each build against the first, and with three or more the last against
// the second (the A/A spread when those are one build loaded twice).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include "kernel_inputs.h"
#include "reindent_json.h"
#include "reindent_payload.h"

#if defined(HAVE_SIMDJSON)
#include <simdjson.h>
#endif
#if defined(HAVE_YYJSON)
#include <yyjson.h>
#endif

namespace {

using bench::input_set;

// Runs text `i` of the set it was made for; false when it was rejected.
using text_fn = std::function<bool(std::size_t)>;

struct contender {
    std::string label;
    std::function<bool()> select;  // routes the kernel before each timing
    std::function<text_fn(const input_set&)> bind;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct tool_run {
    payload_buffers bufs;
    unsigned sum = 0;
    std::string dst;
};

// /dev/null, opened once for the contenders that write.
int dev_null()
{
    static const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    return fd;
}

text_fn bind_tool(const input_set& set, const char* form)
{
    auto run = std::make_shared<tool_run>();
    const std::string_view f = form;
    return [run, &set, f](std::size_t i) {
        // The tool's forms walk the text where it lies, padded; the string
        // form copies it, as its callers' texts have no padding.
        const padded_view t = set.view(i);
        if (f == "check")
            return json_valid(t);
        if (f == "string") {
            run->dst.clear();
            return reindent_json(run->dst, set.text(i), "", "  ");
        }
        if (f == "write-only")
            return write(dev_null(), t.data, t.size) == static_cast<ssize_t>(t.size);
        if (f == "write") {
            auto to_null = [](char* p, std::size_t n, bool) {
                return write(dev_null(), p, n) == static_cast<ssize_t>(n);
            };
            return reindent_payload(run->bufs, t, to_null) == payload_result::written;
        }
        // The tool's destination with its output thrown away: the first
        // byte of each piece is read, so that the walk's stores are kept.
        auto discard = [&](char* p, std::size_t n, bool) {
            run->sum += n ? static_cast<unsigned char>(*p) : 0;
            return true;
        };
        return reindent_payload(run->bufs, t, discard) == payload_result::written;
    };
}

#if defined(HAVE_SIMDJSON)
const simdjson::implementation* simdjson_named(std::string_view name)
{
    if (name.empty())
        return simdjson::get_available_implementations().detect_best_supported();
    const auto* impl = simdjson::get_available_implementations()[name];
    return impl && impl->supported_by_runtime_system() ? impl : nullptr;
}

struct simdjson_run {
    std::vector<simdjson::padded_string> padded;
    simdjson::dom::parser parser;
};

contender simdjson_contender(const std::string& label, const simdjson::implementation* impl)
{
    auto select = [impl] {
        simdjson::get_active_implementation() = impl;
        return true;
    };
    auto bind = [impl](const input_set& set) -> text_fn {
        auto run = std::make_shared<simdjson_run>();
        std::size_t most = 0;
        for (std::size_t i = 0; i < set.count(); ++i) {
            run->padded.emplace_back(set.text(i));
            most = std::max(most, set.text(i).size());
        }
        // The parser takes its implementation when it allocates: once, here.
        simdjson::get_active_implementation() = impl;
        if (run->parser.allocate(most) != simdjson::SUCCESS)
            return [](std::size_t) { return false; };
        return [run](std::size_t i) {
            return run->parser.parse(run->padded[i]).error() == simdjson::SUCCESS;
        };
    };
    return {label + " (" + std::string(impl->name()) + ")", select, bind};
}
#endif

#if defined(HAVE_YYJSON)
// yyjson's read, then its pretty-print with two spaces into a string it
// allocates, freed at once: what a re-indenter built on it does.
contender yyjson_contender()
{
    auto bind = [](const input_set& set) -> text_fn {
        return [&set](std::size_t i) {
            const std::string_view t = set.text(i);
            yyjson_doc* doc = yyjson_read(t.data(), t.size(), 0);
            if (!doc)
                return false;
            std::size_t len = 0;
            char* out = yyjson_write(doc, YYJSON_WRITE_PRETTY_TWO_SPACES, &len);
            yyjson_doc_free(doc);
            std::free(out);
            return out != nullptr;
        };
    };
    return {std::string("yyjson (") + YYJSON_VERSION_STRING + ")", [] { return true; }, bind};
}
#endif

// The contender of `mode`, or false when this machine or build has none.
bool make_contender(const std::string& mode, bool check, contender& c)
{
    const char* form = check ? "check" : "layout";
    auto tool = [&](std::string label, std::function<bool()> select, const char* f) {
        c = {std::move(label), std::move(select),
             [f](const input_set& s) { return bind_tool(s, f); }};
        return true;
    };
    if (mode == "tool" || mode == "tool-again")
        return tool(
            mode, [] { return true; }, form);
    if (mode == "string")
        return tool(
            mode, [] { return true; }, "string");
    if (mode == "tool-write" || mode == "write-only")
        return tool(
            mode, [] { return dev_null() >= 0; }, mode == "tool-write" ? "write" : "write-only");
#if defined(HAVE_YYJSON)
    if (mode == "yyjson") {
        c = yyjson_contender();
        return true;
    }
#endif
#if defined(HAVE_SIMDJSON)
    if (mode == "simdjson" || mode == "simdjson-haswell") {
        const auto* impl = simdjson_named(mode == "simdjson" ? "" : "haswell");
        if (!impl)
            return false;
        c = simdjson_contender(mode, impl);
        return true;
    }
#endif
    return false;
}

std::vector<std::string> default_modes()
{
    return {"tool", "tool-again", "simdjson", "simdjson-haswell", "yyjson"};
}

// A build of the kernel loaded from a shared object (kernel_ab_shim.cpp).
struct build {
    std::string label;
    bool (*layout)(const char*, std::size_t);
    bool (*valid)(const char*, std::size_t);
    bool (*route)(const char*);
};

template <class T>
T symbol(void* lib, const char* name)
{
    void* s = dlsym(lib, name);
    if (!s) {
        std::fprintf(stderr, "kernel_bench: %s\n", dlerror());
        std::exit(2);
    }
    return reinterpret_cast<T>(s);
}

bool load_build(const std::string& arg, std::vector<build>& builds)
{
    const auto eq = arg.find('=');
    if (eq == std::string::npos) {
        std::fprintf(stderr, "kernel_bench: %s is not LABEL=LIB\n", arg.c_str());
        return false;
    }
    void* h = dlopen(arg.substr(eq + 1).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        std::fprintf(stderr, "kernel_bench: %s\n", dlerror());
        return false;
    }
    using text_call = bool (*)(const char*, std::size_t);
    const char* form = symbol<const char* (*)()>(h, "kab_form")();
    if (std::string_view(form) != "tool")
        std::fprintf(stderr, "kernel_bench: %s times the %s destination (its tree has no other)\n",
                     arg.substr(0, eq).c_str(), form);
    // A build that walks its texts in place names the padding it reads;
    // the texts carry this tree's (kernel_inputs.h).  Older builds copy.
    if (void* pad = dlsym(h, "kab_pad");
        pad && reinterpret_cast<std::size_t (*)()>(pad)() > json_pad) {
        std::fprintf(stderr, "kernel_bench: %s reads more padding than %zu bytes\n",
                     arg.substr(0, eq).c_str(), json_pad);
        return false;
    }
    builds.push_back({arg.substr(0, eq), symbol<text_call>(h, "kab_layout"),
                      symbol<text_call>(h, "kab_valid"),
                      symbol<bool (*)(const char*)>(h, "kab_route")});
    return true;
}

contender build_contender(const build& b, const std::string& path, bool check)
{
    auto call = check ? b.valid : b.layout;
    return {b.label, [&b, path] { return b.route(path.c_str()); },
            [call](const input_set& set) -> text_fn {
                // Each text is followed by json_pad zero bytes, as a
                // padded build's shim takes it (kernel_ab_shim.cpp).
                return [call, &set](std::size_t i) {
                    return call(set.text(i).data(), set.text(i).size());
                };
            }};
}

struct ratio {
    std::size_t a, b;  // contender a over contender b
};

struct run_options {
    int rounds = 15;
    double ms = 10;  // the least time of one timing
    FILE* data = nullptr;
};

// The timing thread's own CPU time: on a shared machine, time the thread
// spends waiting for a core is not the kernel's.  The rounds, interleaved,
// still see the same caches and frequency.
double thread_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Times every contender on every set, interleaved, and prints one Markdown
// row per set (`tag` in a second column when not empty).
bool time_sets(const std::vector<input_set>& sets, const std::vector<contender>& cs,
               const std::vector<ratio>& ratios, const run_options& run, const std::string& tag)
{
    for (const auto& set : sets) {
        std::vector<text_fn> fns;
        for (const auto& c : cs)
            fns.push_back(c.bind(set));
        // Seconds for `reps` passes of contender k over the set.
        auto passes = [&](std::size_t k, int reps) {
            if (!cs[k].select()) {
                std::fprintf(stderr, "kernel_bench: %s cannot be routed\n", cs[k].label.c_str());
                std::exit(2);
            }
            const double t0 = thread_seconds();
            for (int r = 0; r < reps; ++r)
                for (std::size_t i = 0; i < set.count(); ++i)
                    if (!fns[k](i)) {
                        std::fprintf(stderr, "kernel_bench: %s rejected %s\n", cs[k].label.c_str(),
                                     set.name.c_str());
                        std::exit(1);
                    }
            return thread_seconds() - t0;
        };
        std::vector<int> reps;
        for (std::size_t k = 0; k < cs.size(); ++k)
            reps.push_back(
                std::max(1, static_cast<int>(run.ms / 1000 / std::max(passes(k, 1), 1e-7))));
        std::vector<std::vector<double>> mbs(cs.size());
        for (int r = 0; r < run.rounds; ++r)
            for (std::size_t n = 0; n < cs.size(); ++n) {
                const std::size_t k = (n + static_cast<std::size_t>(r)) % cs.size();
                mbs[k].push_back(static_cast<double>(set.bytes) * reps[k] / 1e6 /
                                 passes(k, reps[k]));
            }
        std::printf("| %s |", set.name.c_str());
        if (!tag.empty())
            std::printf(" %s |", tag.c_str());
        for (const auto& m : mbs)
            std::printf(" %.0f |", median(m));
        std::vector<double> med_ratio;
        for (const auto& q : ratios) {
            std::vector<double> per_round;
            for (int r = 0; r < run.rounds; ++r)
                per_round.push_back(mbs[q.a][r] / mbs[q.b][r]);
            med_ratio.push_back(median(per_round));
            std::printf(" %.3f |", med_ratio.back());
        }
        std::printf("\n");
        std::fflush(stdout);
        if (run.data && !ratios.empty())
            std::fprintf(run.data, "%s %.0f %.0f %.3f\n", set.name.c_str(),
                         median(mbs[ratios[0].a]), median(mbs[ratios[0].b]), med_ratio[0]);
    }
    return true;
}

void print_header(const std::vector<contender>& cs, const std::vector<ratio>& ratios, bool tagged)
{
    std::printf("| input |%s", tagged ? " path |" : "");
    for (const auto& c : cs)
        std::printf(" %s MB/s |", c.label.c_str());
    for (const auto& q : ratios)
        std::printf(" %s / %s |", cs[q.a].label.c_str(), cs[q.b].label.c_str());
    std::printf("\n|---|%s", tagged ? "---|" : "");
    for (std::size_t k = 0; k < cs.size() + ratios.size(); ++k)
        std::printf("---:|");
    std::printf("\n");
}

// The index of the contender whose label starts with `mode`, or npos.
std::size_t find_mode(const std::vector<contender>& cs, const std::string& mode)
{
    for (std::size_t k = 0; k < cs.size(); ++k)
        if (cs[k].label == mode || cs[k].label.rfind(mode + " ", 0) == 0)
            return k;
    return std::string::npos;
}

int usage()
{
    std::fprintf(
        stderr, "usage: kernel_bench [--dir DIR] [--rounds N] [--ms MS] [--only SET]... [--check]\n"
                "                    [--mode MODE]... [--ratio A/B]... [--data FILE]\n"
                "       kernel_bench --dump FILE [--mode MODE]\n"
                "       kernel_bench --ab [options] --path NAME... -- LABEL=LIB...\n"
                "       kernel_bench --probe NAME -- LABEL=LIB...\n");
    return 2;
}

// FILE as the tool prints a payload, routed by `mode`; status 1 if invalid.
int dump(const std::string& file, const std::string& mode)
{
    contender c;
    if (!make_contender(mode, false, c) || !c.select()) {
        std::fprintf(stderr, "kernel_bench: no mode %s here\n", mode.c_str());
        return 2;
    }
    auto put = [](char* p, std::size_t n, bool) { return std::fwrite(p, 1, n, stdout) == n; };
    payload_buffers bufs;
    const padded_copy text(bench::read_file(file));
    return reindent_payload(bufs, text.view(), put) == payload_result::written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    run_options run;
    std::string dir, dump_file;
    bool check = false, ab = false, libs = false;
    std::vector<std::string> modes, paths, only, ratio_args;
    std::vector<build> builds;
    const char* probe = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (libs) {
            if (!load_build(a, builds))
                return 2;
        } else if (a == "--") {
            libs = true;
        } else if (a == "--check") {
            check = true;
        } else if (a == "--ab") {
            ab = true;
        } else if (!has_value) {
            return usage();
        } else if (a == "--dir") {
            dir = argv[++i];
        } else if (a == "--rounds") {
            run.rounds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--ms") {
            run.ms = std::atof(argv[++i]);
        } else if (a == "--only") {
            only.emplace_back(argv[++i]);
        } else if (a == "--mode") {
            modes.emplace_back(argv[++i]);
        } else if (a == "--ratio") {
            ratio_args.emplace_back(argv[++i]);
        } else if (a == "--path") {
            paths.emplace_back(argv[++i]);
        } else if (a == "--probe") {
            probe = argv[++i];
        } else if (a == "--dump") {
            dump_file = argv[++i];
        } else if (a == "--data") {
            run.data = std::fopen(argv[++i], "w");
            if (!run.data) {
                std::perror(argv[i]);
                return 2;
            }
        } else {
            return usage();
        }
    }
    if (!dump_file.empty())
        return dump(dump_file, modes.empty() ? "tool" : modes[0]);
    if (probe) {
        for (const auto& b : builds)
            if (!b.route(probe))
                return 1;
        return 0;
    }

    std::vector<input_set> sets = bench::make_sets(bench::data_dir(dir));
    if (!only.empty())
        std::erase_if(sets, [&](const input_set& s) {
            return std::find(only.begin(), only.end(), s.name) == only.end();
        });
    std::printf(
        "%s, the tool's destination; %d rounds of at least %.0f ms per contender, interleaved; "
        "ratios: medians of the per-round ratios\n\n",
        check ? "json_valid" : "re-indentation", run.rounds, run.ms);

    if (ab) {
        if (builds.size() < 2 || paths.empty()) {
            std::fprintf(stderr, "kernel_bench: --ab needs --path and two builds or more\n");
            return 2;
        }
        bool header = false;
        for (const auto& path : paths) {
            std::vector<contender> cs;
            for (const auto& b : builds)
                cs.push_back(build_contender(b, path, check));
            std::vector<ratio> ratios;
            for (std::size_t k = 1; k < cs.size(); ++k)
                ratios.push_back({k, 0});
            if (cs.size() >= 3)
                ratios.push_back({cs.size() - 1, 1});
            if (!header)
                print_header(cs, ratios, true);
            header = true;
            time_sets(sets, cs, ratios, run, path);
        }
        return 0;
    }

    const bool defaults = modes.empty();
    if (defaults)
        modes = default_modes();
    std::vector<contender> cs;
    for (const auto& m : modes) {
        contender c;
        if (make_contender(m, check, c))
            cs.push_back(std::move(c));
        else
            std::fprintf(stderr, "kernel_bench: no %s here, left out\n", m.c_str());
    }
    if (cs.empty())
        return usage();
    std::vector<ratio> ratios;
    auto add_ratio = [&](const std::string& a, const std::string& b) {
        const std::size_t i = find_mode(cs, a), j = find_mode(cs, b);
        if (i != std::string::npos && j != std::string::npos)
            ratios.push_back({i, j});
        return i != std::string::npos && j != std::string::npos;
    };
    for (const auto& q : ratio_args) {
        const auto slash = q.find('/');
        if (slash == std::string::npos || !add_ratio(q.substr(0, slash), q.substr(slash + 1))) {
            std::fprintf(stderr, "kernel_bench: --ratio %s names no two contenders\n", q.c_str());
            return 2;
        }
    }
    if (ratio_args.empty()) {
        add_ratio("tool", "simdjson");
        add_ratio("tool", "simdjson-haswell");
        add_ratio("tool", "yyjson");
        add_ratio("tool-again", "tool");
    }
    print_header(cs, ratios, false);
    time_sets(sets, cs, ratios, run, "");
    return run.data && std::fclose(run.data) != 0 ? 1 : 0;
}
