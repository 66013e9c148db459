// The line filter: one fixed 64 KiB buffer, lines split at LF, each line's
// head and payload routed as soon as its LF has arrived.
#include "vorn-log-fmt.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "byte_io.h"
#include "exit_status.h"
#include "reindent_payload.h"

namespace {

// Lines longer than this (before their LF, a CR counted) are over-long.  The
// buffer holds a line at the cap and the slot for its LF (docs/design.md,
// "One 64 KiB buffer and one write per line").
constexpr std::size_t line_cap = 65535;
constexpr std::size_t buffer_size = line_cap + 1;

// Each step of the filter returns the errno of its first failed write to the
// output stream, which ends the run, or 0; a head's failure does not end it
// and is kept here instead.
struct filter_state {
    const filter_options& opt;
    payload_buffers payloads;  // re-indented payloads, reused line to line
    int head_error = 0;        // the first head's failure
};

// Writes `len` bytes that are followed in memory by a writable slot, the
// slot set to LF for the duration of the one write request; returns
// write_all's result.  One request a line, as soon as it is formed
// (docs/design.md, "One 64 KiB buffer and one write per line").
int write_lf_in_place(int fd, char* line, std::size_t len)
{
    char saved = line[len];
    line[len] = '\n';
    int err = write_all(fd, line, len + 1);
    line[len] = saved;
    return err;
}

// A head that cannot be written costs that head only (standard error under
// -d is a secondary stream, and its payload may still be delivered): the
// first failure is kept for the end of the run, and each later head is
// tried again, since a full disk may have room again.
void write_head(filter_state& st, char* line, std::size_t len)
{
    int err = write_lf_in_place(st.opt.head_fd, line, len);
    if (err && !st.head_error)
        st.head_error = err;
}

// A -p line with a head and a payload.  The head goes out (when it is
// diverted) just before the payload's first piece, the last piece with the
// line's LF in the same request: a held payload is one piece, a payload too
// large to hold goes out a window at a time.  Out of line, so that the
// lines without -p keep a small frame.
[[gnu::noinline]] int reindent_line(filter_state& st, char* line, std::size_t len,
                                    std::size_t head_len)
{
    const filter_options& opt = st.opt;
    bool head_written = false;
    int err = 0;
    // Keeps the errno of the piece it writes and goes on while it is 0.  The
    // closure lives in memory (the window path takes its address), so line
    // and head_len are copied into it rather than spilled to be referred to.
    auto put = [&, line, head_len](char* p, std::size_t n, bool last) {
        if (!head_written) {
            head_written = true;
            if (opt.head_print)
                write_head(st, line, head_len);
        }
        err = last ? write_lf_in_place(opt.out_fd, p, n) : write_all(opt.out_fd, p, n);
        return err == 0;
    };
    // The payload is walked where it lies: its terminator's slot holds the
    // NUL of a padded text meanwhile, and the buffer's padding follows.
    const char terminator = line[len];
    line[len] = '\0';
    const payload_result r = reindent_payload(st.payloads,
                                              padded_view{line + head_len, len - head_len}, put);
    line[len] = terminator;
    switch (r) {
    case payload_result::invalid:
        return write_lf_in_place(opt.out_fd, line, len);
    case payload_result::written:  // err is 0
    case payload_result::stopped:  // `put` returned false: err is its errno
        break;
    }
    return err;
}

// Processes one line of `len` bytes, without its terminator.  line[len] is
// writable (it held the LF or the CR, or is free space), so a line goes out
// together with its LF in one request without being copied.
int process_line(filter_state& st, char* line, std::size_t len)
{
    const filter_options& opt = st.opt;
    auto* brace = static_cast<char*>(std::memchr(line, '{', len));
    if (!brace || brace == line)
        return write_lf_in_place(opt.out_fd, line, len);

    const std::size_t head_len = static_cast<std::size_t>(brace - line);
    if (opt.pprint)
        return reindent_line(st, line, len, head_len);
    if (opt.head_print)
        write_head(st, line, head_len);
    return write_lf_in_place(opt.out_fd, brace, len - head_len);
}

// One trailing CR before the line's end is part of the terminator.
std::size_t strip_cr(const char* line, std::size_t len)
{
    return len > 0 && line[len - 1] == '\r' ? len - 1 : len;
}

filter_result filter_lines(filter_state& st)
{
    const filter_options& opt = st.opt;
    // buf[0, fill) holds the start of the current line, with no LF in it;
    // while long_line, only what is left unwritten of an over-long line:
    // nothing, or a CR held back.  fill < buffer_size before every read,
    // so a final unterminated line still has its LF slot inside buf.  The
    // padding after it makes any line a padded text (json/padded_input.h);
    // it is zeroed, as vector scans read into it.
    char buf[buffer_size + json_pad];
    std::memset(buf, 0, sizeof buf);
    std::size_t fill = 0;
    bool long_line = false;  // the current line passed the cap

    // Writes a line whose terminator (or the input's end) is at line[len].
    auto finish_line = [&](char* line, std::size_t len) {
        len = strip_cr(line, len);
        return long_line ? write_lf_in_place(opt.out_fd, line, len) : process_line(st, line, len);
    };

    for (;;) {
        const ssize_t n = read_some(opt.in_fd, buf + fill, buffer_size - fill);
        if (n <= 0) {
            // End of input, or a read error, which ends it the same way
            // before it is reported.
            const int read_error = n < 0 ? errno : 0;
            if (const int err = fill > 0 || long_line ? finish_line(buf, fill) : 0)
                return {filter_result::outcome::write_failed, err};
            if (read_error)
                return {filter_result::outcome::read_failed, read_error};
            return {};
        }

        // Lines completed by this read; the bytes before buf + fill hold no LF.
        char* line = buf;
        char* scan = buf + fill;
        char* const end = scan + n;
        while (auto* lf = static_cast<char*>(
                   std::memchr(scan, '\n', static_cast<std::size_t>(end - scan)))) {
            if (const int err = finish_line(line, static_cast<std::size_t>(lf - line)))
                return {filter_result::outcome::write_failed, err};
            long_line = false;
            line = scan = lf + 1;
        }

        const std::size_t rest = static_cast<std::size_t>(end - line);
        if (long_line || rest == buffer_size) {
            // No LF within the cap: the line passes through as it streams,
            // all but a final CR, which may belong to its terminator.
            long_line = true;
            // rest > 0: a line still over-long had no LF in this read.
            const std::size_t keep = line[rest - 1] == '\r' ? 1 : 0;
            if (const int err = write_all(opt.out_fd, line, rest - keep))
                return {filter_result::outcome::write_failed, err};
            if (keep)
                buf[0] = '\r';
            fill = keep;
        } else {
            if (line != buf && rest > 0)
                std::memmove(buf, line, rest);
            fill = rest;
        }
    }
}

}  // namespace

