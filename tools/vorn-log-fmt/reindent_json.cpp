// JSON re-indentation: the string destination of reindent_json.  The
// kernel itself is in json/ (json/dispatch.cpp picks the path that runs).
#include "reindent_json.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "reindent_sizes.h"

namespace {

// The string destination of reindent_json.  Output goes first into the
// string's first guess of room, then, if that fills, into a heap block that
// grows by realloc; the string takes that overflow in one append at the
// end.  No byte of room is written twice where the library allows it (C++23
// resize_and_overwrite), and the first guess is never copied.  Output far
// larger than the input is most often the indentation of a deep, broken
// text; before producing that much, the input is checked whole, so an
// invalid one costs one scan rather than the indentation.
struct string_sink {
    std::string_view src;
    std::size_t check_after;    // output length that triggers the check
    char* room;                 // the string's room, first window
    std::size_t kept = 0;       // bytes kept in the room, once it is full
    char* spill = nullptr;      // the overflow block, once the room is full
    std::size_t spill_size = 0;

    string_sink(std::string_view s, char* r)
        : src(s), check_after(reindent_check_after(s.size())), room(r)
    {
    }
    string_sink(const string_sink&) = delete;
    string_sink& operator=(const string_sink&) = delete;
    ~string_sink() { std::free(spill); }
};

// The least first size of the overflow block for a payload of `n` bytes:
// the first guess held one and a half times the payload, and half the
// payload more holds most output that outgrew it in one block, where
// doubling from what the first window-full asked would take several.
constexpr std::size_t spill_floor(std::size_t n)
{
    return n / 2;
}

bool grow_spill(json_out& out, std::size_t need)
{
    auto& sink = *static_cast<string_sink*>(out.ctx);
    std::size_t used = 0;
    if (sink.spill)
        used = static_cast<std::size_t>(out.pos - sink.spill);
    else
        sink.kept = static_cast<std::size_t>(out.pos - sink.room);
    if (sink.kept + used + need > sink.check_after) {
        if (!json_valid(sink.src))
            return false;
        sink.check_after = SIZE_MAX;
    }
    std::size_t size = std::max({sink.spill_size * 2, used + need, spill_floor(sink.src.size())});
    auto* block = static_cast<char*>(std::realloc(sink.spill, size));
    if (!block)
        throw std::bad_alloc();
    sink.spill = block;
    sink.spill_size = size;
    out.pos = block + used;
    out.end = block + size;
    return true;
}

// Walks into the sink's room of `size` bytes.  On ok returns the bytes kept
// there and leaves `spilled` the bytes in sink.spill after them.
json_result walk_into(string_sink& sink, std::size_t size, std::string_view prefix,
                      std::string_view indent, std::size_t& kept, std::size_t& spilled)
{
    json_out out{sink.room, sink.room + size, grow_spill, &sink};
    const json_result r = reindent_json_to(out, sink.src, prefix, indent);
    if (sink.spill) {
        kept = sink.kept;
        spilled = static_cast<std::size_t>(out.pos - sink.spill);
    } else {
        kept = static_cast<std::size_t>(out.pos - sink.room);
        spilled = 0;
    }
    return r;
}

}  // namespace

bool reindent_json(std::string& dst, std::string_view src,
                   std::string_view prefix, std::string_view indent)
{
    const std::size_t start = dst.size();
    const std::size_t guess = reindent_first_guess(src.size());
    string_sink sink(src, nullptr);
    std::size_t kept = 0, spilled = 0;
    json_result r;
#if defined(__cpp_lib_string_resize_and_overwrite)
    dst.resize_and_overwrite(start + guess, [&](char* p, std::size_t) {
        sink.room = p + start;
        r = walk_into(sink, guess, prefix, indent, kept, spilled);
        return start + (r == json_result::ok ? kept : 0);
    });
#else
    dst.resize(start + guess);
    sink.room = dst.data() + start;
    r = walk_into(sink, guess, prefix, indent, kept, spilled);
    dst.resize(start + (r == json_result::ok ? kept : 0));
#endif
    if (r != json_result::ok)
        return false;
    if (spilled)
        dst.append(sink.spill, spilled);
    return true;
}
