// Fuzz target for the JSON re-indenter.  Checks, for any byte string:
//  - reindent_json, json_valid and the plain checker agree on the verdict,
//    and on acceptance the plain re-indenter gives the same bytes;
//  - the walk in place on the text padded, its padding ending where an
//    inaccessible page begins and holding bytes that would change the
//    verdict were they read as the text's, gives the same verdict;
//  - on failure dst keeps exactly what it held before the call;
//  - without a prefix, re-indenting the output again gives it unchanged,
//    and removing whitespace outside strings from input and output gives
//    the same bytes;
//  - the streaming form with a tiny output window, on that padded text,
//    writes the same bytes;
//  - where simdjson is linked, its parser gives the same verdict but in the
//    four classes where the two differ by design (simdjson_oracle.h).
// The first input byte picks the indent and the window size, the second the
// prefix; the rest is the JSON text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "guarded_block.h"
#include "plain_json.h"
#include "reindent_checks.h"
#include "reindent_json.h"
#if defined(VORN_HAVE_SIMDJSON)
#include "simdjson_oracle.h"
#endif

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

void check_input(const std::uint8_t* data, std::size_t size)
{
    static constexpr std::string_view indents[] = {"  ", "\t", "", "    "};
    const std::string_view indent = indents[data[0] & 3];
    const std::size_t window = 1 + (data[0] >> 2);
    // Mostly no prefix, as the filter uses; otherwise 64 to 191 bytes, to
    // cross the length of the walk's line-break template.
    const std::string prefix(data[1] < 128 ? 0 : data[1] - 64, '>');
    const std::string_view src(reinterpret_cast<const char*>(data + 2), size - 2);

    const std::string junk("junk\0\xff", 6);
    std::string dst = junk;
    const bool ok = reindent_json(dst, src, prefix, indent);
    check(json_valid(src) == ok);
    check(dst.compare(0, junk.size(), junk) == 0);
    if (!ok) {
        check(dst == junk);
    }
    static guarded_block block;
    const padded_view padded = block.place_padded(src);
    check(json_valid(padded) == ok);

#if defined(VORN_HAVE_SIMDJSON)
    if (const simdjson_oracle::outcome o = simdjson_oracle::compare(src); !o.fault.empty()) {
        (void)std::fprintf(stderr, "reindent_json_fuzz: against simdjson: %s\n", o.fault.c_str());
        std::abort();
    }
#endif

    plain_json::parser plain(src, prefix, indent);
    const plain_json::verdict v = plain.run();
    if (v != plain_json::verdict::too_deep) {
        check((v == plain_json::verdict::accepted) == ok);
        if (ok)
            check(plain.out() == std::string_view(dst).substr(junk.size()));
    }
    if (!ok)
        return;

    const std::string out = dst.substr(junk.size());
    if (prefix.empty()) {
        // With a prefix the output is no longer JSON itself.
        std::string again;
        check(reindent_json(again, out, prefix, indent));
        check(again == out);
        check(squeeze(out) == squeeze(src));
    }

    json_result r;
    check(reindent_in_windows(padded, prefix, indent, window, r) == out);
    check(r == json_result::ok);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size >= 2)
        check_input(data, size);
    return 0;
}
