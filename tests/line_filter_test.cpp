// The line filter as a process: routing of heads and payloads under each
// option set, line splitting, the line cap, byte exactness, write order on a
// shared file, line-by-line output, and exit statuses.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include "nested_payload.h"
#include "nul_payloads.h"
#include "reindent_json.h"
#include "tool_process.h"

namespace {

const std::string pretty_a1 = "{\n  \"a\": 1\n}";

struct routing_case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::string out;
    std::string err;
};

void PrintTo(const routing_case& c, std::ostream* os)
{
    *os << c.name;
}

class Routing : public ::testing::TestWithParam<routing_case> {};

TEST_P(Routing, WritesExpectedStreams)
{
    const routing_case& c = GetParam();
    tool_result r = run_tool({.args = c.args, .input = c.input});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
}

using std::string_literals::operator""s;

INSTANTIATE_TEST_SUITE_P(
    LineFilter, Routing,
    ::testing::Values(
        // Lines without a head and a payload pass through under any options.
        routing_case{"EmptyLine", {}, "\n", "\n", ""},
        routing_case{"EmptyLinePretty", {"-p", "-d"}, "\n", "\n", ""},
        routing_case{"NoBrace", {"-d"}, "abc\n", "abc\n", ""},
        routing_case{"BraceFirst", {"-p", "-d"}, "{\"a\":1}\n", "{\"a\":1}\n", ""},
        routing_case{"BraceFirstInvalid", {"-p"}, "{bad\n", "{bad\n", ""},
        // Head dropped or diverted; payload as is without -p.
        routing_case{"HeadDropped", {}, "T1 {\"a\":1}\n", "{\"a\":1}\n", ""},
        routing_case{"HeadDiverted", {"-d"}, "T1 {\"a\":1}\n", "{\"a\":1}\n", "T1 \n"},
        routing_case{"PrettyNoDivert", {"-p"}, "T1 {\"a\":1}\n", pretty_a1 + "\n", ""},
        routing_case{"PrettyDivert", {"-p", "-d"}, "T1 {\"a\":1}\n", pretty_a1 + "\n", "T1 \n"},
        routing_case{"TrailingBlanksKept", {"-p"}, "T1 {\"a\":1}  \n", pretty_a1 + "  \n", ""},
        routing_case{"InvalidWholeLine", {"-p", "-d"}, "T1 {bad\n", "T1 {bad\n", ""},
        routing_case{"InvalidWithoutP", {"-d"}, "T1 {bad\n", "{bad\n", "T1 \n"},
        routing_case{"TwoValues", {}, "T {\"a\":1} {\"b\":2}\n", "{\"a\":1} {\"b\":2}\n", ""},
        routing_case{"TwoValuesPretty",
                     {"-p", "-d"},
                     "T {\"a\":1} {\"b\":2}\n",
                     "T {\"a\":1} {\"b\":2}\n",
                     ""},
        routing_case{"LoneBracePretty", {"-p"}, "x{\n", "x{\n", ""},
        routing_case{"LoneBrace", {}, "x{\n", "{\n", ""},
        routing_case{"FirstBraceSplits", {"-d"}, "a\"{\" {\"b\":1}\n", "{\" {\"b\":1}\n", "a\"\n"},
        // Option forms reach the filter; positional arguments are ignored.
        routing_case{"OptionsEndAtWord", {"input.log", "-p"}, "T1 {\"a\":1}\n", "{\"a\":1}\n", ""},
        routing_case{"OptionsEndAtDashDash", {"--", "-p"}, "T1 {\"a\":1}\n", "{\"a\":1}\n", ""},
        routing_case{"PFalse", {"-p=false", "--d"}, "T1 {\"a\":1}\n", "{\"a\":1}\n", "T1 \n"},
        routing_case{"PThenPositional", {"-p", "false"}, "T1 {\"a\":1}\n", pretty_a1 + "\n", ""},
        // Line splitting: one CR before LF is part of the terminator.
        routing_case{"Crlf", {"-d"}, "T1 {\"a\":1}\r\nx\r\n", "{\"a\":1}\nx\n", "T1 \n"},
        routing_case{"CrCrLf", {}, "x\r\r\n", "x\r\n", ""},
        routing_case{"CrInside", {}, "a\rb\n", "a\rb\n", ""},
        routing_case{"CrlfPretty", {"-p"}, "T1 {\"a\":1}\r\n", pretty_a1 + "\n", ""},
        routing_case{"FinalLineNoLf", {"-p"}, "a\nT1 {\"a\":1}", "a\n" + pretty_a1 + "\n", ""},
        routing_case{"FinalLineCr", {}, "a\r", "a\n", ""},
        routing_case{"NoExtraLine", {}, "a\n\n", "a\n\n", ""},
        routing_case{"EmptyInput", {"-p", "-d"}, "", "", ""},
        // Bytes are bytes: NUL and 0x80-0xFF pass unchanged everywhere.
        routing_case{
            "NulAndHighBytes", {"-d"}, "h\0\xff {\"\0\xfe\"}\n"s, "{\"\0\xfe\"}\n"s, "h\0\xff \n"s},
        routing_case{"HighBytesPretty",
                     {"-p", "-d"},
                     "h\xff {\"k\":\"\xff\xc3\xa9\"}\n",
                     "{\n  \"k\": \"\xff\xc3\xa9\"\n}\n",
                     "h\xff \n"},
        routing_case{"NulInvalidPretty", {"-p"}, "h {\"k\":\"\0\"}\n"s, "h {\"k\":\"\0\"}\n"s, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The lines of `out`, each without its LF (a final line without one too).
std::vector<std::string> lines_of(const std::string& out)
{
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < out.size();) {
        std::size_t lf = out.find('\n', at);
        if (lf == std::string::npos)
            lf = out.size();
        lines.push_back(out.substr(at, lf - at));
        at = lf + 1;
    }
    return lines;
}

// A payload with a NUL anywhere is invalid under -p, however the walk in
// the filter's buffer meets it: the line goes to standard output whole and
// unchanged, nothing to standard error.  The lines end in LF, in CR and LF
// (the walk's end then stands where the CR was), and the last line has
// none.
TEST(LineFilter, NulInAPayload)
{
    const std::vector<nul_case> cases = nul_payloads();
    for (const char* terminator : {"\n", "\r\n"}) {
        SCOPED_TRACE(terminator[0] == '\r' ? "CR LF" : "LF");
        std::string input;
        for (std::size_t i = 0; i < cases.size(); ++i)
            input += "h " + cases[i].payload + (i + 1 < cases.size() ? terminator : "");
        tool_result r = run_tool({.args = {"-p", "-d"}, .input = input});
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.err, "");
        const std::vector<std::string> lines = lines_of(r.out);
        ASSERT_EQ(lines.size(), cases.size());
        for (std::size_t i = 0; i < cases.size(); ++i)
            EXPECT_TRUE(lines[i] == "h " + cases[i].payload) << cases[i].where;
    }
}

// What -p makes of one line, by the string form of the kernel.
std::string pretty_line(const std::string& line)
{
    const std::size_t brace = line.find('{');
    std::string pretty;
    if (brace == std::string::npos || brace == 0 ||
        !reindent_json(pretty, std::string_view(line).substr(brace), "", "  "))
        return line;
    return pretty;
}

// The filter walks a payload where it lies in its buffer, the bytes after
// it being the next line's: a valid payload cut at every byte, the rest of
// it on the next line, is invalid at every cut but the whole.
TEST(LineFilter, PayloadCutWithItsRestOnTheNextLine)
{
    const std::string payload = R"({"k":[1,-2.5e+3,true,null,"s\"x"],"o":{"e":[]}} )";
    std::string input, want;
    for (std::size_t n = 1; n <= payload.size(); ++n) {
        const std::string line = "h " + payload.substr(0, n);
        const std::string rest = payload.substr(n);
        input += line + "\n" + rest + "\n";
        // The whole payload, with or without its trailing blank.
        EXPECT_EQ(pretty_line(line) != line, n + 1 >= payload.size()) << line;
        want += pretty_line(line) + "\n" + pretty_line(rest) + "\n";
    }
    tool_result r = run_tool({.args = {"-p"}, .input = input});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, want);
}

