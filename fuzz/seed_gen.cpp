// seed_gen: writes COUNT generated seeds for a fuzz target into DIR, from
// the shared generator (log_gen.h), so that a campaign starts from inputs
// of the shapes the tool meets and the seed replay covers them too.
//
//   seed_gen reindent_json|line_filter DIR COUNT [SEED]
//
// reindent_json seeds: a byte of indent and window, no prefix, then a
// payload (a service object, a random value of every form, or a nested
// object of a few KB).  line_filter seeds: an option set (-p and -d in
// turn), no scripted faults, then a run of corpus lines.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "log_gen.h"

namespace {

std::string reindent_json_seed(log_gen::rng& r)
{
    std::string s;
    s += static_cast<char>(r.below(256));  // indent and window
    s += '\0';                             // no prefix
    switch (r.below(3)) {
    case 0:
        log_gen::append_service_payload(s, r);
        break;
    case 1:
        log_gen::append_random_value(s, r, 0);
        break;
    default:
        log_gen::append_nested(s, r, 3, 1000 + r.below(3000));
        break;
    }
    return s;
}

std::string line_filter_seed(log_gen::rng& r, unsigned i)
{
    std::string s;
    s += static_cast<char>(i & 3);  // -p, -d, both or neither
    s += '\0';                      // no read or write program
    for (unsigned n = 1 + r.below(8); n > 0; --n) {
        log_gen::append_corpus_line(s, r);
        s += r.chance(10) ? "\r\n" : "\n";
    }
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        (void)std::fputs("usage: seed_gen reindent_json|line_filter DIR COUNT [SEED]\n", stderr);
        return 2;
    }
    const std::string_view target = argv[1];
    if (target != "reindent_json" && target != "line_filter") {
        (void)std::fprintf(stderr, "seed_gen: no generated seeds for %s\n", argv[1]);
        return 2;
    }
    const unsigned count = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
    log_gen::rng r(argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1);
    for (unsigned i = 0; i < count; ++i) {
        const std::string seed = target == "line_filter" ? line_filter_seed(r, i)
                                                         : reindent_json_seed(r);
        const std::string path = std::string(argv[2]) + "/gen-" + std::to_string(i);
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(seed.data(), 1, seed.size(), f) != seed.size() ||
            std::fclose(f) != 0) {
            std::perror(path.c_str());
            return 1;
        }
    }
    return 0;
}
