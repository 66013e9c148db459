// JSON re-indentation, in-process: a table of payloads, the layout examples,
// deep nesting, the conformance suite, and two properties of every accepted
// input (idempotence; only whitespace outside strings changes).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <pthread.h>

#include "guarded_block.h"
#include "log_gen.h"
#include "nul_payloads.h"
#include "plain_json.h"
#include "reindent_checks.h"
#include "reindent_json.h"

namespace {

using std::string_literals::operator""s;

// The kernel has one walk per build, scanning with the build's block
// scanner (json/block_scanner.h); ReindentJsonScanner below checks which.
class ReindentJson : public testing::Test {};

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

// Checks the two properties of an accepted input and its output.
void expect_properties(std::string_view src, const std::string& out)
{
    bool ok = false;
    std::string again = reindent(out, &ok);
    EXPECT_TRUE(ok) << "output not accepted again";
    EXPECT_TRUE(again == out) << "re-indenting the output changed it";
    EXPECT_TRUE(squeeze(out) == squeeze(src)) << "more than whitespace changed";
}

TEST_F(ReindentJson, Table)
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

TEST_F(ReindentJson, WorkedExamples)
{
    EXPECT_EQ(
        reindent("{\"a\":1,\"b\":[true, {}],\"c\":{\"d\":\"x y\"}}"),
        "{\n  \"a\": 1,\n  \"b\": [\n    true,\n    {}\n  ],\n  \"c\": {\n    \"d\": \"x y\"\n  }\n}");
    EXPECT_EQ(reindent("{\"k\":[1,[2,[]],{\"z\":null}],\"e\":-1.5e+3}"),
              "{\n  \"k\": [\n    1,\n    [\n      2,\n      []\n    ],\n    {\n      \"z\": null\n"
              "    }\n  ],\n  \"e\": -1.5e+3\n}");
}

TEST_F(ReindentJson, AppendsOrLeavesDestination)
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

// A NUL inside a text fails it wherever it stands, as the NUL that ends a
// padded text stops every state of the walk: through the check and the
// string form, and through the walk in place (each text is valid without
// its NUL, so the NUL is what fails it).
TEST_F(ReindentJson, NulAnywhereIsInvalid)
{
    guarded_block padded;
    for (const nul_case& c : nul_payloads()) {
        SCOPED_TRACE(c.where);
        std::string without = c.payload;
        without.erase(without.find('\0'), 1);
        ASSERT_TRUE(json_valid(without)) << shown(without);
        std::string dst = "kept";
        EXPECT_FALSE(reindent_json(dst, c.payload, "", "  "));
        EXPECT_EQ(dst, "kept");
        EXPECT_FALSE(json_valid(c.payload));
        const padded_view in_place = padded.place_padded(c.payload);
        EXPECT_FALSE(json_valid(in_place));
        json_result r;
        reindent_in_windows(in_place, "", "  ", 0, r);
        EXPECT_EQ(r, json_result::invalid);
    }
}

// `n` bytes of the four kinds of whitespace in turn.
std::string whitespace(std::size_t n)
{
    std::string ws;
    for (std::size_t i = 0; i < n; ++i)
        ws += " \n\r\t"[i % 4];
    return ws;
}

// The block scans: runs of whitespace and string bodies of every length
// around the block sizes, ending at every offset, with the byte that stops
// them (or breaks them) at each place, and at the very end of the input.
TEST_F(ReindentJson, BlockScanEdges)
{
    for (std::size_t n = 0; n <= 70; ++n) {
        SCOPED_TRACE(n);
        const std::string ws = whitespace(n);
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

// ---- Block edges, against the plain parser ----------------------------------
//
// The scanner reads whitespace 16 bytes a step (a byte at a time in the
// portable one), marks the string stops and the escapes of 64-byte blocks
// laid from the text's first byte, and reads numbers 8 bytes a step, to
// the text's end and into its padding; the walk takes the first two bytes
// of a whitespace run inline, and copies tokens of up to 32 bytes as fixed
// 32-byte blocks, also into the padding.
// Generated inputs put each case at every offset around the edges of those
// steps, far from them, and at the end of the input; the plain parser of
// the fuzz targets gives the verdict and the layout.

// Every entry gives the plain parser's verdict on `text`, and on acceptance
// its layout: the string forms on `text` ending where an inaccessible page
// begins (their copy may read no further), and the walk in place on `text`
// padded, its padding ending there (the walk may read its padding and no
// further) and holding bytes that would change the verdict or a token were
// they taken for the text's.
testing::AssertionResult like_reference(std::string_view text)
{
    static guarded_block bare, padded;
    const std::string_view src = bare.place(text);
    const padded_view in_place = padded.place_padded(text);
    plain_json::parser plain(src, "", "  ");
    const bool want = plain.run() == plain_json::verdict::accepted;
    bool ok = false;
    const std::string out = reindent(src, &ok);
    const bool valid = json_valid(src);
    const bool valid_in_place = json_valid(in_place);
    json_result r;
    const std::string out_in_place = reindent_in_windows(in_place, "", "  ", 4096, r);
    const bool ok_in_place = r == json_result::ok;
    if (ok != want || valid != want || valid_in_place != want || ok_in_place != want)
        return testing::AssertionFailure()
               << shown(src) << ": reindent_json " << ok << ", json_valid " << valid
               << ", in place: json_valid " << valid_in_place << ", reindent_json_to "
               << ok_in_place << "; reference " << want;
    if (ok && out != plain.out())
        return testing::AssertionFailure() << shown(src) << ": laid out as " << shown(out);
    if (ok && out_in_place != out)
        return testing::AssertionFailure()
               << shown(src) << ": laid out in place as " << shown(out_in_place);
    return testing::AssertionSuccess();
}

// Offsets that put a case across the edges of the scanner's 16-byte steps
// and the token copy's 32 bytes (26-38, 52-72), the first and second edges
// between 64-byte blocks (52-72, 120-136: a backslash run carried from one
// block to the next), and far into the input (4086-4100).
std::vector<std::size_t> edge_offsets()
{
    std::vector<std::size_t> at;
    for (std::size_t i = 26; i <= 38; ++i)
        at.push_back(i);
    for (std::size_t i = 52; i <= 72; ++i)
        at.push_back(i);
    for (std::size_t i = 120; i <= 136; ++i)
        at.push_back(i);
    for (std::size_t i = 4086; i <= 4100; ++i)
        at.push_back(i);
    return at;
}

// Inside a string: the byte after a backslash run of each length 0..9 (a
// quote, whose escape decides where the string ends, a letter that is no
// escape, a \u escape), control bytes and the bytes around them, bad
// escapes and \u with 0 to 4 hex digits.  Each at every edge offset (a run
// ending there), in a string that is then closed, closed twice, cut short
// with its array, or cut short, so also at the end of the input.
TEST_F(ReindentJson, StringBytesAtEdges)
{
    struct fragment {
        std::string text;
        std::size_t anchor;  // the byte placed at the offset
    };
    std::vector<fragment> fragments;
    for (std::size_t n = 0; n <= 9; ++n)
        for (const char* next : {"\"", "x", "u00e9"})
            fragments.push_back({std::string(n, '\\') + next, n});
    for (const std::string& f :
         {"\0"s,      "\x01"s,    "\x0c"s,    "\x1a"s,    "\t"s,
          "\n"s,      "\x1f"s,    " "s,       "\x7f"s,    "\x80"s,
          "\xff"s,    "\\u"s,     "\\u0"s,    "\\u00"s,   "\\u00e"s,
          "\\u00E9"s, "\\u00eG"s, "\\uG000"s, "\\U00e9"s, "\\/\\b\\f\\n\\r\\t"s,
          "\\'"s,     "\\0"s,     "\\ "s,     "\\\x01"s})
        fragments.push_back({f, 0});
    for (std::size_t at : edge_offsets())
        for (const auto& f : fragments)
            for (const std::string open : {"[\"", "\""})
                for (const char* tail : {"\"]", "]", "\"", ""}) {
                    const std::string pad(at - open.size() - f.anchor, 'a');
                    ASSERT_TRUE(like_reference(open + pad + f.text + tail));
                }
}

// Every number of dense tokens from none to 64 after a whitespace run of a
// block's length less one, near the start and far into the input: runs
// that end at every offset of a step, and tokens that end one step and
// start the next.
TEST_F(ReindentJson, EveryTokenCountInABlock)
{
    for (std::size_t block : {64u, 4032u, 4096u}) {
        for (std::size_t k = 0; k <= 64; ++k) {
            std::string dense;
            for (std::size_t i = 0; i < k; ++i)
                dense += "0,"[i % 2];
            // After an odd count the block ends inside an element.
            const std::string src = "[" + whitespace(block - 1) + dense + whitespace(64 - k) +
                                    (k % 2 ? "]" : "0]");
            ASSERT_TRUE(like_reference(src)) << k << " tokens in the block at " << block;
        }
    }
}

// Short tokens are copied as fixed 32-byte blocks, which near the end read
// the padding: keys, string values and numbers of lengths around that
// block and beyond, ending at every distance up to two blocks and a little
// more from the input's end, near the input's start and far into it.
TEST_F(ReindentJson, TokensEndingNearTheInputsEnd)
{
    for (std::size_t at : {0u, 4070u})
        for (std::size_t n :
             {1u, 2u, 31u, 32u, 33u, 62u, 63u, 64u, 65u, 66u, 127u, 128u, 129u, 130u})
            for (std::size_t tail = 0; tail <= 70; ++tail) {
                const std::string lead = whitespace(at);
                const std::string ws = whitespace(tail);
                const std::string str = "\"" + std::string(n, 's') + "\"";
                const std::string num(n, '7');
                ASSERT_TRUE(like_reference(lead + "{" + str + ":" + str + "," + str + ":" + num +
                                           "}" + ws));
                ASSERT_TRUE(like_reference(lead + "[" + str + "," + num + "," + str + "]" + ws));
                ASSERT_TRUE(like_reference(lead + "{\"k\":" + str + "}" + ws));
                ASSERT_TRUE(like_reference(lead + str + ws));
                ASSERT_TRUE(like_reference(lead + num + ws));
            }
}

// Numbers, literals and strings starting at every edge offset, so across
// the edge and ending at it, followed by what may end them (whitespace
// running across the next steps too) and what may not (bytes that continue
// a scalar, NUL and bytes of 0x80 and above outside strings): at the top
// level after whitespace, so also at the end of the input, in an array, and
// as an object's key before its colon.
TEST_F(ReindentJson, ScalarsAtEdges)
{
    const std::string scalars[] = {"-12.5e+3", "1234567890", "0",        "true",    "false",
                                   "null",     "\"a\"",      "\"\\\\\"", "\"\\\"\""};
    const std::string followers[] = {"",
                                     " ",
                                     "\t\n",
                                     ",",
                                     "]",
                                     "}",
                                     "x",
                                     "1",
                                     "e",
                                     ".",
                                     "\"",
                                     "\\",
                                     "\x80",
                                     "\xff",
                                     "\0"s,
                                     "\x01",
                                     "\x0c",
                                     "\x1a",
                                     ":",
                                     whitespace(70),
                                     whitespace(4100)};
    for (std::size_t at : edge_offsets()) {
        const std::string ws = whitespace(at);
        for (const auto& scalar : scalars)
            for (const auto& next : followers) {
                ASSERT_TRUE(like_reference(ws + scalar + next));
                ASSERT_TRUE(like_reference("[" + ws.substr(1) + scalar + next + "]"));
                ASSERT_TRUE(like_reference("{" + ws.substr(1) + scalar + next + ":0}"));
            }
    }
}

// Every kind of value, and the near misses of each, in every place a value
// stands: the walk takes a value at the top, as an element and as a
// member's value in states of their own, with whitespace before it or not,
// and every entry (the check among them) walks each of them.
TEST_F(ReindentJson, ValueKindsInEveryPlace)
{
    const std::string values[] = {
        "\"s\"", "\"\\u00e9\"", "\"\\x\"", "\"", "0", "-0", "-", "-x", "12345678901", "1.5", "1.",
        "1.e5", "1e", "1E+", "1e-7", "01", "true", "false", "null", "tru", "fals", "nul", "nulL",
        "falsE", "truex", "{}", "[]", "{\"a\":1}", "[1]", "x", "\x01", "", "t", "fa", "nx", "trux",
        // Longer than a block copy, shorter than the room an opener asks for.
        "\"" + std::string(40, 's') + "\"", std::string(40, '4'), "{ }", "[ ]", "{  \"a\"  :  1  }",
        "[  1  ,  2  ]",
        // Digits past the eight a step, in each part of a number.
        "0.123456789012", "1e1234567890", "-1.5E+123456789"};
    const std::pair<std::string, std::string> places[] = {{"", ""},
                                                          {" ", " "},
                                                          {"[", "]"},
                                                          {"[ ", " ]"},
                                                          {"[0,", "]"},
                                                          {"[0, ", "]"},
                                                          {"{\"k\":", "}"},
                                                          {"{\"k\": ", " }"},
                                                          {"{\"k\" :", "}"},
                                                          {"{\"j\":0,\"k\":", "}"},
                                                          {"[[", "]]"},
                                                          {"{\"k\":[", "]}"},
                                                          {"{ \"k\":", "}"},
                                                          {"{\"j\":0, \"k\":", "}"},
                                                          {"[", " ,0]"},
                                                          {"{\"k\":", " ,\"j\":0}"},
                                                          {"\t\r\n", "\n\r\t"},
                                                          {"[  ", "  ]"},
                                                          {"{\"k\"  :  ", "  }"}};
    for (const auto& [open, close] : places)
        for (const auto& value : values)
            ASSERT_TRUE(like_reference(open + value + close));
}

// Every input length up to two blocks and a little more: a text cut at each
// length, whitespace alone, and a short text with whitespace before or after
// it; then long whitespace before and after that text.
TEST_F(ReindentJson, EveryLengthPastTwoBlocks)
{
    const std::string text =
        R"({"k\\":["\u00e9\"\\", -0.5E-1, true ,false,null,{"":[]}],"n" : 12345678901234567890,)"
        "\n\t"
        R"("s":"\\\\\"\/","x":[[0],{"a":"b\u0041"}], "e":1e9,"z":[ null, "\\" ] })";
    const std::string small = R"({"a":[1,"\\\""]})";
    ASSERT_GE(text.size(), 130u);
    for (std::size_t n = 0; n <= 130; ++n) {
        ASSERT_TRUE(like_reference(text.substr(0, n)));
        ASSERT_TRUE(like_reference(whitespace(n)));
        if (n >= small.size()) {
            ASSERT_TRUE(like_reference(whitespace(n - small.size()) + small));
            ASSERT_TRUE(like_reference(small + whitespace(n - small.size())));
        }
    }
    ASSERT_TRUE(like_reference(text));
    ASSERT_TRUE(like_reference(whitespace(5000) + small));
    ASSERT_TRUE(like_reference(small + whitespace(5000)));
}

