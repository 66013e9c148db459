// The grammar of one JSON text, as one state machine over tokens: one label
// per state, objects and arrays apart, and every piece of output handed to
// an emitter (emitters.h).  An emitter gives the walk, as members:
//
//   void empty(byte open)
//       an empty container, `open` being '{' or '['
//   bool open(byte c)
//       the opener c of a non-empty container; one level deeper
//   bool key(const byte* t, std::size_t n)
//       a member's key, the n bytes at t with both quotes
//   bool scalar(const byte* t, std::size_t n)
//       a string, number or literal that is a value
//   bool separator()
//       the comma between two members or elements
//   bool close(byte c)
//       the closer c of a non-empty container; one level shallower
//   bool finish(const byte* t, std::size_t n)
//       the end of a valid text, with the n bytes of whitespace after it
//
// Each returns false only when its output window refused more room; the
// walk then stops.  Emitters live in the walk's frame with no address
// taken, so that what they keep stays in registers.
//
// The text is padded (padded_input.h): the walk reads the byte at hand
// without asking whether it is past the end, as the NUL there is taken by
// no state.  Whitespace is looked for only where the byte at hand is not
// what a compact text has there, so it costs a compact text nothing
// (docs/design.md, "Whitespace").
#pragma once

#include "json/block_scanner.h"
#include "json/container_stack.h"
#include "json/number_scans.h"
#include "json/output_window.h"
#include "json/string_scanner.h"