TEST(LineFilter, WorkedExampleEndToEnd)
{
    tool_result r = run_tool(
        {.args = {"-p", "-d"}, .input = "T1 [info] {\"svc\":\"a\",\"n\":[1,2]}\n"});
    EXPECT_EQ(r.out, "{\n  \"svc\": \"a\",\n  \"n\": [\n    1,\n    2\n  ]\n}\n");
    EXPECT_EQ(r.err, "T1 [info] \n");
    EXPECT_EQ(r.exit_status, 0);
}

// Lines up to the cap are processed; longer ones pass through whole and the
// run goes on.
TEST(LineFilter, LineCap)
{
    const std::string head = "T ";
    const std::string at_cap = head + "{\"k\":\"" + std::string(65535 - head.size() - 8, 'x') +
                               "\"}";
    ASSERT_EQ(at_cap.size(), 65535u);
    const std::string past_cap = at_cap + " ";
    const std::string huge = head + "{\"k\":\"" + std::string(3 << 20, 'y') + "\"}";
    const std::string after = "U {\"b\":2}\n";

    struct {
        const char* name;
        std::string input;
        std::string out;
        std::string err;
    } cases[] = {
        {"at cap", at_cap + "\n" + after, at_cap.substr(2) + "\n{\"b\":2}\n", "T \nU \n"},
        {"at cap with CR", at_cap.substr(1) + "\r\n" + after, at_cap.substr(2) + "\n{\"b\":2}\n",
         " \nU \n"},
        {"at cap unterminated", at_cap, at_cap.substr(2) + "\n", "T \n"},
        {"one past cap", past_cap + "\n" + after, past_cap + "\n{\"b\":2}\n", "U \n"},
        {"CR past cap", at_cap + "\r\n" + after, at_cap + "\n{\"b\":2}\n", "U \n"},
        {"CR CR past cap", at_cap + "\r\r\n" + after, at_cap + "\r\n{\"b\":2}\n", "U \n"},
        {"past cap unterminated", past_cap, past_cap + "\n", ""},
        {"past cap ending in CR", past_cap + "\r", past_cap + "\n", ""},
        {"multi-MiB line", huge + "\r\n" + after + huge + "\n",
         huge + "\n{\"b\":2}\n" + huge + "\n", "U \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tool_result r = run_tool({.args = {"-d"}, .input = c.input});
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_TRUE(r.out == c.out)
            << "stdout differs: " << r.out.size() << " bytes, want " << c.out.size();
        EXPECT_EQ(r.err, c.err);
    }
    // Under -p the over-long line is not re-indented either.
    tool_result r = run_tool({.args = {"-p"}, .input = past_cap + "\n" + after});
    EXPECT_TRUE(r.out == past_cap + "\n{\n  \"b\": 2\n}\n");
}

// Under -p a payload is walked where it lies, up to the last byte of the
// filter's buffer: lines at the cap whose payload ends in a short number
// (copied as a fixed-size block, so read into the buffer's padding), whole
// or cut before its closer, each ended by LF, by CR and LF (the CR counted
// in the cap) or by the input's end.
TEST(LineFilter, PrettyPayloadAtTheCap)
{
    for (const std::string terminator : {"\n", "\r\n", ""}) {
        const std::size_t len = terminator == "\r\n" ? 65534 : 65535;
        for (const std::string ending : {"\",\"n\":12}", "\",\"n\":12"}) {
            const std::string head = "T ";
            const std::string start = head + "{\"k\":\"";
            const std::string line = start + std::string(len - start.size() - ending.size(), 'x') +
                                     ending;
            ASSERT_EQ(line.size(), len);
            SCOPED_TRACE(testing::Message() << "ending " << ending << ", terminator "
                                            << (terminator.empty()       ? "none"
                                                : terminator.size() == 2 ? "CR LF"
                                                                         : "LF"));
            std::string pretty;
            const bool valid = reindent_json(pretty, std::string_view(line).substr(head.size()), "",
                                             "  ");
            ASSERT_EQ(valid, ending.back() == '}');
            tool_result r = run_tool({.args = {"-p", "-d"}, .input = line + terminator});
            EXPECT_EQ(r.exit_status, 0);
            EXPECT_TRUE(r.out == (valid ? pretty : line) + "\n") << r.out.size() << " bytes";
            EXPECT_EQ(r.err, valid ? head + "\n" : "");
        }
    }
}

// A CR that falls exactly on the boundary of a streamed over-long line is
// held until the next byte tells whether it belongs to the terminator.
TEST(LineFilter, OverLongLineCrAtEveryChunkEdge)
{
    for (std::size_t len : {65536u, 65537u, 131072u, 131073u}) {
        SCOPED_TRACE(len);
        std::string line(len, 'a');
        line[len - 1] = '\r';
        tool_result r = run_tool({.input = line + "\n" + line + "x\n"});
        EXPECT_TRUE(r.out == line.substr(0, len - 1) + "\n" + line + "x\n");
    }
}

// A payload whose indented form is far larger than any buffer the filter
// keeps is still written whole and exactly.
TEST(LineFilter, HugeIndentedPayload)
{
    const nested_case c = nested_arrays(2000);
    ASSERT_GT(c.want.size(), 2u << 20);
    tool_result r = run_tool({.args = {"-p", "-d"}, .input = "h " + c.payload + "\nh {\"b\":1}\n"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_TRUE(r.out == c.want + "\n{\n  \"b\": 1\n}\n")
        << r.out.size() << " vs " << c.want.size();
    EXPECT_EQ(r.err, "h \nh \n");
}

// Reads every record from two SOCK_SEQPACKET sockets until both report end:
// each record is what one write request of the peer carried.
void read_records(int out_fd, int err_fd, std::vector<std::string>& out,
                  std::vector<std::string>& err)
{
    std::vector<char> buf(4 << 20);
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    int open_fds = 2;
    const int guard_ms = static_cast<int>(hang_guard(10) * 1000);
    while (open_fds > 0 && poll(fds, 2, guard_ms) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            ssize_t n = recv(fds[i].fd, buf.data(), buf.size(), 0);
            if (n <= 0) {
                fds[i].fd = -1;
                --open_fds;
                continue;
            }
            (i == 0 ? out : err).emplace_back(buf.data(), static_cast<std::size_t>(n));
        }
    }
}

// Every printed line, head or payload, is handed over in exactly one write
// request, up to a re-indented payload of exactly 1 MiB.
TEST(LineFilter, OneWritePerPrintedLine)
{
    int out[2], err[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, out), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, err), 0);
    // A record must fit the sender's buffer; raising it past the system's
    // maximum needs privilege, and without it the 1 MiB line is left out.
    int big = 8 << 20;
    const bool big_records = setsockopt(out[1], SOL_SOCKET, SO_SNDBUFFORCE, &big, sizeof big) == 0;

    // The deepest nesting whose layout stays within 1 MiB, padded to exactly
    // 1 MiB with the blanks after the value, which are copied as they stand.
    nested_case c = nested_arrays(2);
    for (int d = 3; nested_arrays(d).want.size() <= (1u << 20); ++d)
        c = nested_arrays(d);
    const std::string pad((1u << 20) - c.want.size(), ' ');

    std::string input = "plain\r\n{bad\nT1 {bad\nT1 {\"a\":1}\n";
    std::vector<std::string> want_out = {"plain", "{bad", "T1 {bad", "{\n  \"a\": 1\n}"};
    std::vector<std::string> want_err = {"T1 "};
    if (big_records) {
        input += "h " + c.payload + pad + "\n";
        want_out.push_back(c.want + pad);
        want_err.push_back("h ");
    }
    input += "last\n";
    want_out.push_back("last");
    for (auto& w : want_out)
        w += '\n';
    for (auto& w : want_err)
        w += '\n';

    tool_child child = start_tool({.args = {"-p", "-d"}, .stdout_fd = out[1], .stderr_fd = err[1]});
    close(out[1]);
    close(err[1]);
    std::thread feeder([&] {
        (void)!write(child.in, input.data(), input.size());
        close(child.in);
    });
    std::vector<std::string> got_out, got_err;
    read_records(out[0], err[0], got_out, got_err);
    feeder.join();
    tool_result r;
    wait_tool(child.pid, r, 10);
    close(out[0]);
    close(err[0]);
    EXPECT_EQ(r.exit_status, 0);
    ASSERT_EQ(got_out.size(), want_out.size());
    for (std::size_t i = 0; i < want_out.size(); ++i)
        EXPECT_TRUE(got_out[i] == want_out[i])
            << "record " << i << ": " << got_out[i].size() << " bytes";
    EXPECT_EQ(got_err, want_err);
    if (!big_records)
        GTEST_SKIP() << "no privilege to raise the socket buffer: the 1 MiB line was left out";
}

