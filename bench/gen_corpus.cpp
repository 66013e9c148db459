// gen_corpus: writes deterministic benchmark input to standard output.
//
//   gen_corpus corpus N      N log lines of mixed shapes (about 300 bytes each)
//   gen_corpus reindented N  the same N lines, each valid payload behind a head
//                            re-indented as -p prints it, its line breaks
//                            made 0x1F so that the line stays one line: the
//                            floor fed these writes the bytes that -p writes
//                            for the corpus, one request a line
//   gen_corpus payloads N    N valid service payloads, one per line, no head
//   gen_corpus headed N      the same N payloads, each behind the head "x "
//   gen_corpus array N       the same N payloads as one JSON array, one per
//                            line (for re-indenters that take one text only)
//   gen_corpus short N       N log lines with payloads under 512 bytes
//   gen_corpus medium N      N log lines with payloads of 0.5-4 KiB
//   gen_corpus long N        N log lines with payloads of 4-64 KiB
//                            (each behind a collector's head)
//   gen_corpus nested D      one line: x {"a": then D '[', D ']' and '}'
//   gen_corpus nolf MIB      MIB MiB of text with no LF at all
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "log_gen.h"
#include "reindent_json.h"

namespace {

constexpr std::uint64_t corpus_seed = 20261215;
constexpr std::uint64_t payload_seed = 4821;

void put(const std::string& s)
{
    if (std::fwrite(s.data(), 1, s.size(), stdout) != s.size()) {
        std::perror("gen_corpus: write");
        std::exit(1);
    }
}

int usage()
{
    std::fputs(
        "usage: gen_corpus corpus|reindented|payloads|headed|array|short|medium|long|nested|nolf COUNT\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return usage();
    const std::string what = argv[1];
    const unsigned long count = std::strtoul(argv[2], nullptr, 10);
    std::string buf;
    auto flush_if_big = [&] {
        if (buf.size() >= (1u << 20)) {
            put(buf);
            buf.clear();
        }
    };

    if (what == "corpus") {
        log_gen::rng r(corpus_seed);
        for (unsigned long i = 0; i < count; ++i) {
            log_gen::append_corpus_line(buf, r);
            buf += '\n';
            flush_if_big();
        }
    } else if (what == "reindented") {
        // The tool writes an invalid payload's line whole, the floor from
        // its brace: the heads of those lines (0.4 % of the bytes) are the
        // one difference.
        log_gen::rng r(corpus_seed);
        std::string line;
        std::string pretty;
        for (unsigned long i = 0; i < count; ++i) {
            line.clear();
            log_gen::append_corpus_line(line, r);
            const std::size_t brace = line.find('{');
            pretty.clear();
            if (brace != std::string::npos && brace > 0 &&
                reindent_json(pretty, std::string_view(line).substr(brace), "", "  ")) {
                std::replace(pretty.begin(), pretty.end(), '\n', '\x1f');
                line.replace(brace, std::string::npos, pretty);
            }
            buf += line;
            buf += '\n';
            flush_if_big();
        }
    } else if (what == "payloads" || what == "headed" || what == "array") {
        log_gen::rng r(payload_seed);
        if (what == "array")
            buf += "[\n";
        for (unsigned long i = 0; i < count; ++i) {
            if (what == "headed")
                buf += "x ";
            log_gen::append_service_payload(buf, r);
            if (what == "array" && i + 1 < count)
                buf += ',';
            buf += '\n';
            flush_if_big();
        }
        if (what == "array")
            buf += "]\n";
    } else if (what == "short" || what == "medium" || what == "long") {
        const std::size_t lo = what == "short" ? 200 : what == "medium" ? 512 : 4096;
        const std::size_t hi = what == "short" ? 512 : what == "medium" ? 4096 : 65000;
        log_gen::rng r(payload_seed + lo);
        for (unsigned long i = 0; i < count; ++i) {
            buf += "2026-12-15T02:16:09.123Z stdout F ";
            buf += log_gen::sized_payload(r, lo, hi);
            buf += '\n';
            flush_if_big();
        }
    } else if (what == "nested") {
        buf = "x {\"a\":";
        buf.append(count, '[');
        buf.append(count, ']');
        buf += "}\n";
    } else if (what == "nolf") {
        std::string block(1 << 20, 'a');
        for (std::size_t i = 0; i < block.size(); i += 64)
            block[i] = (i / 64) % 3 ? ' ' : '{';
        for (unsigned long i = 0; i < count; ++i)
            put(block);
    } else {
        return usage();
    }
    put(buf);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
