// JSON re-indentation: the string form, over the one destination policy
// (payload_layout.h) with no limit on what it holds.  The kernel itself is
// in json/ (json/dispatch.cpp picks the path that runs).
#include "reindent_json.h"

#include <cstdint>

#include "payload_layout.h"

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
