// The line filter in-process, its reads and writes answered by a script
// (scripted_io.h): EINTR, EAGAIN, short counts and errors at any call.  The
// retries must leave the output byte-identical to the fault-free run, each
// printed line in one write request unless the fault itself splits it, and
// the run must end with the outcome the fault calls for.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "nested_payload.h"
#include "reindent_json.h"
#include "reindent_payload.h"
#include "scripted_io.h"
#include "vorn-log-fmt.h"

namespace {

using kind = io_fault::kind;
constexpr int out_fd = 1;
constexpr int head_fd = 2;

struct scripted_run {
    filter_result result;
    io_log log;
};

// run_filter under -p -d over `input`.  (The other option sets take the
// same read and write paths; the fuzz target runs them all.)
scripted_run run_scripted(std::string_view input, io_script script = {})
{
    script.input = input;
    filter_options opt;
    opt.pprint = true;
    opt.head_print = true;
    opt.head_fd = head_fd;
    opt.in_fd = 0;
    opt.out_fd = out_fd;
    scripted_run r;
    with_scripted_io(script, r.log, [&] { r.result = run_filter(opt); });
    return r;
}

// Each kind of line, a payload re-indented past the hold limit (written in
// pieces), and an unterminated last line.  No line passes the input cap, so
// the write requests do not depend on how the input is read.
std::string mixed_stream()
{
    std::string s = "plain\r\nT1 [info] {\"svc\":\"a\",\"n\":[1,2]}\n{bad\nT2 {bad\n\n";
    s += "T3 {\"k\":\"" + std::string(5000, 'v') + "\"}\r\n";
    s += "T4 " + nested_arrays(800).payload + "\n";
    s += "x\r\r\nlast {\"z\":null}";
    return s;
}

const char* outcome_name(filter_result::outcome o)
{
    switch (o) {
    case filter_result::outcome::input_ended:
        return "input ended";
    case filter_result::outcome::read_failed:
        return "read failed";
    case filter_result::outcome::write_failed:
        return "write failed";
    case filter_result::outcome::out_of_memory:
        return "out of memory";
    }
    return "?";
}

// One write request, its bytes copied out of the log.
struct sent {
    int fd;
    std::string bytes;
};

std::vector<sent> sent_requests(const io_log& log)
{
    std::vector<sent> all;
    for (const io_request& r : log.requests)
        all.push_back({r.fd, std::string(request_bytes(log, r))});
    return all;
}

void expect_requests(const io_log& log, const std::vector<sent>& want)
{
    const std::vector<sent> got = sent_requests(log);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].fd, want[i].fd) << "request " << i;
        EXPECT_TRUE(got[i].bytes == want[i].bytes) << "request " << i << ": " << got[i].bytes.size()
                                                   << " bytes, want " << want[i].bytes.size();
    }
}

void expect_result(const filter_result& got, filter_result::outcome outcome, int error)
{
    EXPECT_STREQ(outcome_name(got.result), outcome_name(outcome));
    EXPECT_EQ(got.error, error);
}

// A fault at the call numbered `at`, none at the others.
std::function<io_fault(std::size_t)> once(std::size_t at, io_fault f)
{
    return [at, f](std::size_t n) { return n == at ? f : io_fault{}; };
}

struct fault_case {
    const char* name;
    io_fault fault;
};

// A fault on any one read: retried or survived with the same writes, or, for
// an error, the end of input there: the lines read so far are written as at
// the end of input, then the error is reported.
TEST(IoFaults, AnyReadAtAnyStep)
{
    const std::string input = mixed_stream();
    const scripted_run clean = run_scripted(input);
    ASSERT_EQ(clean.result.result, filter_result::outcome::input_ended);
    ASSERT_GE(clean.log.reads, 2u);

    const fault_case cases[] = {
        {"EINTR", {kind::eintr}},
        {"EAGAIN, then ready", {kind::eagain}},
        {"one byte", {kind::short_count, 1}},
        {"4,095 bytes", {kind::short_count, 4095}},
        {"EIO", {kind::error, 0, EIO}},
    };
    for (const fault_case& c : cases) {
        for (std::size_t at = 0; at < clean.log.reads; ++at) {
            SCOPED_TRACE(testing::Message() << c.name << " on read " << at);
            const scripted_run r = run_scripted(input, {.read_fault = once(at, c.fault)});
            EXPECT_EQ(r.log.unpolled_retries, 0u);
            if (c.fault.what == kind::eagain) {
                EXPECT_EQ(r.log.polls, 1u);
            }
            if (c.fault.what != kind::error) {
                expect_result(r.result, filter_result::outcome::input_ended, 0);
                expect_requests(r.log, sent_requests(clean.log));
                continue;
            }
            expect_result(r.result, filter_result::outcome::read_failed, c.fault.error);
            const scripted_run prefix = run_scripted(input.substr(0, r.log.input_served));
            expect_requests(r.log, sent_requests(prefix.log));
        }
    }
}

