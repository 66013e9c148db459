// kernel_bench: reindent_json against peer JSON kernels on the same payloads,
// in MB/s of input.  Peers are compiled in only when CMake found them.
//
// Payload sets: "corpus" (small service objects as in the log corpus),
// "large" (about 60 KB nested objects), "strings" (long strings with escapes
// and multi-byte UTF-8) and "numbers" (arrays of numbers).  Every kernel
// walks the whole set once per iteration, and bytes processed count input.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "payloads.h"
#include "reindent_json.h"

#if defined(HAVE_RAPIDJSON)
#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#endif
#if defined(HAVE_NLOHMANN)
#include <nlohmann/json.hpp>
#endif
#if defined(HAVE_SIMDJSON)
#include <simdjson.h>
#endif

namespace {

using payload_set = std::vector<std::string>;

payload_set make_set(const char* name)
{
    bench::rng r(77);
    payload_set set;
    std::string_view n = name;
    if (n == "corpus") {
        for (int i = 0; i < 4000; ++i) {
            std::string s;
            bench::append_service_payload(s, r);
            set.push_back(std::move(s));
        }
    } else if (n == "large") {
        for (int i = 0; i < 16; ++i)
            set.push_back(bench::large_payload(r));
    } else if (n == "strings") {
        // Valid UTF-8 so that every peer accepts it.
        for (int i = 0; i < 64; ++i)
            set.push_back(bench::string_heavy_payload(r, true));
    } else {
        for (int i = 0; i < 64; ++i)
            set.push_back(bench::number_heavy_payload(r));
    }
    return set;
}

std::size_t total_bytes(const payload_set& set)
{
    std::size_t n = 0;
    for (const auto& s : set)
        n += s.size();
    return n;
}

template <class Kernel>
void run_kernel(benchmark::State& state, const payload_set& set, Kernel kernel)
{
    for (auto _ : state) {
        for (const auto& s : set)
            if (!kernel(s))
                state.SkipWithError("kernel rejected a payload");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total_bytes(set)));
}

void register_set(const char* set_name)
{
    // Sets live for the whole run; benchmarks hold references.
    static std::vector<payload_set*> keep;
    auto* set = new payload_set(make_set(set_name));
    keep.push_back(set);
    const std::string base = std::string(set_name) + "/";

    benchmark::RegisterBenchmark((base + "reindent_json").c_str(), [set](benchmark::State& st) {
        std::string dst;
        run_kernel(st, *set, [&](const std::string& s) {
            dst.clear();
            bool ok = reindent_json(dst, s, "", "  ");
            benchmark::DoNotOptimize(dst.data());
            return ok;
        });
    });

    // The filter's own path: the streaming form into a window that is kept
    // from payload to payload, so no per-call allocation or zero-filling.
    benchmark::RegisterBenchmark((base + "reindent_json_to").c_str(), [set](benchmark::State& st) {
        std::string win(1 << 16, '\0');
        auto grow = [](json_out& out, std::size_t need) {
            auto& w = *static_cast<std::string*>(out.ctx);
            std::size_t used = static_cast<std::size_t>(out.pos - w.data());
            w.resize(std::max(w.size() * 2, used + need));
            out.pos = w.data() + used;
            out.end = w.data() + w.size();
            return true;
        };
        run_kernel(st, *set, [&](const std::string& s) {
            json_out out{win.data(), win.data() + win.size(), grow, &win};
            bool ok = reindent_json_to(out, s, "", "  ") == json_result::ok;
            benchmark::DoNotOptimize(out.pos);
            return ok;
        });
    });

    benchmark::RegisterBenchmark((base + "memcpy").c_str(), [set](benchmark::State& st) {
        std::string dst(1 << 20, '\0');
        run_kernel(st, *set, [&](const std::string& s) {
            if (dst.size() < s.size())
                dst.resize(s.size());
            std::memcpy(dst.data(), s.data(), s.size());
            benchmark::DoNotOptimize(dst.data());
            benchmark::ClobberMemory();
            return true;
        });
    });

#if defined(HAVE_RAPIDJSON)
    benchmark::RegisterBenchmark((base + "rapidjson_pretty").c_str(), [set](benchmark::State& st) {
        rapidjson::StringBuffer sb;
        run_kernel(st, *set, [&](const std::string& s) {
            sb.Clear();
            rapidjson::PrettyWriter<rapidjson::StringBuffer> w(sb);
            w.SetIndent(' ', 2);
            rapidjson::Reader reader;
            rapidjson::StringStream in(s.c_str());
            bool ok = !reader.Parse(in, w).IsError();
            benchmark::DoNotOptimize(sb.GetString());
            return ok;
        });
    });
#endif

#if defined(HAVE_NLOHMANN)
    benchmark::RegisterBenchmark((base + "nlohmann_dump2").c_str(), [set](benchmark::State& st) {
        run_kernel(st, *set, [&](const std::string& s) {
            auto j = nlohmann::json::parse(s, nullptr, false);
            if (j.is_discarded())
                return false;
            std::string out = j.dump(2);
            benchmark::DoNotOptimize(out.data());
            return true;
        });
    });
#endif

#if defined(HAVE_SIMDJSON)
    benchmark::RegisterBenchmark((base + "simdjson_validate").c_str(), [set](benchmark::State& st) {
        // Padded copies made once, outside the timed loop, as a caller of
        // simdjson would keep its input.
        std::vector<simdjson::padded_string> padded;
        for (const auto& s : *set)
            padded.emplace_back(s);
        simdjson::dom::parser parser;
        std::size_t i = 0;
        run_kernel(st, *set, [&](const std::string&) {
            auto doc = parser.parse(padded[i]);
            i = (i + 1) % padded.size();
            return doc.error() == simdjson::SUCCESS;
        });
    });
#endif
}

}  // namespace

int main(int argc, char** argv)
{
    for (const char* set : {"corpus", "large", "strings", "numbers"})
        register_set(set);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
