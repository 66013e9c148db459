// The grammar of one JSON text, as one state machine over tokens: one label
// per state, objects and arrays apart, the tokens from the token scanner
// (token_scanner.h), and every piece of output handed to an emitter
// (emitters.h).  An
// emitter gives the walk, as members, each returning false only when its
// output window refused more room (the walk then stops):
//
//   bool empty(byte open)
//       an empty container, `open` being '{' or '['
//   bool open(byte c)
//       the opener c of a non-empty container; one level deeper
//   bool key(const byte* t, std::size_t n, const byte* end)
//       the key of a member whose value is a container, the n bytes at t
//       with both quotes; `end` is the input's end, so that up to `end` may
//       be read past t
//   bool member(const byte* k, std::size_t kn, const byte* v, std::size_t vn,
//               const byte* end, bool more)
//       a member whose value is a string, number or literal: its key (kn
//       bytes at k) and its value (vn bytes at v), and with `more` the
//       comma after it; `end` as for key
//   bool element(const byte* t, std::size_t n, const byte* end, bool more)
//       an element that is a string, number or literal, and with `more` the
//       comma after it
//   bool token(const byte* t, std::size_t n, const byte* end)
//       a text that is a string, number or literal, or, last of all, the
//       whitespace after the text
//   bool separator()
//       the comma after a member or element that is a container
//   bool close(byte c)
//       the closer c of a non-empty container; one level shallower
//   void finish()
//       the end of a valid text: what was written is handed back
//
// A scalar member or element is handed over once the token after it is
// known, so that it and its comma take one reservation of room.  Emitters
// live in the walk's frame with no address taken, like the token scanner.
#pragma once

#include "json/block_scanner.h"
#include "json/container_stack.h"
#include "json/token_scanner.h"
#include "reindent_json.h"

