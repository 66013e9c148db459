// The emitters: what the walk's emitter calls (grammar.h) become.  The
// check writes nothing; the text emitter writes each token's bytes and puts
// a line break (LF, the prefix, the indent once per open container) after
// each opener of a non-empty container, after each separator and before
// each closer of a non-empty container, and ": " after each key.
#pragma once

#include <cstdint>
#include <string_view>

#include "json/char_classes.h"
#include "json/output_window.h"
#include "json/padded_input.h"

namespace {  // NOLINT(cert-dcl59-cpp)

// ---- The check --------------------------------------------------------------

// The emitter of json_valid: writes nothing, so the check costs one scan of
// the input however deep the nesting (the indentation of 60,000 open
// brackets would be gigabytes).
struct check_emitter {
    static void empty(byte) {}
    static bool open(byte) { return true; }
    static bool key(const byte*, std::size_t) { return true; }
    static bool scalar(const byte*, std::size_t) { return true; }
    static bool separator() { return true; }
    static bool close(byte) { return true; }
    static bool finish(const byte*, std::size_t) { return true; }
};

// ---- The line-break template -----------------------------------------------

// A line break at any depth whose bytes fit in the template is a prefix of
// it, so it is one block copy.  A comma stands before the template, so that
// a member separator and the line break after it are one copy too
// (docs/design.md, "The output window").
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
    return s.find_first_not_of(' ') == std::string_view::npos;
}

// The template of a layout: LF, the prefix and the indent repeated, cut at
// break_template_size bytes, with a comma before it.  Layouts of spaces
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
        line_break_ = built_ + 1;
    }
    break_template(const break_template&) = delete;
    break_template& operator=(const break_template&) = delete;

    // The template's first byte, the LF; the comma is at line_break()[-1].
    const char* line_break() const { return line_break_; }

private:
    char built_[1 + break_template_size];
    const char* line_break_ = space_breaks.bytes + 1;
};

// ---- The re-indentation ------------------------------------------------------

// Where one walk writes and how it lays its text out: the window, the
// prefix and the indent, fixed for the walk.
struct reindent_layout {
    json_out* out;
    std::string_view prefix;
    std::string_view indent;
};

// The re-indented text, into the window layout.out.
//
// Room is made sure of where a member or element may begin, not at every
// token: an opener and a separator each ask for their own bytes and for a
// short member after them (short_member_room), so that a key or a scalar of
// up to copy_width bytes, or an empty container, is written with no test of
// room at all.  A longer token asks for its own room; so do a closer and the
// end of the text.  Every step leaves json_out_margin bytes of room
// (docs/design.md, "The output window").
//
// Tokens of up to copy_width bytes are copied as one fixed-size block, which
// may write up to copy_width - 1 bytes past the token; the text's padding
// makes the block readable, and the next write covers what it wrote past.
// Within the template's first block a line break is one block copy too.
//
// The slow paths (a long token, a deep line break, a window to refill) are
// static functions out of line that take the state and give it back, so
// that the emitter's address is never taken and its state stays in
// registers across the walk.
//
// Every write is checked to land inside the window (within) and every step
// to leave the margin (kept), where the window's checks are compiled in
// (output_window.h).
class reindent_emitter {
public:
    static constexpr std::size_t copy_width = 32;
    // A key and a scalar of copy_width bytes each, and the ": " between.
    static constexpr std::size_t short_member_room = 2 * copy_width + 2;
    static_assert(json_out_lookahead == short_member_room);
    static_assert(json_pad >= copy_width, "a token's block copy must stay readable");
    static_assert(json_out_margin >= copy_width, "a closer's block copy must fit the margin");

    // `line_break` is the layout's break_template::line_break().
    reindent_emitter(const reindent_layout& layout, const char* line_break)
        : layout_(&layout), next_(layout.out->pos), break_len_(1 + layout.prefix.size()),
          break_bytes_(line_break)
    {
        std::memcpy(&separator_lo_, line_break - 1, 16);
        std::memcpy(&separator_hi_, line_break + 15, 16);
        set_end(layout.out->end);
    }

    // Room for the text's first token, before the walk; false when the
    // window refused it.
    bool start() { return reserve(short_member_room); }

    [[gnu::always_inline]] void empty(byte open)
    {
        within(next_, end_, 2);
        next_[0] = static_cast<char>(open);
        next_[1] = static_cast<char>(open + 2);  // '{' + 2 is '}', '[' + 2 is ']'
        next_ += 2;
        kept(next_, end_);
    }

    // An opener needs what a separator at its new depth needs: its byte
    // and a line break, then room for a short member.
    [[gnu::always_inline]] bool open(byte c)
    {
        break_len_ += layout_->indent.size();
        set_separator_limit();
        if (reinterpret_cast<std::uintptr_t>(next_) > separator_limit_) [[unlikely]]
            return take(long_break(*layout_, {next_, end_}, break_len_, break_bytes_, c));
        within(next_, end_, 1 + copy_width);
        *next_ = static_cast<char>(c);
        std::memcpy(next_ + 1, break_bytes_, copy_width);
        next_ += 1 + break_len_;
        kept(next_, end_);
        return true;
    }

