// The C entry points through which kernel_bench --ab reaches one build of
// the kernel, compiled into each shared object that bench/kernel_ab.sh
// builds (of an older commit or of the work tree).  Everything else in the
// object is hidden, so two builds loaded side by side never share a symbol.
// Each text handed in is followed by json_pad zero bytes (of the work
// tree's kernel_bench, which checks kab_pad against its own): a tree whose
// walk reads a padded text walks it where it lies; older trees take a
// string_view and never read the padding.
#include <string>
#include <string_view>

#include "reindent_json.h"

// Older trees had several paths and a dispatcher between them.
#if __has_include("reindent_json_paths.h")
#include "reindent_json_paths.h"
#define KAB_PATHS 1
#endif

// The tool's destination, by its name in the tree at hand.
#if __has_include("reindent_payload.h")
#include "reindent_payload.h"
#define KAB_DESTINATION 1
#elif __has_include("payload_layout.h")
#include "payload_layout.h"
#define KAB_DESTINATION 1
template <class Text, class Put>
payload_result reindent_payload(payload_buffers& bufs, Text text, Put&& put)
{
    return lay_out_payload(bufs, text, put);
}
#endif

#define KAB_EXPORT extern "C" __attribute__((visibility("default")))

// The kernel's input: the text as it lies, padded where the tree's walk
// needs it.
#if __has_include("json/padded_input.h")
namespace {

padded_view text_of(const char* p, std::size_t n)
{
    return {p, n};
}

}  // namespace

KAB_EXPORT std::size_t kab_pad()
{
    return json_pad;
}
#else
namespace {

std::string_view text_of(const char* p, std::size_t n)
{
    return {p, n};
}

}  // namespace
#endif

#if defined(KAB_DESTINATION)
KAB_EXPORT const char* kab_form()
{
    return "tool";
}

// The tool's destination, its buffers kept from call to call as the line
// filter keeps them, the output thrown away.
KAB_EXPORT bool kab_layout(const char* p, std::size_t n)
{
    static payload_buffers bufs;
    static unsigned sum;
    auto touch = [](char* q, std::size_t len, bool) {
        sum += len ? static_cast<unsigned char>(*q) : 0;
        return true;
    };
    return reindent_payload(bufs, text_of(p, n), touch) == payload_result::written;
}
#else
KAB_EXPORT const char* kab_form()
{
    return "string";
}

// Before the tool's destination was its own unit: the string form, into a
// kept string.
KAB_EXPORT bool kab_layout(const char* p, std::size_t n)
{
    static std::string dst;
    dst.clear();
    return reindent_json(dst, std::string_view(p, n), "", "  ");
}
#endif

KAB_EXPORT bool kab_valid(const char* p, std::size_t n)
{
    return json_valid(text_of(p, n));
}

// "auto" runs the build as it runs by itself.  In older trees with several
// paths, "like:NAME" is the route of a processor whose widest path is NAME
// (like:avx2_list, what an AVX2-only processor ran), and any other name a
// path forced.
#if defined(KAB_PATHS)
namespace {

// reindent_json_route_like where the build has it (older builds do not).
template <class Name>
bool route_like(Name name)
{
    if constexpr (requires { reindent_json_route_like(name); })
        return reindent_json_route_like(name);
    else
        return false;
}

}  // namespace

KAB_EXPORT bool kab_route(const char* name)
{
    if (std::string_view(name).starts_with("like:"))
        return route_like(std::string_view(name).substr(5));
    if (std::string_view(name) != "auto")
        return reindent_json_force_path(name);
#if __has_include("json/path.h")
    reindent_json_route_by_processor();
    return true;
#else
    // Before the dispatcher held the hand-over, the widest path was the
    // processor's route and handed over by itself.
    return reindent_json_force_path(reindent_json_paths().back());
#endif
}
#else
// One walk, whatever the processor: every route runs it.
KAB_EXPORT bool kab_route(const char* name)
{
    return std::string_view(name) == "auto" || std::string_view(name).starts_with("like:");
}
#endif
