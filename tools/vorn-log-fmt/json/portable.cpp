// The portable path: the walk scanning a byte at a time, for every
// processor.
#include "json/path_begin.h"

#include "json/path_entry.h"

namespace {

struct portable_scanner {
    static const byte* skip_ws(const byte* p, const byte* end) { return skip_ws_bytes(p, end); }
    [[gnu::always_inline]] static const byte* find_string_stop(const byte* p, const byte* end)
    {
        return find_string_stop_bytes(p, end);
    }
};

}  // namespace

extern const json_path_entries json_portable_path = path_entries<portable_scanner>();

#include "json/path_end.h"
