// JSON re-indentation: the entries, each the one walk (json/) with the
// emitter asked for, and the string form with a growth of its own.
#include "reindent_json.h"

#include <algorithm>

#include "json/emitters.h"
#include "json/grammar.h"

namespace {

const byte* bytes_of(padded_view src)
{
    return reinterpret_cast<const byte*>(src.data);
}

}  // namespace

json_result reindent_json_to(json_out& out, padded_view src, std::string_view prefix,
                             std::string_view indent)
{
    const break_template breaks(prefix, indent);
    const reindent_layout layout{&out, prefix, indent};
    reindent_emitter emit(layout, breaks.line_break());
    if (!emit.start())
        return json_result::stopped;
    const byte* p = bytes_of(src);
    return walk(p, p + src.size, emit);
}

bool json_valid(padded_view src)
{
    const byte* p = bytes_of(src);
    check_emitter emit;
    return walk(p, p + src.size, emit) == json_result::ok;
}

bool json_valid(std::string_view src)
{
    return json_valid(padded_copy(src).view());
}

const char* reindent_json_scanner()
{
    return build_scanner::name;
}

namespace {

// The string form's destination: the string, doubled as the walk asks.
// Output this much larger than the text is most often the indentation of a
// deep text that turns out broken; past it, the text is checked whole
// before the string grows further, so that a broken one costs one scan
// rather than gigabytes (docs/design.md, "The string form").
constexpr std::size_t check_first_after(std::size_t n)
{
    return 8 * n + (std::size_t{1} << 20);
}

struct string_sink {
    std::string* dst;
    std::size_t start;
    padded_view src;
    bool checked;  // src was found valid
};

bool grow_string(json_out& out, std::size_t need)
{
    auto& sink = *static_cast<string_sink*>(out.ctx);
    std::string& s = *sink.dst;
    const auto used = static_cast<std::size_t>(out.pos - s.data());
    if (!sink.checked && used - sink.start + need > check_first_after(sink.src.size)) {
        if (!json_valid(sink.src))
            return false;
        sink.checked = true;
    }
    s.resize(std::max(s.size() * 2, used + need));
    out.pos = s.data() + used;
    out.end = s.data() + s.size();
    return true;
}

}  // namespace

bool reindent_json(std::string& dst, std::string_view src, std::string_view prefix,
                   std::string_view indent)
{
    const padded_copy text(src);
    const std::size_t start = dst.size();
    dst.resize(start + reindent_first_guess(src.size()));
    string_sink sink{&dst, start, text.view(), false};
    json_out out{dst.data() + start, dst.data() + dst.size(), grow_string, &sink};
    const bool ok = reindent_json_to(out, text.view(), prefix, indent) == json_result::ok;
    dst.resize(ok ? static_cast<std::size_t>(out.pos - dst.data()) : start);
    return ok;
}
