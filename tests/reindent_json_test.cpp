// JSON re-indentation, in-process: a table of payloads, the layout examples,
// deep nesting, the conformance suite, and two properties of every accepted
// input (idempotence; only whitespace outside strings changes).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "reindent_json.h"
#include "reindent_json_paths.h"

namespace {

using std::string_literals::operator""s;

// Every test runs on each instruction-set path of the kernel that this
// processor can execute, so a path it would not pick by itself is checked too.
class ReindentJson : public testing::TestWithParam<std::string_view> {
protected:
    void SetUp() override { ASSERT_TRUE(reindent_json_force_path(GetParam())); }
    void TearDown() override { reindent_json_force_path(reindent_json_paths().back()); }
};

INSTANTIATE_TEST_SUITE_P(Paths, ReindentJson, testing::ValuesIn(reindent_json_paths()),
                         [](const auto& info) { return std::string(info.param); });

struct reindent_case {
    std::string src;
    bool ok;
    std::string out = "";
};

std::string reindent(std::string_view src, bool* ok = nullptr)
{
    std::string dst;
    bool r = reindent_json(dst, src, "", "  ");
    if (ok)
        *ok = r;
    return dst;
}

// Removes whitespace outside strings.
std::string squeeze(std::string_view s)
{
    std::string r;
    bool in_string = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (in_string) {
            r += c;
            if (c == '\\' && i + 1 < s.size())
                r += s[++i];
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
            r += c;
        } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
            r += c;
        }
    }
    return r;
}

// Checks the two properties of an accepted input and its output.
void expect_properties(std::string_view src, const std::string& out)
{
    bool ok = false;
    std::string again = reindent(out, &ok);
    EXPECT_TRUE(ok) << "output not accepted again";
    EXPECT_TRUE(again == out) << "re-indenting the output changed it";
    EXPECT_TRUE(squeeze(out) == squeeze(src)) << "more than whitespace changed";
}

TEST_P(ReindentJson, Table)
{
    const reindent_case cases[] = {
        {"{}", true, "{}"},
        {"{ }", true, "{}"},
        {"[ \t\r\n]", true, "[]"},
        {"{\"a\":[]}", true, "{\n  \"a\": []\n}"},
        {"{\"a\":1} \t", true, "{\n  \"a\": 1\n} \t"},
        {" \n{\"a\" : 1 , \"b\":\t{ } }\r\n", true, "{\n  \"a\": 1,\n  \"b\": {}\n}\r\n"},
        {"{\"a\":{\"a\":1},\"a\":2}", true, "{\n  \"a\": {\n    \"a\": 1\n  },\n  \"a\": 2\n}"},
        {"[1,[2,3]]", true, "[\n  1,\n  [\n    2,\n    3\n  ]\n]"},
        {"[[[]]]", true, "[\n  [\n    []\n  ]\n]"},
        // Scalars at top level.
        {"0", true, "0"},
        {" \"s\" ", true, "\"s\" "},
        {"null", true, "null"},
        // Numbers keep their spelling.
        {"[-0,0.5,1e5,1E+5,-1.5e-3,123456789012345678901234567890,1.000]", true,
         "[\n  -0,\n  0.5,\n  1e5,\n  1E+5,\n  -1.5e-3,\n  123456789012345678901234567890,\n  1.000\n]"},
        // Strings keep their escapes and raw bytes.
        {"{\"a\":\"\\u00e9\\/\"}", true, "{\n  \"a\": \"\\u00e9\\/\"\n}"},
        {"{\"a\":\"\xff\"}", true, "{\n  \"a\": \"\xff\"\n}"},
        {"[\"\\\"\\\\\\b\\f\\n\\r\\t\\uABCD\\ud800\",\"\x7f\xc3\xa9 \"]", true,
         "[\n  \"\\\"\\\\\\b\\f\\n\\r\\t\\uABCD\\ud800\",\n  \"\x7f\xc3\xa9 \"\n]"},
        {"[\"{\\\"[,:]}\"]", true, "[\n  \"{\\\"[,:]}\"\n]"},
        {"[true,false,null]", true, "[\n  true,\n  false,\n  null\n]"},
        // Failures: structure.
        {"", false},
        {" ", false},
        {"{\"a\":1}x", false},
        {"{\"a\":1} {}", false},
        {"{\"a\":1,}", false},
        {"[1,]", false},
        {"[,1]", false},
        {"{,}", false},
        {"{\"a\":1", false},
        {"{\"a\"", false},
        {"{\"a\":", false},
        {"[1", false},
        {"[1 2]", false},
        {"{\"a\" 1}", false},
        {"{\"a\":1:2}", false},
        {"{a:1}", false},
        {"{1:1}", false},
        {"[}", false},
        {"{]", false},
        {"{\"a\":[}]}", false},
        {"]", false},
        {"\xef\xbb\xbf{}", false},
        {"{}\v", false},
        {"{}\0"s, false},
        {"\f{}", false},
        // Failures: numbers.
        {"{\"a\":01}", false},
        {"[-]", false},
        {"[-a]", false},
        {"[.5]", false},
        {"[1.]", false},
        {"[1.e5]", false},
        {"[1e]", false},
        {"[1e+]", false},
        {"[+1]", false},
        {"[0x1]", false},
        {"[1", false},
        {"-", false},
        {"[Infinity]", false},
        {"[NaN]", false},
        // Failures: literals.
        {"{\"a\":TRUE}", false},
        {"[tru]", false},
        {"[nul", false},
        {"[truex]", false},
        {"[fals]", false},
        // Failures: strings.
        {"{\"a\":\"x\ty\"}", false},
        {"[\"a\nb\"]", false},
        {"[\"\0\"]"s, false},
        {"[\"\x1f\"]", false},
        {"[\"\\x\"]", false},
        {"[\"\\u12\"]", false},
        {"[\"\\u12G4\"]", false},
        {"[\"\\", false},
        {"[\"\\u00", false},
        {"[\"abc", false},
        {"[\"abc\\\"]", false},
        {"['a']", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.src);
        bool ok = false;
        std::string out = reindent(c.src, &ok);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(out, c.out);
        if (ok)
            expect_properties(c.src, out);
    }
}

