// The kernel's verdicts against simdjson's parser, an oracle written
// outside the project (test_support/simdjson_oracle.h): on the conformance
// suite, on generated log payloads, and on seeded mutants of both.  The verdicts
// agree but in four classes, each recognised by its own rule and counted;
// a valid text's output differs from it only in whitespace outside strings.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "log_gen.h"
#include "reindent_checks.h"
#include "reindent_json.h"
#include "simdjson_oracle.h"

namespace {

using simdjson_oracle::set_aside;

// The texts run, by where they came from, with the count of each class.
struct tally {
    std::size_t texts = 0;
    std::size_t valid = 0;
    std::array<std::size_t, simdjson_oracle::set_aside_classes> aside{};
};

// Both verdicts on `text`; on a valid one, the layout changes whitespace
// outside strings only.
void expect_agreement(std::string_view text, tally& t)
{
    const simdjson_oracle::outcome o = simdjson_oracle::compare(text);
    ++t.texts;
    ++t.aside[static_cast<std::size_t>(o.aside)];
    EXPECT_TRUE(o.fault.empty()) << o.fault << ": " << shown(text);
    if (!o.kernel)
        return;
    ++t.valid;
    std::string out;
    ASSERT_TRUE(reindent_json(out, text, "", "  "))
        << "json_valid accepts, reindent_json rejects: " << shown(text);
    EXPECT_EQ(squeeze(out), squeeze(text)) << shown(text);
}

// A seeded mutant of `text`: a byte changed, a byte taken out, a piece of
// JSON punctuation put in, or the text cut short.
std::string mutant(std::string text, log_gen::rng& r)
{
    static const char* const pieces[] = {",",   ":",       "{",    "}",    "[", "]", "\"",
                                         "\\",  " ",       "-",    "0",    ".", "e", "1",
                                         "\\u", "\\ud800", "\x80", "\xff", "\0"};
    const std::size_t at = text.empty() ? 0 : r.below(static_cast<unsigned>(text.size()));
    switch (r.below(4)) {
    case 0:
        if (!text.empty())
            text[at] = static_cast<char>(r.below(256));
        break;
    case 1:
        if (!text.empty())
            text.erase(at, 1);
        break;
    case 2: {
        const char* p = r.pick(pieces);
        text.insert(at, std::string(p, *p ? std::char_traits<char>::length(p) : 1));
        break;
    }
    default:
        text.resize(at);
        break;
    }
    return text;
}

void note(const char* what, const tally& t)
{
    std::string line = std::string("simdjson differential, ") + what + ": " +
                       std::to_string(t.texts) + " texts, " + std::to_string(t.valid) +
                       " valid; set aside:";
    for (std::size_t c = 1; c < t.aside.size(); ++c)
        line += std::string(" ") + simdjson_oracle::name(static_cast<set_aside>(c)) + " " +
                std::to_string(t.aside[c]);
    std::cout << line << '\n';
    std::filesystem::create_directories(VORN_TEST_NOTES_DIR);
    std::ofstream(std::string(VORN_TEST_NOTES_DIR) + "/simdjson_differential_" + what + ".txt")
        << line << '\n';
}

std::vector<std::string> conformance_texts()
{
    std::vector<std::string> texts;
    for (const auto& entry : std::filesystem::directory_iterator(VORN_JSON_SUITE_DIR)) {
        if (entry.path().extension() != ".json")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return texts;
}

// Every conformance file, and eight seeded mutants of each.
TEST(SimdjsonDifferential, ConformanceSuiteAndMutants)
{
    const std::vector<std::string> texts = conformance_texts();
    ASSERT_GE(texts.size(), 300u);
    tally t;
    log_gen::rng r(2027);
    for (const std::string& text : texts) {
        expect_agreement(text, t);
        for (int k = 0; k < 8; ++k)
            expect_agreement(mutant(text, r), t);
    }
    // The suite holds texts of each class but deep nesting (its deepest
    // valid file has 500 levels); SetAsideRulesAreNarrow has that one.
    for (std::size_t c = 1; c < t.aside.size(); ++c) {
        if (static_cast<set_aside>(c) != set_aside::too_deep) {
            EXPECT_GT(t.aside[c], 0u) << simdjson_oracle::name(static_cast<set_aside>(c));
        }
    }
    note("conformance", t);
}

// Log payloads of every size the tool meets and random JSON values, and
// mutants of each, one to three mutations deep.
TEST(SimdjsonDifferential, LogPayloadsAndMutants)
{
    tally t;
    log_gen::rng r(4242);
    for (int i = 0; i < 600; ++i) {
        std::string text;
        switch (i % 4) {
        case 0:
            log_gen::append_service_payload(text, r);
            break;
        case 1:
            text = log_gen::sized_payload(r, 512, 4096);
            break;
        case 2:
            text = log_gen::sized_payload(r, 4096, 20000);
            break;
        default:
            log_gen::append_random_value(text, r, 6);
            break;
        }
        expect_agreement(text, t);
        for (int k = 0; k < 4; ++k) {
            std::string m = mutant(text, r);
            for (unsigned more = r.below(3); more > 0; --more)
                m = mutant(std::move(m), r);
            expect_agreement(m, t);
        }
    }
    EXPECT_GT(t.valid, 600u);
    note("log payloads", t);
}

// Each class's rule holds on its own texts and not on the nearest ones that
// simdjson takes, so a set-aside hides no more than it names.
TEST(SimdjsonDifferential, SetAsideRulesAreNarrow)
{
    const std::string deep = std::string(1100, '[') + std::string(1100, ']');
    const std::string at_limit = std::string(1024, '[') + std::string(1024, ']');
    const struct {
        std::string text;
        set_aside want;
        bool simdjson_accepts;
    } cases[] = {
        {"[\"\xff\"]", set_aside::invalid_utf8, false},
        {"[\"\xc0\xaf\"]", set_aside::invalid_utf8, false},          // overlong '/'
        {"[\"\xed\xa0\x80\"]", set_aside::invalid_utf8, false},      // encoded U+D800
        {"[\"\xf4\x90\x80\x80\"]", set_aside::invalid_utf8, false},  // past U+10FFFF
        {"[\"\xf0\x9f\x98\x80 \xc3\xa9\"]", set_aside::none, true},
        {R"(["\ud800"])", set_aside::lone_surrogate, false},
        {R"(["\udc00\ud800"])", set_aside::lone_surrogate, false},
        {R"(["\ud83d\u0041"])", set_aside::lone_surrogate, false},
        {R"(["\ud83d\ude00", "\\ud800"])", set_aside::none, true},
        {"[18446744073709551616]", set_aside::number_range, false},
        {"[-9223372036854775809]", set_aside::number_range, false},
        {"[1e400]", set_aside::number_range, false},
        {"[-1.5E+309]", set_aside::number_range, false},
        {"[18446744073709551615, -9223372036854775808, 1e308, 1e-400]", set_aside::none, true},
        {deep, set_aside::too_deep, false},
        {at_limit, set_aside::none, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(shown(c.text));
        const simdjson_oracle::outcome o = simdjson_oracle::compare(c.text);
        EXPECT_TRUE(o.kernel);
        EXPECT_EQ(o.simdjson, c.simdjson_accepts);
        EXPECT_EQ(o.aside, c.want) << simdjson_oracle::name(o.aside);
        EXPECT_TRUE(o.fault.empty()) << o.fault;
    }
    // A disagreement that no rule names is a fault, whichever way it goes:
    // the rules are asked of the text, not of the verdicts.
    EXPECT_FALSE(simdjson_oracle::has_lone_surrogate(R"(["\\ud800", "\ud800\udfff"])"));
    EXPECT_FALSE(simdjson_oracle::has_number_out_of_range(R"({"n":"99999999999999999999999"})"));
    EXPECT_FALSE(simdjson_oracle::is_utf8("\xe0\x80\x80"));
    EXPECT_EQ(simdjson_oracle::nesting_depth(R"([{"[":"]"}])"), 2u);
}

}  // namespace