namespace {  // NOLINT(cert-dcl59-cpp)

template <class E>
concept layout_emitter = requires(E& e, const byte* t, std::size_t n, byte c, bool more) {
    { e.empty(c) } -> std::same_as<bool>;
    { e.open(c) } -> std::same_as<bool>;
    { e.key(t, n, t) } -> std::same_as<bool>;
    { e.member(t, n, t, n, t, more) } -> std::same_as<bool>;
    { e.element(t, n, t, more) } -> std::same_as<bool>;
    { e.token(t, n, t) } -> std::same_as<bool>;
    { e.separator() } -> std::same_as<bool>;
    { e.close(c) } -> std::same_as<bool>;
    e.finish();
};

// The end of the scalar (a string, number or literal) starting at `p`, or
// nullptr when none starts there or it is not valid.  What follows a
// number or literal is looked at as the next token.
template <class Tokens>
[[gnu::always_inline]] inline const byte* scalar_end(Tokens& tokens, const byte* p, const byte* end)
{
    switch (*p) {
    case '"':
        return tokens.string_end(p);
    case '-': case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
        return scan_number(p, end);
    case 't':
        return scan_literal(p, end, "true");
    case 'f':
        return scan_literal(p, end, "false");
    case 'n':
        return scan_literal(p, end, "null");
    default:
        return nullptr;
    }
}

// Objects and arrays have states apart, as what may follow a value differs
// between them: a value inside either goes on to its own container's
// state with no test, and which container holds the walk is read from the
// stack only when one closes.  `p` is the token at hand, or after a value
// the end of that value.
template <layout_emitter Emit>
[[gnu::always_inline]] inline json_result walk(const byte* p, const byte* const end, Emit& emit)
{
    token_scanner<build_scanner> tokens(end);
    byte stack_in_frame[stack_levels_in_frame];
    stack_heap heap;
    byte* stack = stack_in_frame;
    std::size_t depth = 0;
    std::size_t cap = sizeof stack_in_frame;
    const byte* q;
    const byte* v;      // a member's value
    const byte* v_end;
    const byte* next;   // the token after a scalar

    p = tokens.next(p);
    if (*p == '{')
        goto object_begin;
    if (*p == '[')
        goto array_begin;
    if (!(q = scalar_end(tokens, p, end)))
        return json_result::invalid;
    if (!emit.token(p, static_cast<std::size_t>(q - p), end))
        return json_result::stopped;
    p = q;
    goto trailing;

object_begin:  // p at '{'
    q = tokens.next(p + 1);
    if (*q == '}') {
        if (!emit.empty('{'))
            return json_result::stopped;
        p = q + 1;
        goto container_end;
    }
    stack = push_container(stack, depth, cap, heap, true);
    if (!emit.open('{'))
        return json_result::stopped;
    p = q;
object_member:  // p at the member's key
    if (*p != '"' || !(q = tokens.string_end(p)))
        return json_result::invalid;
    v = tokens.next(q);
    if (*v != ':')
        return json_result::invalid;
    v = tokens.next(v + 1);
    if (*v == '{' || *v == '[') {
        if (!emit.key(p, static_cast<std::size_t>(q - p), end))
            return json_result::stopped;
        p = v;
        if (*v == '{')
            goto object_begin;
        goto array_begin;
    }
    // A scalar value: written with its key once the token after it is known.
    if (!(v_end = scalar_end(tokens, v, end)))
        return json_result::invalid;
    next = tokens.next(v_end);
    if (*next == ',') {
        if (!emit.member(p, static_cast<std::size_t>(q - p), v, static_cast<std::size_t>(v_end - v),
                         end, true))
            return json_result::stopped;
        p = tokens.next(next + 1);
        goto object_member;
    }
    if (*next != '}')
        return json_result::invalid;
    if (!emit.member(p, static_cast<std::size_t>(q - p), v, static_cast<std::size_t>(v_end - v), end,
                     false))
        return json_result::stopped;
    q = next;
    goto object_close;
object_next:  // p at the end of a member's value, a container
    q = tokens.next(p);
    if (*q == ',') {
        if (!emit.separator())
            return json_result::stopped;
        p = tokens.next(q + 1);
        goto object_member;
    }
    if (*q != '}')
        return json_result::invalid;
object_close:  // q at '}'
    if (!emit.close('}'))
        return json_result::stopped;
    p = q + 1;
    --depth;
    goto container_end;

array_begin:  // p at '['
    q = tokens.next(p + 1);
    if (*q == ']') {
        if (!emit.empty('['))
            return json_result::stopped;
        p = q + 1;
        goto container_end;
    }
    stack = push_container(stack, depth, cap, heap, false);
    if (!emit.open('['))
        return json_result::stopped;
    p = q;
array_element:  // p at the element
    if (*p == '{')
        goto object_begin;
    if (*p == '[')
        goto array_begin;
    // A scalar: written once the token after it is known.
    if (!(q = scalar_end(tokens, p, end)))
        return json_result::invalid;
    next = tokens.next(q);
    if (*next == ',') {
        if (!emit.element(p, static_cast<std::size_t>(q - p), end, true))
            return json_result::stopped;
        p = tokens.next(next + 1);
        goto array_element;
    }
    if (*next != ']')
        return json_result::invalid;
    if (!emit.element(p, static_cast<std::size_t>(q - p), end, false))
        return json_result::stopped;
    q = next;
    goto array_close;
array_next:  // p at the end of an element, a container
    q = tokens.next(p);
    if (*q == ',') {
        if (!emit.separator())
            return json_result::stopped;
        p = tokens.next(q + 1);
        goto array_element;
    }
    if (*q != ']')
        return json_result::invalid;
array_close:  // q at ']'
    if (!emit.close(']'))
        return json_result::stopped;
    p = q + 1;
    --depth;
    // fall through
container_end:  // p at the end of a container, which holds the walk now
    if (depth == 0)
        goto trailing;
    if (stack[depth - 1])
        goto object_next;
    goto array_next;

trailing:
    if (!tokens.rest_is_ws(p))
        return json_result::invalid;
    if (!emit.token(p, static_cast<std::size_t>(end - p), end))
        return json_result::stopped;
    emit.finish();
    return json_result::ok;
}

}  // namespace