// Any prefix and indent: the layout with a tab indent and no prefix, with
// each line break's prefix and indents put in by hand, is the reference.
// Prefixes around the length of the walk's line-break template matter most.
TEST_F(ReindentJson, PrefixAndIndentOfAnyLength)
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

// Runs `body` on a thread whose stack is `size` bytes (with the system's
// guard page below it), and waits for it.
void run_on_stack(std::size_t size, const std::function<void()>& body)
{
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, size), 0);
    pthread_t thread;
    auto run = [](void* b) -> void* {
        (*static_cast<const std::function<void()>*>(b))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&body)), 0);
    pthread_attr_destroy(&attr);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

// Nesting as deep as the input is long, on a stack of 256 KiB: the walk
// keeps its containers on a stack of its own, so 64 Ki levels fit where a
// frame per level, even of 8 bytes (a bare return address), would overflow
// into the guard page.  With an indent of none the output is as small as
// the input, a line break after each opener and before each closer; a
// shallower text checks the two-space indent past the walk's line-break
// template.
TEST_F(ReindentJson, DeepNestingNeedsNoRecursion)
{
    constexpr std::size_t stack_size = 256 * 1024;
    constexpr std::size_t depth = 64 * 1024;
    static_assert(depth * 8 > stack_size, "a frame per level must overflow the stack");
    std::string src;
    for (std::size_t i = 0; i < depth; ++i)
        src += i % 2 ? "[" : "{\"k\":";
    src += "1";
    for (std::size_t i = depth; i-- > 0;)
        src += i % 2 ? ']' : '}';
    const std::string unclosed = "{\"a\":" + std::string(depth, '[');

    bool valid = false, flat = false, indented = false, unclosed_valid = true;
    std::string out, dst = "x";
    run_on_stack(stack_size, [&] {
        valid = json_valid(src);
        flat = reindent_json(out, src, "", "");
        // Closed, the same text would be valid; its indentation grows as the
        // square of its depth, so the string form checks it whole before
        // growing that much.
        unclosed_valid = reindent_json(dst, unclosed, "", "  ");
        indented = reindent_json(dst = "", unclosed.substr(0, 3005) + std::string(3000, ']') + "}",
                                 "", "  ");
    });
    EXPECT_TRUE(valid);
    ASSERT_TRUE(flat);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2 * static_cast<std::ptrdiff_t>(depth));
    EXPECT_NE(out.find("{\n\"k\": [\n1\n]\n}"), std::string::npos);
    EXPECT_FALSE(unclosed_valid);
    EXPECT_TRUE(indented);

    const std::size_t shallow = 300;
    std::string text;
    for (std::size_t i = 0; i < shallow; ++i)
        text += "{\"k\":";
    text += "1" + std::string(shallow, '}');
    bool ok = false;
    out = reindent(text, &ok);
    ASSERT_TRUE(ok);
    EXPECT_NE(out.find("\n" + std::string(2 * shallow, ' ') + "\"k\": 1\n"), std::string::npos);
    expect_properties(text, out);
}

