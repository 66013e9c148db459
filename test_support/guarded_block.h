// Memory that ends where an inaccessible page begins, for the tests and the
// fuzz targets of the JSON kernel: bytes placed at its end make any read
// past them fault, in every build (the sanitizer build's heap checks need a
// block of its own per text; this needs none).  A padded text placed there
// has its padding end at the page, so the walk may read its padding and
// nothing more.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <sys/mman.h>
#include <unistd.h>

#include "json/padded_input.h"

// One mapping, kept and grown from text to text; what place returns is
// valid until the next place.  Not for two threads at once.
class guarded_block {
public:
    // Bytes of padding past a padded text's NUL, by default: each would end
    // a string, a container, the text, or carry a number or literal on, were
    // the walk to take it for the text's.
    static constexpr std::string_view default_after = "1\"]}e:,";

    guarded_block() = default;
    guarded_block(const guarded_block&) = delete;
    guarded_block& operator=(const guarded_block&) = delete;
    ~guarded_block()
    {
        if (base_)
            munmap(base_, mapped_);
    }

    // `bytes`, ending where the page begins.
    std::string_view place(std::string_view bytes)
    {
        char* at = room_for(bytes.size());
        if (!bytes.empty())
            std::memcpy(at, bytes.data(), bytes.size());
        return {at, bytes.size()};
    }

    // `text` as a padded text whose json_pad bytes of padding end where the
    // page begins: its NUL, then `after` repeated (blanks for an empty one).
    padded_view place_padded(std::string_view text, std::string_view after = default_after)
    {
        char* at = room_for(text.size() + json_pad);
        if (!text.empty())
            std::memcpy(at, text.data(), text.size());
        char* pad = at + text.size();
        pad[0] = '\0';
        for (std::size_t i = 1; i < json_pad; ++i)
            pad[i] = after.empty() ? ' ' : after[(i - 1) % after.size()];
        return {at, text.size()};
    }

private:
    // The last `n` bytes before the inaccessible page.
    char* room_for(std::size_t n)
    {
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        if (!base_ || n > mapped_ - page) {
            if (base_)
                munmap(base_, mapped_);
            mapped_ = (n + page - 1) / page * page + page;
            void* p = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                           -1, 0);
            if (p == MAP_FAILED ||
                mprotect(static_cast<char*>(p) + mapped_ - page, page, PROT_NONE) != 0) {
                std::perror("guarded_block");
                std::abort();
            }
            base_ = static_cast<char*>(p);
        }
        return base_ + mapped_ - page - n;
    }

    char* base_ = nullptr;
    std::size_t mapped_ = 0;  // the guard page included
};