// Request `at` of `want` (the clean run's) failed with `err`: a head costs
// that head alone, the output stream ends the run there.  Leaves in `want`
// the requests the run should have made.
void expect_request_failed(const scripted_run& r, std::vector<sent>& want, std::size_t at, int err)
{
    if (want[at].fd == head_fd) {
        expect_result(r.result, filter_result::outcome::input_ended, 0);
        EXPECT_EQ(r.result.head_error, err);
        want.erase(want.begin() + static_cast<std::ptrdiff_t>(at));
    } else {
        expect_result(r.result, filter_result::outcome::write_failed, err);
        want.resize(at);
    }
}

// The wait after EAGAIN: an interrupted poll is made again; a failed one is
// left to the read that follows, which here succeeds, so the run goes on as
// if nothing had happened.
TEST(IoFaults, InterruptedOrFailedPoll)
{
    const std::string input = mixed_stream();
    const scripted_run clean = run_scripted(input);
    const struct {
        const char* name;
        io_fault poll;
        std::size_t polls;
    } cases[] = {
        {"EINTR", {kind::eintr}, 2},
        {"EIO", {kind::error, 0, EIO}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const scripted_run r = run_scripted(
            input, {.read_fault = once(0, {kind::eagain}), .poll_fault = once(0, c.poll)});
        EXPECT_EQ(r.log.polls, c.polls);
        expect_result(r.result, filter_result::outcome::input_ended, 0);
        expect_requests(r.log, sent_requests(clean.log));
    }
}

// A fault on any one write: retried with the same requests; a short write
// splits only its own request, the rest following at once.  An error (or a
// write that makes no progress) on the output stream ends the run there,
// nothing more written; on a head, it costs that head only.
TEST(IoFaults, AnyWriteAtAnyStep)
{
    const std::string input = mixed_stream();
    const scripted_run clean = run_scripted(input);
    ASSERT_EQ(clean.result.result, filter_result::outcome::input_ended);

    const fault_case cases[] = {
        {"EINTR", {kind::eintr}},
        {"EAGAIN, then ready", {kind::eagain}},
        {"one byte", {kind::short_count, 1}},
        {"4,095 bytes", {kind::short_count, 4095}},
        {"no progress", {kind::short_count, 0}},
        {"ENOSPC", {kind::error, 0, ENOSPC}},
    };
    for (const fault_case& c : cases) {
        for (std::size_t at = 0; at < clean.log.writes; ++at) {
            SCOPED_TRACE(testing::Message() << c.name << " on write " << at);
            const scripted_run r = run_scripted(input, {.write_fault = once(at, c.fault)});
            EXPECT_EQ(r.log.unpolled_retries, 0u);
            if (c.fault.what == kind::eagain) {
                EXPECT_EQ(r.log.polls, 1u);
            }
            std::vector<sent> want = sent_requests(clean.log);
            if (c.fault.what == kind::error ||
                (c.fault.what == kind::short_count && c.fault.count == 0)) {
                expect_request_failed(r, want, at,
                                      c.fault.what == kind::error ? c.fault.error : EIO);
            } else {
                expect_result(r.result, filter_result::outcome::input_ended, 0);
                const sent hit = want[at];
                if (c.fault.what == kind::short_count && c.fault.count < hit.bytes.size()) {
                    want[at].bytes.resize(c.fault.count);
                    want.insert(want.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                                {hit.fd, hit.bytes.substr(c.fault.count)});
                }
            }
            expect_requests(r.log, want);
        }
    }
}

// Standard error failing under -d, on the first, a middle or the last head,
// from a head on, or on every head: the output stream is byte-identical to
// the fault-free run's, request for request; each head is tried (once, as
// errors are not retried) and only the failed ones are missing; the first
// failure is kept for the end of the run, however the run ends.
TEST(IoFaults, HeadFailuresCostOnlyTheirHeads)
{
    const std::string input = mixed_stream();
    const scripted_run clean = run_scripted(input);
    ASSERT_EQ(clean.result.result, filter_result::outcome::input_ended);
    // The clean run's write calls are its requests, one each; a failed call
    // is not retried, so calls keep these numbers under faults.
    std::vector<std::size_t> heads;
    for (std::size_t n = 0; n < clean.log.requests.size(); ++n)
        if (clean.log.requests[n].fd == head_fd)
            heads.push_back(n);
    ASSERT_GE(heads.size(), 3u);
    const std::size_t middle = heads[heads.size() / 2];

    const struct {
        const char* name;
        std::function<bool(std::size_t call)> fails;
    } patterns[] = {
        {"first head", [&](std::size_t n) { return n == heads.front(); }},
        {"a middle head", [&](std::size_t n) { return n == middle; }},
        {"last head", [&](std::size_t n) { return n == heads.back(); }},
        {"every head from the middle on", [&](std::size_t n) { return n >= middle; }},
        {"every head", [](std::size_t) { return true; }},
    };
    for (const int err : {EIO, ENOSPC, EBADF}) {
        for (const auto& p : patterns) {
            SCOPED_TRACE(testing::Message() << p.name << ", " << std::strerror(err));
            std::size_t failed = 0;
            const scripted_run r = run_scripted(input, {.write_fault = [&](std::size_t n) {
                                                    if (clean.log.requests.at(n).fd != head_fd ||
                                                        !p.fails(n))
                                                        return io_fault{};
                                                    ++failed;
                                                    return io_fault{kind::error, 0, err};
                                                }});
            expect_result(r.result, filter_result::outcome::input_ended, 0);
            EXPECT_EQ(r.result.head_error, err);
            EXPECT_EQ(r.log.writes, clean.log.writes);
            std::vector<sent> want;
            for (std::size_t n = 0; n < clean.log.requests.size(); ++n)
                if (clean.log.requests[n].fd != head_fd || !p.fails(n))
                    want.push_back(sent_requests(clean.log)[n]);
            expect_requests(r.log, want);
            EXPECT_GE(failed, 1u);
        }
    }

    // A run that then ends by a failed read or a failed output write keeps
    // both failures.
    const scripted_run read_fails = run_scripted(
        input, {.read_fault =
                    [](std::size_t n) {
                        return n == 1 ? io_fault{kind::error, 0, EIO} : io_fault{};
                    },
                .write_fault =
                    [&](std::size_t n) {
                        return n == heads.front() ? io_fault{kind::error, 0, ENOSPC} : io_fault{};
                    }});
    expect_result(read_fails.result, filter_result::outcome::read_failed, EIO);
    EXPECT_EQ(read_fails.result.head_error, ENOSPC);
    const scripted_run both = run_scripted(input, {.write_fault = [&](std::size_t n) {
                                               return n == heads.front()
                                                          ? io_fault{kind::error, 0, ENOSPC}
                                                      : n == heads.front() + 2
                                                          ? io_fault{kind::error, 0, EIO}
                                                          : io_fault{};
                                           }});
    ASSERT_EQ(clean.log.requests[heads.front() + 2].fd, out_fd);
    expect_result(both.result, filter_result::outcome::write_failed, EIO);
    EXPECT_EQ(both.result.head_error, ENOSPC);

    // The first failure is the one kept.
    const scripted_run two = run_scripted(input, {.write_fault = [&](std::size_t n) {
                                              return n == heads.front()
                                                         ? io_fault{kind::error, 0, EIO}
                                                     : n == heads.back()
                                                         ? io_fault{kind::error, 0, ENOSPC}
                                                         : io_fault{};
                                          }});
    EXPECT_EQ(two.result.head_error, EIO);
}

// How a run ended, reported once at its end: the failure that ended it, then
// the first head that could not be written, one request each, attempted
// whether standard error takes them or not; and the exit status.
TEST(IoFaults, ReportOutcome)
{
    using outcome = filter_result::outcome;
    const struct {
        const char* name;
        filter_result result;
        int status;
        std::vector<std::string> lines;
    } cases[] = {
        {"input ended", {outcome::input_ended, 0, 0}, 0, {}},
        {"a head failed",
         {outcome::input_ended, 0, ENOSPC},
         1,
         {"vorn-log-fmt: write error: No space left on device\n"}},
        {"a read failed",
         {outcome::read_failed, EIO, 0},
         1,
         {"vorn-log-fmt: read error: Input/output error\n"}},
        {"the output failed after a head",
         {outcome::write_failed, EBADF, EIO},
         1,
         {"vorn-log-fmt: write error: Bad file descriptor\n",
          "vorn-log-fmt: write error: Input/output error\n"}},
        {"memory ran out after a head",
         {outcome::out_of_memory, ENOMEM, EBADF},
         1,
         {"vorn-log-fmt: allocation error: Cannot allocate memory\n",
          "vorn-log-fmt: write error: Bad file descriptor\n"}},
    };
    for (const auto& c : cases) {
        for (const bool stderr_fails : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << c.name << (stderr_fails ? ", standard error failing" : ""));
            io_log log;
            int status = -1;
            io_script script;
            if (stderr_fails)
                script.write_fault = [](std::size_t) { return io_fault{kind::error, 0, ENOSPC}; };
            with_scripted_io(script, log, [&] { status = report_outcome(c.result); });
            EXPECT_EQ(status, c.status);
            EXPECT_EQ(log.writes, c.lines.size());
            if (stderr_fails) {
                EXPECT_TRUE(log.requests.empty());
            } else {
                std::vector<sent> want;
                for (const auto& l : c.lines)
                    want.push_back({head_fd, l});
                expect_requests(log, want);
            }
        }
    }
}

