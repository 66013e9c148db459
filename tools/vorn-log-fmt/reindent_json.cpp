// JSON re-indentation: the kernel's entries, each the one walk (json/) with
// the emitter asked for, and the string form over the one destination
// policy (payload_layout.h) with no limit on what it holds.
#include "reindent_json.h"

#include <cstdint>

#include "json/emitters.h"
#include "json/grammar.h"
#include "payload_layout.h"

json_result reindent_json_to(json_out& out, std::string_view src,
                             std::string_view prefix, std::string_view indent)
{
    const break_template breaks(prefix, indent);
    const byte* p = reinterpret_cast<const byte*>(src.data());
    text_emitter emit(out, prefix, indent, breaks.at());
    return walk(p, p + src.size(), emit);
}

bool json_valid(std::string_view src)
{
    const byte* p = reinterpret_cast<const byte*>(src.data());
    check_emitter emit;
    return walk(p, p + src.size(), emit) == json_result::ok;
}

const char* reindent_json_scanner()
{
    return build_scanner::name;
}

bool reindent_json(std::string& dst, std::string_view src,
                   std::string_view prefix, std::string_view indent)
{
    const std::size_t start = dst.size();
    std::size_t len = 0;
    const bool ok =
        reindent_json_held(dst, start, src, prefix, indent, SIZE_MAX, len) == json_result::ok;
    dst.resize(ok ? start + len : start);
    return ok;
}
