// The emitters: what the walk's emitter calls (grammar.h) become.  The
// check writes nothing; the text emitter writes each token's bytes and puts
// a line break (LF, the prefix, the indent once per open container) after
// each opener of a non-empty container, after each separator and before
// each closer of a non-empty container, and ": " after each key.
#pragma once

#include <string_view>

#include "json/char_classes.h"
#include "reindent_json.h"
#include "reindent_sizes.h"

namespace {  // NOLINT(cert-dcl59-cpp)

// ---- The check --------------------------------------------------------------

// The emitter of json_valid: writes nothing, so the check costs one scan of
// the input however deep the nesting (the indentation of 60,000 open
// brackets would be gigabytes).
struct check_emitter {
    static bool empty(byte) { return true; }
    static bool open(byte) { return true; }
    static bool token(const byte*, std::size_t, const byte*) { return true; }
    static bool key(const byte*, std::size_t, const byte*) { return true; }
    static bool member(const byte*, std::size_t, const byte*, std::size_t, const byte*, bool)
    {
        return true;
    }
    static bool element(const byte*, std::size_t, const byte*, bool) { return true; }
    static bool separator() { return true; }
    static bool close(byte) { return true; }
    static void finish() {}
};

// ---- The line-break template -----------------------------------------------

// A line break at any depth whose bytes fit in the template is a prefix of
// it, so it is one block copy.  A comma stands before the template, so that
// a member separator and the line break after it are one copy too
// (docs/design.md, "The output window and its 64-byte margin").
inline constexpr std::size_t break_template_size = 128;

// The template of every layout with no prefix and an indent of spaces (the
// tool's among them): LF and spaces.
struct space_break_template {
    char bytes[1 + break_template_size];
    constexpr space_break_template() : bytes()
    {
        bytes[0] = ',';
        bytes[1] = '\n';
        for (std::size_t i = 2; i < 1 + break_template_size; ++i)
            bytes[i] = ' ';
    }
};
inline constexpr space_break_template space_breaks;

constexpr bool all_spaces(std::string_view s)
{
    for (char c : s)
        if (c != ' ')
            return false;
    return true;
}

// The template of a layout: LF, the prefix and the indent repeated, cut at
// break_template_size bytes, with a comma at at()[-1].  Layouts of spaces
// share space_breaks; any other builds its own here.
class break_template {
public:
    [[gnu::always_inline]] break_template(std::string_view prefix, std::string_view indent)
    {
        if (prefix.empty() && all_spaces(indent))
            return;
        built_[0] = ',';
        std::size_t n = 1;
        built_[n++] = '\n';
        for (std::size_t i = 0; i < prefix.size() && n < 1 + break_template_size; ++i)
            built_[n++] = prefix[i];
        for (std::size_t i = 0; n < 1 + break_template_size && !indent.empty(); ++i)
            built_[n++] = indent[i % indent.size()];
        std::memset(built_ + n, 0, 1 + break_template_size - n);
        at_ = built_ + 1;
    }
    break_template(const break_template&) = delete;
    break_template& operator=(const break_template&) = delete;

    const char* at() const { return at_; }

private:
    char built_[1 + break_template_size];
    const char* at_ = space_breaks.bytes + 1;
};

// ---- The text layout ----------------------------------------------------------

// The layout, into the window `out`.  Within the template (nearly always) a
// line break is one block copy; deeper, the indent is laid down run by run.
// Every write first makes sure of its room plus json_out_margin: short
// pieces are copied as fixed-size blocks that may reach that far past what
// they keep, and the next write covers those bytes again
// (docs/design.md, "The output window and its 64-byte margin").  The
// invariants are checked where VORN_JSON_CHECKS is defined (debug,
// sanitizer and fuzz builds): every fixed-size copy lands inside the
// window, and after every call at least json_out_margin bytes of the window
// are left.
//
// One emitter serves every prefix and indent, the tool's own ("" and two
// spaces) among them: compiled apart with those fixed, the walk ran no
// faster on log payloads (docs/design.md, "One scanning walk per build").
class text_emitter {
public:
    // The widest fixed-size copy below is 32 bytes, and a line break's
    // copy reaches 31 bytes past what it keeps.
    static_assert(json_out_margin >= 32);

    // `brk` is the layout's break_template::at().
    text_emitter(json_out& out, std::string_view prefix,
                 std::string_view indent, const char* brk)
        : out_(out), o_(out.pos), oe_(out.end), prefix_(prefix),
          indent_(indent), brk_(brk), brk_n_(1 + prefix.size())
    {
    }

    [[gnu::always_inline]] bool empty(byte open)
    {
        if (!room(2))
            return false;
        o_[0] = static_cast<char>(open);
        o_[1] = static_cast<char>(open + 2);  // '{' + 2 is '}', '[' + 2 is ']'
        o_ += 2;
        kept();
        return true;
    }

    [[gnu::always_inline]] bool open(byte c)
    {
        brk_n_ += indent_.size();
        if (!room(1 + brk_n_))
            return false;
        *o_++ = static_cast<char>(c);
        put_break();
        kept();
        return true;
    }

    [[gnu::always_inline]] bool token(const byte* t, std::size_t n, const byte* end)
    {
        if (!room(n))
            return false;
        o_ = copy_token(o_, t, n, end);
        kept();
        return true;
    }