TEST_P(ReindentJson, WorkedExamples)
{
    EXPECT_EQ(reindent("{\"a\":1,\"b\":[true, {}],\"c\":{\"d\":\"x y\"}}"),
              "{\n  \"a\": 1,\n  \"b\": [\n    true,\n    {}\n  ],\n  \"c\": {\n    \"d\": \"x y\"\n  }\n}");
    EXPECT_EQ(reindent("{\"k\":[1,[2,[]],{\"z\":null}],\"e\":-1.5e+3}"),
              "{\n  \"k\": [\n    1,\n    [\n      2,\n      []\n    ],\n    {\n      \"z\": null\n"
              "    }\n  ],\n  \"e\": -1.5e+3\n}");
}

TEST_P(ReindentJson, AppendsOrLeavesDestination)
{
    std::string dst = "kept|";
    EXPECT_TRUE(reindent_json(dst, "[1]", "> ", "\t"));
    EXPECT_EQ(dst, "kept|[\n> \t1\n> ]");
    EXPECT_FALSE(reindent_json(dst, "[1,{\"a\":[2,", "", "  "));
    EXPECT_EQ(dst, "kept|[\n> \t1\n> ]");
    EXPECT_TRUE(reindent_json(dst, "{\"a\":[1]}", "", "ab"));
    EXPECT_EQ(dst, "kept|[\n> \t1\n> ]{\nab\"a\": [\nabab1\nab]\n}");
    EXPECT_TRUE(reindent_json(dst = "", "[1,[2]]", "", ""));
    EXPECT_EQ(dst, "[\n1,\n[\n2\n]\n]");
    // Output past the first guess of room, and a failure found after it.
    const std::string deep = std::string(100, '[') + "1" + std::string(100, ']');
    std::string alone;
    ASSERT_TRUE(reindent_json(alone, deep, "", "  "));
    EXPECT_TRUE(reindent_json(dst = "kept|", deep, "", "  "));
    EXPECT_EQ(dst, "kept|" + alone);
    EXPECT_FALSE(reindent_json(dst = "kept|", deep.substr(0, 150), "", "  "));
    EXPECT_EQ(dst, "kept|");
}

// The block scans: runs of whitespace and string bodies of every length
// around the block sizes, ending at every offset, with the byte that stops
// them (or breaks them) at each place, and at the very end of the input.
TEST_P(ReindentJson, BlockScanEdges)
{
    const std::string ws_cycle = " \n\r\t";
    for (std::size_t n = 0; n <= 70; ++n) {
        SCOPED_TRACE(n);
        std::string ws;
        for (std::size_t i = 0; i < n; ++i)
            ws += ws_cycle[i % 4];
        const std::string body(n, 'a');
        const std::string src = "[" + ws + "\"" + body + "\"" + ws + "," + ws + "0]" + ws;
        EXPECT_EQ(reindent(src), "[\n  \"" + body + "\",\n  0\n]" + ws);
        for (std::size_t k = 0; k < n; ++k) {
            // Bytes that are close to whitespace by value or by low nibble.
            std::string bad_ws = src;
            bad_ws[1 + k] = "\v\xa0\0\x89"[k % 4];
            bool ok = true;
            EXPECT_EQ(reindent(bad_ws, &ok), "");
            EXPECT_FALSE(ok) << "not whitespace at " << k;
            std::string ctl = src;
            ctl[1 + n + 1 + k] = '\x1f';
            EXPECT_EQ(reindent(ctl, &ok), "");
            EXPECT_FALSE(ok) << "control byte at " << k;
            std::string esc = body;
            esc.replace(k, 1, "\\\"\xff");
            EXPECT_EQ(reindent("[\"" + esc + "\"]" + ws), "[\n  \"" + esc + "\"\n]" + ws);
        }
    }
}