TEST(LineFilter, HeadsDirectlyBeforePayloadsOnSharedFile)
{
    char path[] = "/tmp/vorn-shared-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    unlink(path);
    std::string input, want;
    for (int i = 0; i < 200; ++i) {
        std::string n = std::to_string(i);
        input += "h" + n + " {\"n\":" + n + "}\n" + (i % 7 == 0 ? "plain\n" : "");
        want += "h" + n + " \n{\n  \"n\": " + n + "\n}\n" + (i % 7 == 0 ? "plain\n" : "");
    }
    tool_result r = run_tool(
        {.args = {"-p", "-d"}, .input = input, .stdout_fd = fd, .stderr_fd = fd});
    EXPECT_EQ(r.exit_status, 0);
    std::string got(want.size() + 1, '\0');
    ssize_t n = pread(fd, got.data(), got.size(), 0);
    close(fd);
    got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    EXPECT_EQ(got, want);
}

// Each line's output is written as soon as its LF has arrived, before the
// input ends.
TEST(LineFilter, LineByLineBehindSlowProducer)
{
    for (const char* opt : {"-p", "-d"}) {
        SCOPED_TRACE(opt);
        tool_child c = start_tool({.args = {opt}});
        const std::string line = "T1 {\"a\":1}\n";
        ASSERT_EQ(write(c.in, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        std::string want = std::string(opt) == "-p" ? pretty_a1 + "\n" : "{\"a\":1}\n";
        EXPECT_EQ(read_for(c.out, want.size(), 10), want);
        // The first half of a line produces nothing until its LF.
        ASSERT_EQ(write(c.in, "x {\"b\"", 6), 6);
        EXPECT_EQ(read_for(c.out, 1, 0.2), "");
        ASSERT_EQ(write(c.in, ":2}\n", 4), 4);
        want = std::string(opt) == "-p" ? "{\n  \"b\": 2\n}\n" : "{\"b\":2}\n";
        EXPECT_EQ(read_for(c.out, want.size(), 10), want);
        close(c.in);
        tool_result r;
        wait_tool(c.pid, r, 10);
        EXPECT_EQ(r.exit_status, 0);
        close(c.out);
        close(c.err);
    }
}

TEST(LineFilter, ReadAndWriteFailuresExitOne)
{
    int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    tool_result r = run_tool({.args = {"-d"}, .input = "T {\"a\":1}\n", .stdout_fd = full});
    close(full);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "T \nvorn-log-fmt: write error: No space left on device\n");

    // Standard input a directory: the first read fails.
    int dir = open("/", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    r = run_tool({.args = {"-p"}, .stdin_fd = dir});
    close(dir);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "vorn-log-fmt: read error: Is a directory\n");

    // A terminal whose other side has closed gives what was written to it,
    // then EIO: the lines before the failure, the unterminated last one
    // included, are processed as at the end of input.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios raw{};
    ASSERT_EQ(tcgetattr(slave, &raw), 0);
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
    const std::string sent = "a {\"x\":1}\nb {\"y\"";
    ASSERT_EQ(write(slave, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    close(slave);
    r = run_tool({.args = {"-p"}, .stdin_fd = master});
    close(master);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "{\n  \"x\": 1\n}\nb {\"y\"\n");
    EXPECT_EQ(r.err, "vorn-log-fmt: read error: Input/output error\n");
}

TEST(LineFilter, ReaderGoneEndsBySigpipe)
{
    tool_child c = start_tool({.args = {"-p"}});
    close(c.out);  // the reader goes away
    const std::string line = "T {\"a\":1}\n";
    ASSERT_EQ(write(c.in, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    tool_result r;
    wait_tool(c.pid, r, 10);
    close(c.in);
    EXPECT_EQ(r.term_signal, SIGPIPE);
    EXPECT_EQ(read_for(c.err, 1, 0.1), "");  // nothing written after
    close(c.err);
}

TEST(LineFilter, SigpipeIgnoredGivesWriteError)
{
    tool_child c = start_tool({.args = {}, .ignore_sigpipe = true});
    close(c.out);
    const std::string line = "T {\"a\":1}\nmore\n";
    ASSERT_EQ(write(c.in, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    tool_result r;
    wait_tool(c.pid, r, 10);
    close(c.in);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(read_for(c.err, 1000, 1), "vorn-log-fmt: write error: Broken pipe\n");
    close(c.err);
}

}  // namespace
