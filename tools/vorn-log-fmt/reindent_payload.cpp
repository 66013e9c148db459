// The destination policy of re-indented output (reindent_payload.h): its
// growth and the payloads too large to hold.
#include "reindent_payload.h"

bool hold_refill(json_out& out, std::size_t need)
{
    auto& held = *static_cast<out_buffer*>(out.ctx);
    const auto used = static_cast<std::size_t>(out.pos - held.bytes.get());
    constexpr std::size_t room_end = reindent_hold_limit + json_out_lookahead + json_out_margin;
    if (need > room_end - used)
        return false;
    held.grow(used, std::min(std::max(held.size * 2, used + need), room_end));
    out.pos = held.bytes.get() + used;
    out.end = held.bytes.get() + held.size;
    return true;
}

namespace {

// The window of a payload too large to hold: each full window is handed on
// as one piece.
struct window_sink {
    std::string* win;
    payload_target* target;
};

bool window_refill(json_out& out, std::size_t need)
{
    auto& sink = *static_cast<window_sink*>(out.ctx);
    std::string& s = *sink.win;
    const std::size_t used = static_cast<std::size_t>(out.pos - s.data());
    if (used && !sink.target->put(sink.target->ctx, s.data(), used, false))
        return false;
    if (need > s.size())
        s.resize(need);
    out.pos = s.data();
    out.end = s.data() + s.size();
    return true;
}

}  // namespace

payload_result stream_payload(padded_view src, payload_target& target)
{
    if (!json_valid(src))
        return payload_result::invalid;
    std::string win(reindent_hold_limit, '\0');
    window_sink sink{&win, &target};
    json_out out{win.data(), win.data() + win.size(), window_refill, &sink};
    // The payload was checked valid, so the walk can only finish or be
    // stopped by `target`; it is not checked again.
    if (lay_out_payload(out, src) != json_result::ok)
        return payload_result::stopped;
    // The walk left json_out_margin bytes past its output: room for an LF.
    const auto n = static_cast<std::size_t>(out.pos - win.data());
    return target.put(target.ctx, win.data(), n, true) ? payload_result::written
                                                       : payload_result::stopped;
}
