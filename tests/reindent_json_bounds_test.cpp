// JSON re-indentation at its bounds, in-process: the output window refusing
// room at any request, texts that end exactly where their padding starts
// and their padding where memory ends, and memory running out for the
// container stack or the output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "guarded_block.h"
#include "nested_payload.h"
#include "plain_json.h"
#include "reindent_checks.h"
#include "reindent_json.h"
#include "reindent_payload.h"
#include "tool_process.h"

namespace {

class ReindentJsonBounds : public testing::Test {};

// ---- The output window refusing room -----------------------------------------

// A window that offers exactly the room each request asks for, so that the
// walk asks again as soon as what it asked for is used, and refuses the
// request numbered `refuse_at` (from 1).
struct refusing_window {
    std::size_t refuse_at;
    std::size_t requests = 0;
    std::string room;
    std::string done;  // what the walk kept in earlier windows

    static bool refill(json_out& out, std::size_t need)
    {
        auto& w = *static_cast<refusing_window*>(out.ctx);
        if (++w.requests == w.refuse_at)
            return false;
        w.done.append(w.room.data(), static_cast<std::size_t>(out.pos - w.room.data()));
        w.room.assign(need, '\0');
        out.pos = w.room.data();
        out.end = out.pos + need;
        return true;
    }
};

// Refused at its k-th request, for every k until the walk needs no more
// than k - 1, the walk stops at once: it reports stopped, asks nothing more,
// and what it kept is the start of its whole output.  The texts reach every
// kind of output (an empty container, an opener, a key, a value, a
// separator, a closer, the whitespace after the text), keys and values
// longer than the walk's block copy, which ask for their own room, and
// whitespace after a top-level value longer than the room asked for with
// it, so that every text asks more than once; in the tool's layout and in
// others, line breaks longer than the walk's template among them.
// Given all it asks for, the walk leaves at least json_out_margin bytes of
// its window past what it kept (the line filter writes the LF there).
TEST_F(ReindentJsonBounds, WindowRefusingAnyRequest)
{
    const std::string long_prefix(150, '>');
    const struct {
        std::string_view prefix, indent;
    } layouts[] = {{"", "  "}, {"# ", "\t"}, {long_prefix, " "}};
    const std::string texts[] = {
        "{\"k\":[1,{},[]],\"e\":\"s\",\"t\":{\"n\":null}}  \r\n",
        "[[],{\"a\":[true,-1.5e+3]},\"x\"]",
        "{\"a key longer than the 32 bytes of a block\":\"and a value longer than a block too\"}",
        "[\"an element " + std::string(60, 'e') + " longer than the room asked for with it\",1]",
        "\"top\"" + std::string(100, ' '),
        "\"a top-level string " + std::string(100, 's') + " longer than the first room asked for\"",
        // Numbers longer than the room asked for before them, which take
        // another path than strings.
        "{\"n\":" + std::string(120, '7') + "}",
        "[" + std::string(120, '8') + ",1]",
        "-" + std::string(100, '9') + "e+5",
    };
    for (const auto& layout : layouts) {
        for (const std::string& src : texts) {
            SCOPED_TRACE(testing::Message() << src << " with prefix \"" << layout.prefix
                                            << "\", indent \"" << layout.indent << "\"");
            std::string whole;
            ASSERT_TRUE(reindent_json(whole, src, layout.prefix, layout.indent));
            for (std::size_t k = 1;; ++k) {
                SCOPED_TRACE(testing::Message() << "refused at request " << k);
                refusing_window w{k};
                json_out out{w.room.data(), w.room.data(), refusing_window::refill, &w};
                const json_result r = reindent_json_to(out, padded_copy(src).view(), layout.prefix,
                                                       layout.indent);
                const std::string kept =
                    w.done +
                    std::string(w.room.data(), static_cast<std::size_t>(out.pos - w.room.data()));
                if (r == json_result::ok) {
                    EXPECT_LT(w.requests, k);
                    EXPECT_GE(w.requests, 2u);  // every text asks more than once
                    EXPECT_EQ(kept, whole);
                    EXPECT_GE(static_cast<std::size_t>(out.end - out.pos), json_out_margin);
                    break;
                }
                ASSERT_EQ(r, json_result::stopped);
                EXPECT_EQ(w.requests, k) << "the walk asked again after a refusal";
                EXPECT_TRUE(whole.starts_with(kept)) << "kept: " << kept;
            }
        }
    }
}

// A window that offers exactly the room each request asks for, ending
// where an inaccessible page begins: a write past the window faults, in
// every build, where a window in the heap would only be overrun.
struct page_end_window {
    guarded_block pages[2];  // the room in use, and the one before it
    std::size_t turn = 0;
    char* room = nullptr;
    std::string done;