// Faults on every call at once, drawn from a fixed sequence: the output is
// still byte-identical, over-long lines with a CR at each edge of the
// filter's buffer included.
TEST(IoFaults, FaultsOnEveryCall)
{
    std::string over_long;
    for (std::size_t len : {65536u, 65537u, 131072u, 131073u}) {
        std::string line(len, 'a');
        line[len - 1] = '\r';
        over_long += "T {\"a\":1}\n" + line + "\n" + line + "x\r\n";
    }
    struct {
        const char* name;
        std::string input;
    } inputs[] = {{"mixed", mixed_stream()}, {"over-long lines", over_long}};
    for (const auto& in : inputs) {
        const scripted_run clean = run_scripted(in.input);
        struct {
            const char* name;
            io_script script;
        } scripts[] = {
            {"one byte a read",
             {.read_fault =
                  [](std::size_t) {
                      return io_fault{kind::short_count, 1};
                  }}},
            {"faults cycling",
             {
                 .read_fault =
                     [](std::size_t n) {
                         const io_fault f[] = {
                             {kind::eintr},
                             {kind::short_count, static_cast<std::uint32_t>(1 + n * 7919 % 70000)},
                             {kind::eagain},
                             {kind::short_count, 65535}};
                         return f[n % 4];
                     },
                 .write_fault =
                     [](std::size_t n) {
                         const io_fault f[] = {{kind::eagain},
                                               {kind::short_count, static_cast<std::uint32_t>(
                                                                       1 + n * 104729 % 300000)},
                                               {kind::eintr},
                                               {kind::none}};
                         return f[n % 4];
                     },
             }},
        };
        for (const auto& s : scripts) {
            SCOPED_TRACE(testing::Message() << in.name << ", " << s.name);
            const scripted_run r = run_scripted(in.input, s.script);
            expect_result(r.result, filter_result::outcome::input_ended, 0);
            EXPECT_EQ(r.log.unpolled_retries, 0u);
            EXPECT_TRUE(written(r.log, out_fd) == written(clean.log, out_fd));
            EXPECT_TRUE(written(r.log, head_fd) == written(clean.log, head_fd));
        }
    }
}