filter_result run_filter(const filter_options& opt)
{
    filter_state st{opt, {}, 0};
    filter_result r;
    // Memory runs out only where a payload is re-indented (its layout or the
    // walk's container stack grows); the run ends there, as after a failed
    // write.  What was written stands, and no more of that line goes out.
    try {
        r = filter_lines(st);
    } catch (const std::bad_alloc&) {
        r = {filter_result::outcome::out_of_memory, ENOMEM};
    }
    r.head_error = st.head_error;
    return r;
}

namespace {

// Writes "vorn-log-fmt: WHAT: REASON" and an LF in one request, formed
// without allocating: it reports that memory ran out, too.  Whether
// standard error takes it or not, nothing more is done about it.
void report(std::string_view what, int err)
{
    char m[256];
    std::size_t n = 0;
    for (std::string_view part : {std::string_view("vorn-log-fmt: "), what, std::string_view(": "),
                                  std::string_view(std::strerror(err))})
        n += part.copy(m + n, sizeof m - 1 - n);
    m[n++] = '\n';
    (void)write_all(2, m, n);
}

}  // namespace

int report_outcome(const filter_result& r)
{
    const char* what = nullptr;  // the failure that ended the run, if any
    switch (r.result) {
    case filter_result::outcome::input_ended:
        break;
    case filter_result::outcome::read_failed:
        what = "read error";
        break;
    case filter_result::outcome::write_failed:
        what = "write error";
        break;
    case filter_result::outcome::out_of_memory:
        what = "allocation error";
        break;
    }
    if (what)
        report(what, r.error);
    if (r.head_error)
        report("write error", r.head_error);
    return what || r.head_error ? exit_failure : exit_ok;
}
