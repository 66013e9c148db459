// The stack of open containers, one byte each (1 for an object).  The first
// levels live in the walk's frame; deeper nesting moves them to the heap, so
// depth is bounded by the input's length alone.  The walk keeps the stack's
// pointer, depth and capacity as plain locals with no address taken, so the
// compiler keeps them in registers; what is here only moves them.
#pragma once

#include <cstdlib>
#include <new>

#include "json/char_classes.h"

namespace {  // NOLINT(cert-dcl59-cpp)

// Levels kept in the walk's own frame before the stack moves to the heap:
// deeper than any log payload, and small enough for the first-level cache
// (docs/design.md, "The container stack").
inline constexpr std::size_t stack_levels_in_frame = 256;

// The heap block of a stack that outgrew the frame, freed with the walk.
struct stack_heap {
    byte* p = nullptr;
    stack_heap() = default;
    stack_heap(const stack_heap&) = delete;
    stack_heap& operator=(const stack_heap&) = delete;
    ~stack_heap()
    {
        if (p)
            std::free(p);
    }
};

// Doubles the stack `base` of `cap` bytes (all in use) into `heap`.
[[gnu::noinline]] inline byte* grow_stack(stack_heap& heap, const byte* base, std::size_t cap)
{
    auto* b = static_cast<byte*>(std::malloc(2 * cap));
    if (!b)
        throw std::bad_alloc();
    std::memcpy(b, base, cap);
    std::free(heap.p);
    heap.p = b;
    return b;
}

// Pushes a container onto the stack of `depth` entries in `cap` bytes at
// `stack`, and returns the stack, moved to `heap` when it was full.
[[gnu::always_inline]] inline byte* push_container(byte* stack, std::size_t& depth,
                                                   std::size_t& cap, stack_heap& heap, bool object)
{
    if (depth == cap) [[unlikely]] {
        stack = grow_stack(heap, stack, cap);
        cap *= 2;
    }
    stack[depth++] = object;
    return stack;
}

}  // namespace