    [[gnu::always_inline]] bool key(const byte* t, std::size_t n)
    {
        if (n > copy_width) [[unlikely]]
            return take(long_token(*layout_, {next_, end_}, t, n, true));
        copy_block(t);
        std::memcpy(next_ + n, ": ", 2);
        next_ += n + 2;
        kept(next_, end_);
        return true;
    }

    [[gnu::always_inline]] bool scalar(const byte* t, std::size_t n)
    {
        if (n > copy_width) [[unlikely]]
            return take(long_token(*layout_, {next_, end_}, t, n, false));
        copy_block(t);
        next_ += n;
        kept(next_, end_);
        return true;
    }

    // One test: the room for the separator and a short member after it,
    // and a line break within the template's first block
    // (set_separator_limit).
    [[gnu::always_inline]] bool separator()
    {
        if (reinterpret_cast<std::uintptr_t>(next_) > separator_limit_) [[unlikely]]
            return take(long_break(*layout_, {next_, end_}, break_len_, break_bytes_, ','));
        within(next_, end_, copy_width);
        std::memcpy(next_, &separator_lo_, 16);
        std::memcpy(next_ + 16, &separator_hi_, 16);
        next_ += 1 + break_len_;
        kept(next_, end_);
        return true;
    }

    // A closer asks for the room a separator at its new depth tests for:
    // more than its own bytes by a short member, which the walk's
    // lookahead allows (json_out_lookahead), for one test in place of two.
    [[gnu::always_inline]] bool close(byte c)
    {
        break_len_ -= layout_->indent.size();
        set_separator_limit();
        if (reinterpret_cast<std::uintptr_t>(next_) > separator_limit_) [[unlikely]]
            return take(long_break(*layout_, {next_, end_}, break_len_, break_bytes_, c));
        within(next_, end_, copy_width);
        std::memcpy(next_, break_bytes_, copy_width);
        next_[break_len_] = static_cast<char>(c);
        next_ += break_len_ + 1;
        kept(next_, end_);
        return true;
    }

    // Whitespace after a text is rare: none costs no copy.
    bool finish(const byte* t, std::size_t n)
    {
        if (n && !reserve(n))
            return false;
        within(next_, end_, n);
        if (n)
            std::memcpy(next_, t, n);
        next_ += n;
        kept(next_, end_);
        layout_->out->pos = next_;
        return true;
    }

private:
    // The window as a slow path takes and gives it back: where the next
    // byte goes and where the window ends.  `next` is nullptr when the
    // window refused more room.  Two words, so that it passes in registers
    // both ways.
    struct window {
        char* next;
        char* end;
    };

    // Takes the window a slow path gave back; false when it stopped.
    [[gnu::always_inline]] bool take(window w)
    {
        if (!w.next)
            return false;
        next_ = w.next;
        if (w.end != end_) [[unlikely]]
            set_end(w.end);
        return true;
    }

    // A new window end, and what follows from it.
    void set_end(char* end)
    {
        end_ = end;
        // No window ends below address limit_base_room: the lowest pages
        // of a process are never mapped.
        separator_limit_base_ = reinterpret_cast<std::uintptr_t>(end) - limit_base_room;
        set_separator_limit();
    }

    // Room a separator tests for besides its line break: its comma, a short
    // member and the margin.
    static constexpr std::size_t limit_base_room = 1 + short_member_room + json_out_margin;

    // Where separator() may start without asking for room: with room left
    // for its bytes, a short member's and the margin.  At a depth whose
    // line break passes the template's first block, nowhere, so that
    // long_break() writes the break.  (No window starts below
    // limit_base_room, so the limit is below every window then.)
    [[gnu::always_inline]] void set_separator_limit()
    {
        separator_limit_ = break_len_ < copy_width ? separator_limit_base_ - break_len_ : 0;
    }

    // Whether `w` has room for `n` bytes and the margin past them.
    [[gnu::always_inline]] static bool has_room(window w, std::size_t n)
    {
        return static_cast<std::size_t>(w.end - w.next) >= n + json_out_margin;
    }

    // Makes sure of `n` bytes of room and the margin past them.
    [[gnu::always_inline]] bool reserve(std::size_t n)
    {
        if (has_room({next_, end_}, n)) [[likely]]
            return true;
        return take(refill(*layout_, {next_, end_}, n + json_out_margin));
    }

    [[gnu::noinline]] static window refill(const reindent_layout& layout, window w,
                                           std::size_t need)
    {
        json_out& out = *layout.out;
        out.pos = w.next;
        if (!out.refill(out, need))
            return {nullptr, nullptr};
        return {out.pos, out.end};
    }