// The output window may be refilled at any point of the walk: a window that
// offers exactly what is asked for must give the same bytes as one string.
// Log payloads of every size bring members of every length to a separator
// just as a window runs out, where the room asked for ahead is tested (with
// the window checks of a debug build, a write past what was asked for
// stops the test).
TEST_F(ReindentJson, RefillAtEveryStep)
{
    std::vector<std::string> texts = {"{\"k\":[1,[2,[]],{\"z\":null}],\"e\":-1.5e+3}  ",
                                      "[\"a long enough string to cross a window\", true, {}]"};
    log_gen::rng r(77);
    for (int i = 0; i < 300; ++i)
        texts.push_back(log_gen::sized_payload(r, 40, 3000));
    for (const std::string& src : texts) {
        SCOPED_TRACE(shown(src));
        for (const auto& [prefix, indent] : {std::pair{"", "  "}, std::pair{"> ", "\t"}}) {
            json_result res;
            std::string want;
            ASSERT_TRUE(reindent_json(want, src, prefix, indent));
            EXPECT_EQ(reindent_in_windows(padded_copy(src).view(), prefix, indent, 0, res), want);
            EXPECT_EQ(res, json_result::ok);
        }
    }
    json_out stop{nullptr, nullptr, [](json_out&, std::size_t) { return false; }, nullptr};
    EXPECT_EQ(reindent_json_to(stop, padded_copy("[1]").view(), "", "  "), json_result::stopped);
}

std::string read_file(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The public conformance suite: y_ accepted, n_ rejected, i_ by the verdicts
// this tool keeps (no UTF-8 or surrogate checks; a byte-order mark is not
// whitespace).
TEST_F(ReindentJson, ConformanceSuite)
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

// The scanner is chosen when the kernel is compiled, by the target alone:
// each build runs the one its processors all have, and the tests of this
// file run it (the cross builds run the NEON and portable ones).
TEST(ReindentJsonScanner, IsTheTargetsOwn)
{
#if defined(__SSE2__)
    EXPECT_STREQ(reindent_json_scanner(), "sse2");
#elif defined(__aarch64__) && defined(__ARM_NEON) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    EXPECT_STREQ(reindent_json_scanner(), "neon");
#else
    EXPECT_STREQ(reindent_json_scanner(), "portable");
#endif
}

}  // namespace
