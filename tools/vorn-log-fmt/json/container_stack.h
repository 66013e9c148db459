// The stack of open containers, one byte each (1 for an object).  The first
// levels live in the walk's frame; deeper nesting moves them to the heap, so
// depth is bounded by the input's length alone.  The walk keeps the stack
// as three plain pointers with no address taken, so that the one it uses
// at every container, the top, stays in a register.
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

// A stack's bytes: [base, top) in use, [top, limit) free.
struct container_stack {
    byte* base;
    byte* top;
    byte* limit;
};

// The full stack `s` moved to a heap block of twice its size, kept in `heap`.
[[gnu::noinline]] inline container_stack grow_stack(stack_heap& heap, container_stack s)
{
    const auto size = static_cast<std::size_t>(s.top - s.base);
    auto* b = static_cast<byte*>(std::malloc(2 * size));
    if (!b)
        throw std::bad_alloc();
    std::memcpy(b, s.base, size);
    std::free(heap.p);
    heap.p = b;
    return {b, b + size, b + 2 * size};
}

// Pushes a container (1 for an object) onto the stack [base, top), moved
// to `heap` when it is full.
[[gnu::always_inline]] inline void push_container(stack_heap& heap, byte*& base, byte*& top,
                                                  byte*& limit, bool object)
{
    if (top == limit) [[unlikely]] {
        const container_stack grown = grow_stack(heap, {base, top, limit});
        base = grown.base;
        top = grown.top;
        limit = grown.limit;
    }
    *top++ = object;
}

}  // namespace