    // The same, inside a slow path: false when the window refused.
    [[gnu::always_inline]] static bool reserve_in(const reindent_layout& layout, window& w,
                                                  std::size_t n)
    {
        if (has_room(w, n))
            return true;
        w = refill(layout, w, n + json_out_margin);
        return w.next != nullptr;
    }

    // A line break and the byte `c` it goes with, at a depth past the
    // template's first block or where the window is short: an opener or a
    // separator before it, with room for a short member after; a closer
    // after it.  The test of `c` is in this slow path only.
    [[gnu::noinline]] static window long_break(const reindent_layout& layout, window w,
                                               std::size_t break_len, const char* break_bytes,
                                               byte c)
    {
        const bool closer = c == '}' || c == ']';
        if (!reserve_in(layout, w, closer ? break_len + 1 : 1 + break_len + short_member_room))
            return w;
        if (!closer)
            *w.next++ = static_cast<char>(c);
        put_break(layout, w, break_len, break_bytes);
        if (closer)
            *w.next++ = static_cast<char>(c);
        kept(w.next, w.end);
        return w;
    }

    // The longest token long_token copies 16 bytes a step; longer ones go
    // by memcpy, which copies them faster.
    static constexpr std::size_t block_loop_limit = 128;

    // A key (with its ": ") or a scalar longer than a block: its own room,
    // and for a key, a short value's after it.  Sixteen bytes a step up to
    // block_loop_limit, which may read and write up to 15 bytes past the
    // token (the text's padding and the margin cover them); longer tokens
    // by memcpy.
    [[gnu::noinline]] static window long_token(const reindent_layout& layout, window w,
                                               const byte* t, std::size_t n, bool is_key)
    {
        static_assert(json_pad >= 16 && json_out_margin >= 16);
        if (!reserve_in(layout, w, is_key ? n + 2 + copy_width : n))
            return w;
        if (n <= block_loop_limit) {
            within(w.next, w.end, (n + 15) / 16 * 16);
            for (std::size_t i = 0; i < n; i += 16)
                std::memcpy(w.next + i, t + i, 16);
        } else {
            within(w.next, w.end, n);
            std::memcpy(w.next, t, n);
        }
        w.next += n;
        if (is_key) {
            std::memcpy(w.next, ": ", 2);
            w.next += 2;
        }
        kept(w.next, w.end);
        return w;
    }

    [[gnu::always_inline]] void copy_block(const byte* t)
    {
        within(next_, end_, copy_width);
        std::memcpy(next_, t, 16);
        std::memcpy(next_ + 16, t + 16, 16);
    }

    // A line break of `break_len` bytes, in a slow path.
    static void put_break(const reindent_layout& layout, window& w, std::size_t break_len,
                          const char* break_bytes)
    {
        if (break_len <= copy_width) {
            within(w.next, w.end, copy_width);
            std::memcpy(w.next, break_bytes, copy_width);
        } else if (break_len <= break_template_size) {
            within(w.next, w.end, break_len);
            std::memcpy(w.next, break_bytes, break_len);
        } else {
            within(w.next, w.end, break_len);
            deep_break(w.next, layout.prefix, layout.indent, break_len);
        }
        w.next += break_len;
    }

    // A line break of `n` bytes, past the template.  The depth is not kept
    // apart: it is what the indents add to the line break.  An indent made
    // of one repeated byte (two spaces, a tab) is laid down with one memset.
    static void deep_break(char* o, std::string_view prefix, std::string_view indent, std::size_t n)
    {
        const std::size_t depth = indent.empty() ? 0 : (n - 1 - prefix.size()) / indent.size();
        *o++ = '\n';
        std::memcpy(o, prefix.data(), prefix.size());
        o += prefix.size();
        if (!indent.empty() && indent.find_first_not_of(indent[0]) == std::string_view::npos) {
            std::memset(o, indent[0], depth * indent.size());
            return;
        }
        for (std::size_t i = 0; i < depth; ++i) {
            std::memcpy(o, indent.data(), indent.size());
            o += indent.size();
        }
    }

    const reindent_layout* layout_;
    char* next_;                               // where the next output byte goes
    char* end_ = nullptr;                      // the window's end (set_end)
    std::uintptr_t separator_limit_ = 0;       // see set_separator_limit
    std::uintptr_t separator_limit_base_ = 0;  // end_ less limit_base_room (set_end)
    std::size_t break_len_;                    // bytes of a line break at the depth at hand
    const char* break_bytes_;                  // the template's LF; a comma before it
    // The template's first block from its comma, held in two vector
    // registers: the separator, the commonest step, writes it with no load.
    using block16 = char __attribute__((vector_size(16)));
    block16 separator_lo_;
    block16 separator_hi_;
};

}  // namespace