    static bool refill(json_out& out, std::size_t need)
    {
        auto& w = *static_cast<page_end_window*>(out.ctx);
        if (w.room)
            w.done.append(w.room, static_cast<std::size_t>(out.pos - w.room));
        w.turn ^= 1;
        w.room = const_cast<char*>(w.pages[w.turn].place(std::string(need, '\0')).data());
        out.pos = w.room;
        out.end = w.room + need;
        return true;
    }
};

// Line breaks past the walk's 128-byte template, and tokens longer than a
// block copy, each written with no more room than it asks for: an indent
// longer than the margin, of one repeated byte (laid down at once) and of
// several (an indent at a time), with and without a prefix.  A line break
// one indent too long, or anything written past the room asked for, faults
// at the page.
TEST_F(ReindentJsonBounds, DeepBreaksAtTheWindowsEnd)
{
    const std::string indents[] = {std::string(40, ' '), "0123456789abcdefghijklmnopqrstuvwxyz+-*/",
                                   "\t", "ab"};
    // Keys and values longer than a block copy, in objects and arrays,
    // ask for room of their own too.
    const std::string text =
        R"({"a":[[[{"b":[1,{"c":[[],"d"]}],"e":null}],2]],"f":{},)"
        R"("a key longer than the thirty-two bytes of a block":[)"
        R"("an element longer than the thirty-two bytes of a block",)"
        R"(12345678901234567890123456789012345678901234567890,)"
        R"({"k":"a member's value longer than the thirty-two bytes of a block"}]})";
    for (const std::string& indent : indents)
        for (const std::string_view prefix : {"", "> "}) {
            SCOPED_TRACE(testing::Message()
                         << "indent \"" << indent << "\", prefix \"" << prefix << "\"");
            std::string whole;
            ASSERT_TRUE(reindent_json(whole, text, prefix, indent));
            page_end_window w;
            json_out out{nullptr, nullptr, page_end_window::refill, &w};
            ASSERT_EQ(reindent_json_to(out, padded_copy(text).view(), prefix, indent),
                      json_result::ok);
            w.done.append(w.room, static_cast<std::size_t>(out.pos - w.room));
            EXPECT_EQ(w.done, whole);
        }
}

// A destination whose refill gives back less room than it was asked for
// breaks the window's contract; where the window checks are compiled in
// (VORN_JSON_CHECKS: debug, sanitizer and fuzz builds), the walk stops the
// program at the first write or step that the missing room makes wrong,
// and names the rule broken.  A few bytes short, a step leaves less than
// the margin; most of a request short, a block copy reaches past the end.
TEST_F(ReindentJsonBounds, WindowChecksNameTheBrokenRule)
{
#if !defined(VORN_JSON_CHECKS)
    GTEST_SKIP() << "the window checks are compiled into debug, sanitizer and fuzz builds only";
#else
    struct short_window {
        std::size_t short_by;
        std::string room;
        static bool refill(json_out& out, std::size_t need)
        {
            auto& w = *static_cast<short_window*>(out.ctx);
            w.room.assign(need, '\0');
            out.pos = w.room.data();
            out.end = out.pos + need - std::min(need, w.short_by);
            return true;
        }
    };
    const padded_copy text("{\"timestamp\":\"2026-12-15T02:16:09Z\",\"level\":\"info\"}");
    const struct {
        std::size_t short_by;
        const char* rule;
    } cases[] = {
        {40, "output window check failed: a step left less than json_out_margin bytes of room"},
        {90, "output window check failed: a write reaches past the window's end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.short_by);
        const auto walk = [&] {
            short_window w{c.short_by, {}};
            json_out out{nullptr, nullptr, short_window::refill, &w};
            (void)reindent_json_to(out, text.view(), "", "  ");
        };
        EXPECT_DEATH(walk(), c.rule);
    }
#endif
}

// ---- Texts that end where their padding starts -----------------------------

// A text and the bytes that follow it, beyond its end: each would change the
// verdict, or the token, if the kernel read them as the text's.
struct view_case {
    std::string_view text;
    std::string_view next;
};

const view_case view_cases[] = {
    // Numbers: cut in each part, and whole with a byte that would extend or
    // spoil them next.
    {"-", "1"},
    {"0", "1"},
    {"1", ".5"},
    {"12", "3x"},
    {"1.", "5"},
    {"1.5", "e"},
    {"1.25", "6."},
    {"1e", "5"},
    {"1e", "+5"},
    {"1E", "-5"},
    {"1E+", "5"},
    {"1e-", "7"},
    {"2e1", "0x"},
    {"-0", ".5"},
    {"123456789012345", "67890123"},
    {"1.23456789", "01234567"},
    {"9e87654321", "01234567"},
    // Literals, cut and whole.
    {"tru", "e"},
    {"fals", "e"},
    {"nul", "l"},
    {"true", "x"},
    {"null", "1"},
    // Strings: unterminated, with an escape or a \u cut at the end, and whole
    // with a byte next that would spoil what follows them.
    {"\"abc", "\""},
    {"\"a\\", "\"\""},
    {"\"a\\", "n\""},
    {"\"a\\u", "1234\""},
    {"\"a\\u12", "34\""},
    {"\"a\\u123", "4\""},
    {"\"abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz", "\""},
    {"\"\\n\"", "x"},
    {"\"abcdefghijklmnopqrstuvwxyz0123456789\"", "1"},
    // Containers cut before their closer, and after it.
    {"[1", "]"},
    {"{\"a\":1", "}"},
    {"[1,", "2]"},
    {"{\"a\":tru", "e}"},
    {"[\"x\"]", "]"},
};

// What the kernel makes of a text: its verdict and, when accepted, its
// layout.
struct kernel_view {
    bool ok;
    std::string out;
};

// The string form, and the check, on `src` as it lies.
kernel_view string_form(std::string_view src)
{
    kernel_view k;
    k.ok = reindent_json(k.out, src, "", "  ");
    EXPECT_EQ(json_valid(src), k.ok) << "json_valid and reindent_json disagree";
    return k;
}

// The walk in place on `src`, and the check.
kernel_view in_place(padded_view src)
{
    json_result r;
    kernel_view k;
    k.out = reindent_in_windows(src, "", "  ", 4096, r);
    k.ok = r == json_result::ok;
    EXPECT_EQ(json_valid(src), k.ok) << "json_valid and reindent_json_to disagree";
    return k;
}

// `got` gives the reference's verdict, and on acceptance its layout.
void expect_like(const kernel_view& got, bool want_ok, std::string_view want_out, const char* how)
{
    EXPECT_EQ(got.ok, want_ok) << how;
    if (got.ok && want_ok) {
        EXPECT_EQ(got.out, want_out) << how;
    }
}

// Each text ends after whitespace of every length that puts its end at
// each offset of the scanner's 16-byte steps and the token copy's 32-byte
// blocks, and far into the input: once padded, its padding holding the
// bytes `next` (again and again), which would let a token that ran on end
// there, and ending where an inaccessible page begins, so that the walk
// faults if it reads past the padding; once as it lies, ending at that
// page, for the string forms, which copy it.  The plain parser gives the
// verdict and the layout.
TEST_F(ReindentJsonBounds, TextEndingAtTheViewsEnd)
{
    guarded_block bare, padded;
    for (const view_case& c : view_cases) {
        std::vector<std::size_t> pads;
        for (std::size_t pad = 0; pad <= 66; ++pad)
            pads.push_back(pad);
        for (std::size_t end = 4094; end <= 4098; ++end)
            pads.push_back(end - c.text.size());
        for (std::size_t pad : pads) {
            SCOPED_TRACE(testing::Message() << "\"" << c.text << "\" after " << pad
                                            << " blanks, then \"" << c.next << "\"");
            const std::string text = std::string(pad, ' ') + std::string(c.text);
            plain_json::parser plain(text, "", "  ");
            const bool want_ok = plain.run() == plain_json::verdict::accepted;
            expect_like(in_place(padded.place_padded(text, c.next)), want_ok, plain.out(),
                        "in place, padded up to the page");
            expect_like(string_form(bare.place(text)), want_ok, plain.out(), "up to the page");
        }
    }
}

// Every prefix of a valid text is invalid, but the whole: cut at each byte,
// with the rest of the text in its padding (as in the line filter's
// buffer, where the bytes after a payload are the next line's) and the
// padding ending at an inaccessible page, and as a string ending at that
// page.  The texts hold each kind of token, a string across the scanner's
// blocks, and whitespace inside and after them.
TEST_F(ReindentJsonBounds, EveryCutOfAText)
{
    const std::string texts[] = {
        R"({"k":[1,-2.5e+3,true,false,null,"s\"\u00e9"],"o":{"a":{}},"e":[]})",
        R"( [ {"a" : "bcdefghijklmnopqrstuvwxyz0123456789bcdefghijklmnopqrstuvwxyz"} , 0 ] )"
        "\r\n",
        R"("\\\"\/\b\f\n\r\t")",
    };
    guarded_block bare, padded;
    for (const std::string& text : texts) {
        std::string whole;
        ASSERT_TRUE(reindent_json(whole, text, "", "  ")) << text;
        for (std::size_t n = 0; n <= text.size(); ++n) {
            SCOPED_TRACE(testing::Message()
                         << shown(text.substr(0, n)) << ", then " << shown(text.substr(n)));
            const bool want_ok = n == text.size() ||
                                 text.find_first_not_of(" \r\n", n) == std::string::npos;
            expect_like(in_place(padded.place_padded(std::string_view(text).substr(0, n),
                                                     std::string_view(text).substr(n))),
                        want_ok, whole.substr(0, whole.size() - (text.size() - n)),
                        "in place, the rest in the padding");
            expect_like(string_form(bare.place(std::string_view(text).substr(0, n))), want_ok,
                        whole.substr(0, whole.size() - (text.size() - n)), "up to the page");
        }
    }
}