// A re-indented payload of exactly reindent_hold_limit bytes is held and
// written in one request with its LF; one byte more and it is written in
// pieces.  The output window grows from a first guess made from the payload's
// length, so the rows vary the nesting and the blanks inside the payload
// (which the layout drops) to meet the limit with the window at many sizes.
// Then payloads whose output ends a short member after a separator or an
// opener, each of which asks for room for a short member ahead of it
// (json_out_lookahead) and for the margin: a held payload is given room
// up to the limit and both.
TEST(IoFaults, ReindentHoldLimit)
{
    for (int depth = 706; depth <= 722; depth += 4) {
        const nested_case c = nested_arrays(depth);
        for (std::size_t inner = 0;; inner += 3000) {
            const std::string payload = "{" + std::string(inner, ' ') + c.payload.substr(1);
            const std::size_t pad = reindent_hold_limit - c.want.size();
            if (payload.size() + pad + 1 > 65535 - 2)
                break;
            // Blanks after the value are copied as they stand.
            for (std::size_t extra : {0u, 1u}) {
                if (extra && inner)
                    continue;
                SCOPED_TRACE(testing::Message() << "depth " << depth << ", " << inner
                                                << " blanks inside, limit + " << extra);
                const std::string blanks(pad + extra, ' ');
                const scripted_run r = run_scripted("h " + payload + blanks + "\n");
                expect_result(r.result, filter_result::outcome::input_ended, 0);
                const std::string want = c.want + blanks + "\n";
                if (extra == 0) {
                    expect_requests(r.log, {{head_fd, "h \n"}, {out_fd, want}});
                } else {
                    EXPECT_GT(r.log.requests.size(), 2u);
                    EXPECT_TRUE(written(r.log, out_fd) == want);
                }
            }
        }
    }

    // {"p":"<x * k>","a":<nested arrays>...}, k setting the output's
    // length, and the arrays followed by the short ending.
    const nested_case c = nested_arrays(706);
    const std::string arrays = c.payload.substr(5, c.payload.size() - 6);
    const struct {
        std::string_view before, after;  // around the arrays
    } endings[] = {
        {"[", ",[1]]}"},
        {"", ",\"z\":1}"},
        {"", ",\"z\":[1]}"},
        {"", ",\"z\":{\"y\":true}}"},
    };
    for (const auto& ending : endings) {
        auto payload_of = [&](std::size_t k) {
            return "{\"p\":\"" + std::string(k, 'x') + "\",\"a\":" + std::string(ending.before) +
                   arrays + std::string(ending.after);
        };
        std::string out;
        ASSERT_TRUE(reindent_json(out, payload_of(0), "", "  "));
        ASSERT_LT(out.size(), reindent_hold_limit);
        const std::size_t k = reindent_hold_limit - out.size();
        ASSERT_LT(payload_of(k + 1).size() + 3, 65535u);
        for (std::size_t extra : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << "ending " << ending.after << ", limit + " << extra);
            const std::string payload = payload_of(k + extra);
            std::string want;
            ASSERT_TRUE(reindent_json(want, payload, "", "  "));
            ASSERT_EQ(want.size(), reindent_hold_limit + extra);
            want += "\n";
            const scripted_run r = run_scripted("h " + payload + "\n");
            expect_result(r.result, filter_result::outcome::input_ended, 0);
            if (extra == 0) {
                expect_requests(r.log, {{head_fd, "h \n"}, {out_fd, want}});
            } else {
                EXPECT_GT(r.log.requests.size(), 2u);
                EXPECT_TRUE(written(r.log, out_fd) == want);
            }
        }
    }
}

