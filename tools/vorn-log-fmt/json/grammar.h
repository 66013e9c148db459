// The grammar of one JSON text, as one state machine over tokens: one label
// per state, the tokens from a token source (token_sources.h), and every
// piece of output handed to an emitter.  An emitter gives the walk, as
// members, each returning false only when its output window refused more
// room (the walk then stops):
//
//   bool empty(byte open)
//       an empty container, `open` being '{' or '['
//   bool open(byte c)
//       the opener c of a non-empty container; one level deeper
//   bool key(const byte* t, std::size_t n, const byte* end)
//       a member's key, the n bytes at t with both quotes; `end` is the
//       input's end, so that up to `end` may be read past t
//   bool token(const byte* t, std::size_t n, const byte* end)
//       a value's token (a string, number or literal), or, last of all, the
//       whitespace after the text; `end` as for key
//   bool separator()
//       the comma between two members or elements
//   bool close(byte c)
//       the closer c of a non-empty container; one level shallower
//   void finish()
//       the end of a valid text: what was written is handed back
//
// Emitters live in the walk's frame with no address taken, like the token
// sources.
#pragma once

#include "json/container_stack.h"
#include "json/token_sources.h"

namespace {  // NOLINT(cert-dcl59-cpp)

// `p` is the token at hand, or after a value the end of that value.
template <class Tokens, class Emit>
[[gnu::always_inline]] inline json_result walk(Tokens& tokens, const byte* p, const byte* const end,
                                               Emit& emit)
{
    byte stack_in_frame[stack_levels_in_frame];
    stack_heap heap;
    byte* stack = stack_in_frame;
    std::size_t depth = 0;
    std::size_t cap = sizeof stack_in_frame;
    bool in_object = false;  // stack[depth - 1], kept at hand
    const byte* q;

    p = tokens.next(p);
value:
    switch (*p) {
    // Objects and arrays apart, so that what follows each is a fixed jump.
    case '{':
        q = tokens.next(p + 1);
        if (*q == '}') {
            if (!emit.empty('{'))
                return json_result::stopped;
            p = q + 1;
            goto after_value;
        }
        stack = push_container(stack, depth, cap, heap, true);
        in_object = true;
        if (!emit.open('{'))
            return json_result::stopped;
        p = q;
        goto key;
    case '[':
        q = tokens.next(p + 1);
        if (*q == ']') {
            if (!emit.empty('['))
                return json_result::stopped;
            p = q + 1;
            goto after_value;
        }
        stack = push_container(stack, depth, cap, heap, false);
        in_object = false;
        if (!emit.open('['))
            return json_result::stopped;
        p = q;
        goto value;
    case '"':
        q = tokens.string_end(p);
        goto token;
    case '-': case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
        q = scan_number(p, end);
        break;
    case 't':
        q = scan_literal(p, end, "true", 4);
        break;
    case 'f':
        q = scan_literal(p, end, "false", 5);
        break;
    case 'n':
        q = scan_literal(p, end, "null", 4);
        break;
    default:
        return json_result::invalid;
    }
    // A number or literal, ending at q.
    if (q && !tokens.scalar_may_end_at(q))
        return json_result::invalid;
token:
    if (!q)
        return json_result::invalid;
    if (!emit.token(p, static_cast<std::size_t>(q - p), end))
        return json_result::stopped;
    p = q;
    goto after_value;

key:
    if (*p != '"' || !(q = tokens.string_end(p)))
        return json_result::invalid;
    if (!emit.key(p, static_cast<std::size_t>(q - p), end))
        return json_result::stopped;
    p = tokens.next(q);
    if (*p != ':')
        return json_result::invalid;
    p = tokens.next(p + 1);
    goto value;

after_value:
    if (depth == 0)
        goto trailing;
    q = tokens.next(p);
    if (*q == ',') {
        if (!emit.separator())
            return json_result::stopped;
        p = tokens.next(q + 1);
        if (in_object)
            goto key;
        goto value;
    }
    if (*q == static_cast<byte>(in_object ? '}' : ']')) {
        --depth;
        in_object = depth > 0 && stack[depth - 1];
        if (!emit.close(*q))
            return json_result::stopped;
        p = q + 1;
        goto after_value;
    }
    return json_result::invalid;

trailing:
    if (!tokens.rest_is_ws(p))
        return json_result::invalid;
    if (!emit.token(p, static_cast<std::size_t>(end - p), end))
        return json_result::stopped;
    emit.finish();
    return json_result::ok;
}

// The walk over the token source that the path `P` is built for: a list
// from the first stage when it classifies blocks, scans as it goes when it
// scans them.
template <class P, class Emit>
[[gnu::always_inline]] inline json_result walk_path(const byte* p, const byte* end, Emit& emit)
{
    if constexpr (block_classifier<P>) {
        token_lister<P> lister(p, end);
        listed_tokens<P> tokens(lister, end);
        return walk(tokens, p, end, emit);
    } else {
        static_assert(block_scanner<P>, "a path scans blocks or classifies them");
        scanned_tokens<P> tokens(end);
        return walk(tokens, p, end, emit);
    }
}

}  // namespace