// ---- Memory running out ------------------------------------------------------

// How `body` ended in a child process whose data may grow by 4 MiB at
// most: "bad_alloc" when it let std::bad_alloc through, "returned" when it
// came back, or how the child died (killed after 10 s, as hung).
std::string with_data_limit(const std::function<void()>& body)
{
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(10);
        const rlim_t in_use = data_in_use(getpid());
        const rlimit limit{in_use + (4u << 20), in_use + (4u << 20)};
        if (in_use == 0 || setrlimit(RLIMIT_DATA, &limit) != 0)
            _exit(3);
        // exit, not _exit: a coverage build writes its counts at exit.
        try {
            body();
        } catch (const std::bad_alloc&) {
            std::exit(0);
        } catch (...) {
            std::exit(2);
        }
        std::exit(1);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return "not started";
    if (WIFSIGNALED(status))
        return "killed by signal " + std::to_string(WTERMSIG(status));
    switch (WEXITSTATUS(status)) {
    case 0:
        return "bad_alloc";
    case 1:
        return "returned";
    case 2:
        return "another exception";
    default:
        return "no limit set";
    }
}

// The container stack of nesting 16 Mi deep, and the layout of a text that
// the indentation of 3,000 levels makes 18 MB, each past a limit of 4 MiB
// more than the process holds: the kernel lets std::bad_alloc through, as
// its contract says, where it would otherwise write through a null block.
// (The check keeps no output, so only its stack grows; the text's stack
// stays in the walk's frame and a few KiB of heap.)
TEST_F(ReindentJsonBounds, MemoryRunningOut)
{
    if (const char* host = memory_limit_host())
        GTEST_SKIP() << "a memory limit would fall on " << host << " as much as on the kernel";
    // Padded before the limit is set, so that only the walk allocates.
    const padded_copy deep(std::string(16u << 20, '['));
    EXPECT_EQ(with_data_limit([&] { json_valid(deep.view()); }), "bad_alloc")
        << "the container stack";
    const std::string wide = nested_arrays(3000).payload;
    EXPECT_EQ(with_data_limit([&] {
                  std::string dst;
                  reindent_json(dst, wide, "", "  ");
              }),
              "bad_alloc")
        << "the output's overflow block";
    // Unlimited, both come back.
    EXPECT_FALSE(json_valid(deep.view()));
    std::string dst;
    EXPECT_TRUE(reindent_json(dst, wide, "", "  "));
}