// Any prefix and indent: the layout with a tab indent and no prefix, with
// each line break's prefix and indents put in by hand, is the reference.
// Prefixes around the length of the walk's line-break template matter most.
TEST_P(ReindentJson, PrefixAndIndentOfAnyLength)
{
    const std::string src = "{\"a\":[1,{\"b\":[]},[[2]]],\"c\":{}}";
    std::string tabbed;
    ASSERT_TRUE(reindent_json(tabbed, src, "", "\t"));
    for (std::size_t plen = 0; plen <= 140; ++plen) {
        for (const char* indent : {"", " ", "  ", "\t", "ab", "    "}) {
            const std::string prefix(plen, static_cast<char>('P' + plen % 3));
            std::string want;
            for (std::size_t i = 0; i < tabbed.size(); ++i) {
                want += tabbed[i];
                if (tabbed[i] != '\n')
                    continue;
                want += prefix;
                for (; i + 1 < tabbed.size() && tabbed[i + 1] == '\t'; ++i)
                    want += indent;
            }
            std::string got;
            ASSERT_TRUE(reindent_json(got, src, prefix, indent));
            ASSERT_EQ(got, want) << "prefix " << plen << " bytes, indent \"" << indent << "\"";
        }
    }
}

TEST_P(ReindentJson, DeepNestingNeedsNoRecursion)
{
    const int depth = 10000;
    std::string src;
    for (int i = 0; i < depth; ++i)
        src += "{\"k\":";
    src += "1";
    src += std::string(depth, '}');
    bool ok = false;
    std::string out = reindent(src, &ok);
    ASSERT_TRUE(ok);
    const std::string innermost = "\n" + std::string(2 * depth, ' ') + "\"k\": 1\n";
    EXPECT_NE(out.find(innermost), std::string::npos);
    expect_properties(src, out);

    std::string unclosed = "{\"a\":" + std::string(60000, '[');
    std::string dst = "x";
    EXPECT_FALSE(reindent_json(dst, unclosed, "", "  "));
    EXPECT_EQ(dst, "x");
    // Closed, the same text is valid (cut to keep its quadratic indentation
    // small).
    EXPECT_TRUE(reindent_json(dst = "", unclosed.substr(0, 3005) + std::string(3000, ']') + "}", "", "  "));
}

// The output window may be refilled at any point of the walk: a window that
// offers exactly what is asked for must give the same bytes as one string.
std::string reindent_in_tiny_windows(std::string_view src, json_result& result)
{
    struct sink {
        std::string done;
        std::string window;
    } s;
    json_out out{s.window.data(), s.window.data(), nullptr, &s};
    out.refill = [](json_out& o, std::size_t need) {
        auto& k = *static_cast<sink*>(o.ctx);
        k.done.append(k.window.data(), static_cast<std::size_t>(o.pos - k.window.data()));
        k.window.assign(need, '\0');
        o.pos = k.window.data();
        o.end = o.pos + need;
        return true;
    };
    result = reindent_json_to(out, src, "", "  ");
    s.done.append(s.window.data(), static_cast<std::size_t>(out.pos - s.window.data()));
    return s.done;
}

TEST_P(ReindentJson, RefillAtEveryStep)
{
    for (std::string_view src : {"{\"k\":[1,[2,[]],{\"z\":null}],\"e\":-1.5e+3}  ",
                                 "[\"a long enough string to cross a window\", true, {}]"}) {
        SCOPED_TRACE(src);
        json_result r;
        EXPECT_EQ(reindent_in_tiny_windows(src, r), reindent(src));
        EXPECT_EQ(r, json_result::ok);
    }
    json_out stop{nullptr, nullptr, [](json_out&, std::size_t) { return false; }, nullptr};
    EXPECT_EQ(reindent_json_to(stop, "[1]", "", "  "), json_result::stopped);
}

std::string read_file(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The public conformance suite: y_ accepted, n_ rejected, i_ by the verdicts
// this tool keeps (no UTF-8 or surrogate checks; a byte-order mark is not
// whitespace).
TEST_P(ReindentJson, ConformanceSuite)
{
    const std::filesystem::path dir = VORN_JSON_SUITE_DIR;
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    const std::set<std::string> i_rejected = {
        "i_string_UTF-16LE_with_BOM.json", "i_string_utf16BE_no_BOM.json",
        "i_string_utf16LE_no_BOM.json", "i_structure_UTF-8_BOM_empty_object.json"};
    int counted = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.size() < 2 || name[1] != '_' || entry.path().extension() != ".json")
            continue;
        const bool want = name[0] == 'y' || (name[0] == 'i' && !i_rejected.count(name));
        SCOPED_TRACE(name);
        const std::string src = read_file(entry.path());
        bool ok = false;
        std::string out = reindent(src, &ok);
        EXPECT_EQ(ok, want);
        if (ok)
            expect_properties(src, out);
        else
            EXPECT_EQ(out, "");
        ++counted;
    }
    EXPECT_EQ(counted, 318);
}

}  // namespace