// A write that makes no progress right after an interrupted one fails as
// any write without progress does (EIO), rather than being retried as the
// interruption was: on the output stream it ends the run, on a head it
// costs that head.
TEST(IoFaults, NoProgressAfterAnInterruptedWrite)
{
    const std::string input = mixed_stream();
    const scripted_run clean = run_scripted(input);
    for (std::size_t at = 0; at < clean.log.writes; ++at) {
        SCOPED_TRACE(testing::Message() << "EINTR on write " << at << ", then no progress");
        const scripted_run r = run_scripted(input, {.write_fault = [at](std::size_t n) {
                                                return n == at ? io_fault{kind::eintr}
                                                       : n == at + 1
                                                           ? io_fault{kind::short_count, 0}
                                                           : io_fault{};
                                            }});
        std::vector<sent> want = sent_requests(clean.log);
        expect_request_failed(r, want, at, EIO);
        expect_requests(r.log, want);
    }
}

// Empty lines, each read alone so that it starts the filter's buffer: an LF
// alone, a CR and LF, and an LF after a payload.  Nothing before the buffer
// is looked at (the sanitizer build stops a read there).
TEST(IoFaults, EmptyLinesAtTheBufferStart)
{
    const scripted_run r = run_scripted("\n\r\n\nT {\"a\":1}\n\n", {.read_fault = [](std::size_t) {
                                            return io_fault{kind::short_count, 1};
                                        }});
    expect_result(r.result, filter_result::outcome::input_ended, 0);
    expect_requests(r.log, {{out_fd, "\n"},
                            {out_fd, "\n"},
                            {out_fd, "\n"},
                            {head_fd, "T \n"},
                            {out_fd, "{\n  \"a\": 1\n}\n"},
                            {out_fd, "\n"}});
}

}  // namespace