// A payload whose output passes reindent_hold_limit is checked whole, then
// formed again a window at a time.  A single token longer than the window
// still goes out whole (the window grows to take it); an invalid payload
// found so by the check hands nothing on.
TEST(ReindentPayload, PayloadsPastTheHoldLimit)
{
    const std::string long_string(reindent_hold_limit + reindent_hold_limit / 2, 'x');
    const struct {
        const char* name;
        std::string src;
        payload_result result;
        std::size_t pieces = 2;  // at least, when written
    } cases[] = {
        {"a token longer than the window", "{\"a\":\"" + long_string + "\"}",
         payload_result::written},
        // Nothing is written before the window first runs out: it grows to
        // hold the token, and no empty piece goes before it.
        {"a text that is one token longer than the window", "\"" + long_string + "\"",
         payload_result::written, 1},
        {"many windows of short tokens", nested_arrays(1200).payload, payload_result::written},
        {"invalid past the limit", "{\"a\":\"" + long_string + "\"", payload_result::invalid},
        // Its indentation passes the limit long before its end is found
        // missing: held, stopped at the limit, then checked whole.
        {"invalid, found past the limit", "{\"a\":" + std::string(2000, '['),
         payload_result::invalid},
    };
    payload_buffers bufs;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string got;
        std::size_t pieces = 0;
        bool last_seen = false;
        auto put = [&](char* p, std::size_t n, bool last) {
            EXPECT_FALSE(last_seen);
            got.append(p, n);
            p[n] = '\n';  // the slot for the line's LF
            ++pieces;
            last_seen = last;
            return true;
        };
        EXPECT_EQ(reindent_payload(bufs, padded_copy(c.src).view(), put), c.result);
        std::string want;
        if (c.result == payload_result::written) {
            ASSERT_TRUE(reindent_json(want, c.src, "", "  "));
            EXPECT_GT(want.size(), reindent_hold_limit);
            EXPECT_GE(pieces, c.pieces);
            EXPECT_TRUE(last_seen);
        } else {
            EXPECT_EQ(pieces, 0u);
        }
        EXPECT_TRUE(got == want) << got.size() << " bytes, want " << want.size();
    }
}

}  // namespace