    [[gnu::always_inline]] bool key(const byte* t, std::size_t n, const byte* end)
    {
        if (!room(n + 2))
            return false;
        o_ = copy_token(o_, t, n, end);
        o_[0] = ':';
        o_[1] = ' ';
        o_ += 2;
        kept();
        return true;
    }

    // A member whose value is a string, number or literal: one reservation
    // for its key, ": ", the value and, with `more`, the separator after it.
    [[gnu::always_inline]] bool member(const byte* k, std::size_t kn, const byte* v, std::size_t vn,
                                       const byte* end, bool more)
    {
        if (!room(kn + 2 + vn + (more ? brk_n_ + 1 : 0)))
            return false;
        char* o = copy_token(o_, k, kn, end);
        o[0] = ':';
        o[1] = ' ';
        o_ = copy_token(o + 2, v, vn, end);
        if (more)
            put_separator();
        kept();
        return true;
    }

    // An element that is a string, number or literal: one reservation for
    // it and, with `more`, the separator after it.
    [[gnu::always_inline]] bool element(const byte* t, std::size_t n, const byte* end, bool more)
    {
        if (!room(n + (more ? brk_n_ + 1 : 0)))
            return false;
        o_ = copy_token(o_, t, n, end);
        if (more)
            put_separator();
        kept();
        return true;
    }

    [[gnu::always_inline]] bool separator()
    {
        if (!room(brk_n_ + 1))
            return false;
        put_separator();
        kept();
        return true;
    }

    [[gnu::always_inline]] bool close(byte c)
    {
        brk_n_ -= indent_.size();
        if (!room(brk_n_ + 1))
            return false;
        put_break();
        *o_++ = static_cast<char>(c);
        kept();
        return true;
    }

    void finish() { out_.pos = o_; }

private:
    [[gnu::always_inline]] bool room(std::size_t n)
    {
        if (static_cast<std::size_t>(oe_ - o_) >= n + json_out_margin) [[likely]]
            return true;
        out_.pos = o_;
        if (!out_.refill(out_, n + json_out_margin))
            return false;
        o_ = out_.pos;
        oe_ = out_.end;
        return true;
    }

    // Tokens of up to 32 bytes with 32 bytes readable take two fixed 16-byte
    // copies, which may write up to 31 bytes past the token; longer ones a
    // memcpy call.
    [[gnu::always_inline]] char* copy_token(char* o, const byte* t, std::size_t n,
                                            const byte* end) const
    {
        const auto readable = static_cast<std::size_t>(end - t);
        if (n <= 32 && readable >= 32) {
            inside(o, 32);
            std::memcpy(o, t, 16);
            std::memcpy(o + 16, t + 16, 16);
        } else {
            inside(o, n);
            std::memcpy(o, t, n);
        }
        return o + n;
    }

    // The window's invariants, checked where VORN_JSON_CHECKS is defined:
    // a write of `width` bytes at `o` stays inside the window, and a call
    // leaves json_out_margin bytes past what it kept.
    [[gnu::always_inline]] void inside([[maybe_unused]] const char* o,
                                       [[maybe_unused]] std::size_t width) const
    {
#if defined(VORN_JSON_CHECKS)
        if (o < out_.pos || width > static_cast<std::size_t>(oe_ - o)) __builtin_trap();
#endif
    }
    [[gnu::always_inline]] void kept() const { inside(o_, json_out_margin); }

    [[gnu::always_inline]] void put_separator()
    {
        if (brk_n_ < 32) {
            inside(o_, 32);
            std::memcpy(o_, brk_ - 1, 32);
            o_ += brk_n_ + 1;
        } else {
            *o_++ = ',';
            put_break();
        }
    }

    [[gnu::always_inline]] void put_break()
    {
        if (brk_n_ <= 32) {
            inside(o_, 32);
            std::memcpy(o_, brk_, 32);
            o_ += brk_n_;
        } else if (brk_n_ <= break_template_size) {
            inside(o_, brk_n_);
            std::memcpy(o_, brk_, brk_n_);
            o_ += brk_n_;
        } else {
            inside(o_, brk_n_);
            o_ = deep_break(o_, prefix_, indent_, brk_n_);
        }
    }

    // A line break of `n` bytes, past the template.  The depth is not kept
    // apart, to leave the walk one more register: it is what the indents
    // add to the line break.  An indent made of one repeated byte (two
    // spaces, a tab) is laid down with one memset.
    [[gnu::noinline]] static char* deep_break(char* o, std::string_view prefix,
                                              std::string_view indent, std::size_t n)
    {
        const std::size_t depth = indent.empty() ? 0 : (n - 1 - prefix.size()) / indent.size();
        *o++ = '\n';
        std::memcpy(o, prefix.data(), prefix.size());
        o += prefix.size();
        if (!indent.empty() && indent.find_first_not_of(indent[0]) == std::string_view::npos) {
            std::memset(o, indent[0], depth * indent.size());
            return o + depth * indent.size();
        }
        for (std::size_t i = 0; i < depth; ++i) {
            std::memcpy(o, indent.data(), indent.size());
            o += indent.size();
        }
        return o;
    }

    json_out& out_;
    char* o_;                    // next output byte
    char* oe_;                   // end of the window
    std::string_view prefix_;
    std::string_view indent_;
    const char* brk_;
    std::size_t brk_n_;          // bytes of a line break at the depth at hand
};

}  // namespace