namespace {  // NOLINT(cert-dcl59-cpp)

// clang-format 14 breaks the braces of a requires-expression apart.
// clang-format off
template <class E>
concept walk_emitter = requires(E& e, const byte* t, std::size_t n, byte c) {
    e.empty(c);
    { e.open(c) } -> std::same_as<bool>;
    { e.key(t, n) } -> std::same_as<bool>;
    { e.scalar(t, n) } -> std::same_as<bool>;
    { e.separator() } -> std::same_as<bool>;
    { e.close(c) } -> std::same_as<bool>;
    { e.finish(t, n) } -> std::same_as<bool>;
};
// clang-format on

using string_blocks = block_cursor<build_scanner>;

// The end of the number or literal starting at `p`, or nullptr when none
// starts there or it is not valid.  What follows it is looked at by the
// walk.
[[gnu::always_inline]] inline const byte* number_or_literal_end(const byte* p)
{
    if (is_digit(*p) || *p == '-')
        return scan_number(p);
    switch (*p) {
    case 't':
        return scan_literal(p, "true");
    case 'f':
        return scan_literal(p, "false");
    case 'n':
        return scan_literal(p, "null");
    default:
        return nullptr;
    }
}

// The string value at `p` (which holds '"') handed to `emit`, with `p`
// moved past it.
template <walk_emitter Emit>
[[gnu::always_inline]] inline json_result take_string(const byte*& p, string_blocks& blocks,
                                                      Emit& emit)
{
    const byte* t = p;
    if (!(p = scan_string(t, blocks)))
        return json_result::invalid;
    return emit.scalar(t, static_cast<std::size_t>(p - t)) ? json_result::ok : json_result::stopped;
}

enum class scalar_taken { ok, whitespace, invalid, stopped };

// The number or literal at `p` handed to `emit`, with `p` moved past it; or
// whitespace before a value, skipped; or no value there.
template <walk_emitter Emit>
[[gnu::always_inline]] inline scalar_taken take_scalar(const byte*& p, Emit& emit)
{
    const byte* t = p;
    const byte* end = number_or_literal_end(t);
    if (!end) [[unlikely]] {
        if (!is_ws(*t))
            return scalar_taken::invalid;
        p = skip_ws<build_scanner>(t + 1);
        return scalar_taken::whitespace;
    }
    p = end;
    return emit.scalar(t, static_cast<std::size_t>(end - t)) ? scalar_taken::ok
                                                             : scalar_taken::stopped;
}

// Walks the padded text [p, end), end[0] being its NUL.  Objects and arrays
// have states apart, as what may follow a value differs between them: a
// scalar inside either goes on to its own container's state with no test,
// and which container holds the walk is read from the stack only when one
// closes.  Where a state has already found whitespace at p, it skips the
// rest of the run from p + 1.  A value is tested for a string first: most
// values of log payloads are strings.
//
// object_value and array_element, object_next and array_next, differ only
// in their labels: a helper for each pair that returns where the walk goes
// next, mapped to the labels, ran slower (docs/design.md, "The walk's shape").
template <walk_emitter Emit>
[[gnu::always_inline]] inline json_result walk(const byte* p, const byte* const end, Emit& emit)
{
    byte stack_in_frame[stack_levels_in_frame];
    stack_heap heap;
    byte* base = stack_in_frame;
    byte* top = base;
    byte* limit = base + sizeof stack_in_frame;

    string_blocks blocks(p);
    p = skip_ws<build_scanner>(p);
    if (*p == '{')
        goto object_begin;
    if (*p == '[')
        goto array_begin;
    if (*p == '"') {
        if (const json_result r = take_string(p, blocks, emit); r != json_result::ok)
            return r;
        goto text_end;
    }
    {
        const byte* t = p;
        if (!(p = number_or_literal_end(t)))
            return json_result::invalid;
        if (!emit.scalar(t, static_cast<std::size_t>(p - t)))
            return json_result::stopped;
        goto text_end;
    }

object_begin:  // p at '{'
    ++p;
    if (*p != '"') [[unlikely]] {
        p = skip_ws<build_scanner>(p);
        if (*p == '}') {
            emit.empty('{');
            ++p;
            goto container_end;
        }
    }
    push_container(heap, base, top, limit, true);
    if (!emit.open('{'))
        return json_result::stopped;
object_member:  // p at the member's key, or whitespace before it
    if (*p != '"') [[unlikely]] {
        p = skip_ws<build_scanner>(p);
        if (*p != '"')
            return json_result::invalid;
    }
    {
        const byte* t = p;
        if (!(p = scan_string(t, blocks)))
            return json_result::invalid;
        if (!emit.key(t, static_cast<std::size_t>(p - t)))
            return json_result::stopped;
    }
    if (*p != ':') [[unlikely]] {
        p = skip_ws<build_scanner>(p);
        if (*p != ':')
            return json_result::invalid;
    }
    ++p;
object_value:  // p at the member's value, or whitespace before it
    if (*p == '"') {
        if (const json_result r = take_string(p, blocks, emit); r != json_result::ok)
            return r;
        goto object_next;
    }
    if (*p == '{')
        goto object_begin;
    if (*p == '[')
        goto array_begin;
    switch (take_scalar(p, emit)) {
    case scalar_taken::ok:
        break;
    case scalar_taken::whitespace:
        goto object_value;
    case scalar_taken::invalid:
        return json_result::invalid;
    case scalar_taken::stopped:
        return json_result::stopped;
    }
object_next:  // p after a member's value
    if (*p == ',') {
        if (!emit.separator())
            return json_result::stopped;
        ++p;
        goto object_member;
    }
    if (*p == '}') {
        --top;
        if (!emit.close('}'))
            return json_result::stopped;
        ++p;
        goto container_end;
    }
    if (!is_ws(*p))
        return json_result::invalid;
    p = skip_ws<build_scanner>(p + 1);
    goto object_next;

array_begin:  // p at '['
    ++p;
    if (is_ws(*p)) [[unlikely]]
        p = skip_ws<build_scanner>(p + 1);
    if (*p == ']') {
        emit.empty('[');
        ++p;
        goto container_end;
    }
    push_container(heap, base, top, limit, false);
    if (!emit.open('['))
        return json_result::stopped;
array_element:  // p at the element, or whitespace before it
    if (*p == '"') {
        if (const json_result r = take_string(p, blocks, emit); r != json_result::ok)
            return r;
        goto array_next;
    }
    if (*p == '{')
        goto object_begin;
    if (*p == '[')
        goto array_begin;
    switch (take_scalar(p, emit)) {
    case scalar_taken::ok:
        break;
    case scalar_taken::whitespace:
        goto array_element;
    case scalar_taken::invalid:
        return json_result::invalid;
    case scalar_taken::stopped:
        return json_result::stopped;
    }
array_next:  // p after an element
    if (*p == ',') {
        if (!emit.separator())
            return json_result::stopped;
        ++p;
        goto array_element;
    }
    if (*p == ']') {
        --top;
        if (!emit.close(']'))
            return json_result::stopped;
        ++p;
        goto container_end;
    }
    if (!is_ws(*p))
        return json_result::invalid;
    p = skip_ws<build_scanner>(p + 1);
    goto array_next;

container_end:  // p after a container, which holds the walk now
    if (top == base)
        goto text_end;
    if (top[-1])
        goto object_next;
    goto array_next;

text_end:  // p after the value
    if (skip_ws<build_scanner>(p) != end)
        return json_result::invalid;
    if (!emit.finish(p, static_cast<std::size_t>(end - p)))
        return json_result::stopped;
    return json_result::ok;
}

}  // namespace
