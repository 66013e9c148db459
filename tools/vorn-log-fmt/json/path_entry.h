// The path entry: the two entries that each instruction-set path unit
// exports (json_path_entries in json/path.h), as the walk over the path's
// token source with the layout asked for.  The tool's own layout (no
// prefix, two spaces) is compiled as its own case.
#pragma once

#include "json/grammar.h"
#include "json/layouts.h"

namespace {  // NOLINT(cert-dcl59-cpp)

template <class P>
json_result reindent_path_to(json_out& out, std::string_view src, std::string_view prefix,
                             std::string_view indent)
{
    const break_template breaks(prefix, indent);
    const byte* p = reinterpret_cast<const byte*>(src.data());
    if (prefix.empty() && indent == "  ") {
        text_emitter<true, block_classifier<P>> emit(out, prefix, indent, breaks.at());
        return walk_path<P>(p, p + src.size(), emit);
    }
    text_emitter<false, block_classifier<P>> emit(out, prefix, indent, breaks.at());
    return walk_path<P>(p, p + src.size(), emit);
}

template <class P>
bool json_path_valid(std::string_view src)
{
    const byte* p = reinterpret_cast<const byte*>(src.data());
    check_emitter emit;
    return walk_path<P>(p, p + src.size(), emit) == json_result::ok;
}

// The entries of the path `P`, for its unit's exported json_path_entries.
template <class P>
constexpr json_path_entries path_entries(text_sample (*sample)(const char*, std::size_t) = nullptr)
{
    return {reindent_path_to<P>, json_path_valid<P>, sample};
}

}  // namespace
