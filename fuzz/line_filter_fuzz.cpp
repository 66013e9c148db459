// Fuzz target for the line filter: run_filter in-process over an arbitrary
// byte stream, under every option set, its reads and writes answered by the
// scripted system (test_support/scripted_io.h) with faults drawn from the
// input, and compared with a plain per-line model written below.
// Input layout:
//   byte 0: bit 0 -p, bit 1 -d, bit 2 heads and payloads on one descriptor
//   byte 1: low 4 bits R, high 4 bits W
//   then R bytes, the read program, and W bytes, the write program: read
//           or write call n does what fault_of() makes of byte n of its
//           program (EINTR, EAGAIN, or a count cut to a small size, to a
//           size near 4 KiB, or near one or two times 64 KiB, the filter's
//           buffer and line cap); calls past the program's end have no
//           fault, so that a run costs few calls
//   rest:   the stream, where 0xFE k c stands for k * 520 + 1 copies of the
//           byte c, and 0xFD d c for a run that ends within 64 bytes of
//           one or two times 65,536 (d's top bit picks which, its low 7
//           bits the offset).  That is how lines reach the 65,535-byte cap
//           and the edges of the filter's buffer.  Runs of "{" and "[" become
//           "<" and "(" so that a run cannot nest thousands of levels deep,
//           and runs of LF become "n" (thousands of empty lines find nothing
//           new and cost a write each).
//           Runs stop expanding once the stream holds 256 KiB, and a line's
//           "{" and "[" past its 128th become "<" and "(", to keep every run
//           short.  (Payloads laid out past the 1 MiB hold limit are left to
//           the scripted tests and to the reindent_json target.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "reindent_json.h"
#include "scripted_io.h"
#include "vorn-log-fmt.h"

// The model is the oracle, not code to search: built without coverage
// feedback, which would only slow every run (its JSON checker walks every
// byte of every payload).
#ifdef __clang__
#pragma clang attribute push(__attribute__((no_sanitize("coverage"))), apply_to = function)
#endif
#include "plain_json.h"

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

void expand(std::string_view in, std::string& s)
{
    // Past this many "{" and "[" in a line the layout of a payload grows
    // beyond 32 KiB, and every run that holds one would be slow.
    constexpr std::size_t max_openers = 128;
    std::size_t openers = 0;
    s.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        const auto op = static_cast<unsigned char>(in[i]);
        if ((op == 0xFE || op == 0xFD) && i + 2 < in.size() && s.size() < (256u << 10)) {
            const auto k = static_cast<unsigned char>(in[i + 1]);
            char c = in[i + 2];
            if (c == '{')
                c = '<';
            if (c == '[')
                c = '(';
            if (c == '\n')
                c = 'n';
            const std::size_t n = op == 0xFE ? k * 520u + 1
                                             : 65536u * (1 + (k >> 7)) - 64 + (k & 127);
            s.append(n, c);
            i += 2;
        } else {
            char c = in[i];
            openers = c == '\n' ? 0 : openers + (c == '{' || c == '[');
            if (openers > max_openers)
                c = c == '{' ? '<' : c == '[' ? '(' : c;
            s += c;
        }
    }
}

}  // namespace

namespace {

struct model_out {
    std::string out;
    std::string head;
};

// What the filter writes for `input`: lines end at LF (a final line may
// lack it); one CR before the end belongs to the terminator; a line of more
// than 65,535 bytes before its LF is copied whole; otherwise the line splits
// at its first "{" (not the first byte) into head and payload.
void model(std::string_view input, bool pprint, bool divert, bool shared, model_out& m)
{
    m.out.clear();
    m.head.clear();
    std::string& head_stream = shared ? m.out : m.head;
    std::size_t start = 0;
    while (start < input.size()) {
        std::size_t lf = input.find('\n', start);
        std::size_t stop = lf == std::string_view::npos ? input.size() : lf;
        std::string_view line = input.substr(start, stop - start);
        start = stop + 1;
        const bool over_long = line.size() > 65535;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        std::size_t brace = line.find('{');
        if (over_long || brace == 0 || brace == std::string_view::npos) {
            m.out.append(line).append("\n");
            continue;
        }
        std::string_view head = line.substr(0, brace);
        std::string_view payload = line.substr(brace);
        std::string pretty;
        if (pprint) {
            plain_json::parser plain(payload, "", "  ");
            plain_json::verdict v = plain.run();
            bool ok = v == plain_json::verdict::accepted;
            if (v == plain_json::verdict::too_deep)
                ok = reindent_json(pretty, payload, "", "  ");
            else if (ok)
                pretty = plain.out();
            if (!ok) {
                m.out.append(line).append("\n");
                continue;
            }
            payload = pretty;
        }
        if (divert)
            head_stream.append(head).append("\n");
        m.out.append(payload).append("\n");
    }
}

}  // namespace
#ifdef __clang__
#pragma clang attribute pop
#endif

namespace {

io_fault fault_of(std::uint8_t b)
{
    const unsigned low = b & 31;
    const unsigned band = b >> 5;
    if (band == 0)
        return {low < 16 ? io_fault::kind::eintr : io_fault::kind::eagain};
    if (band > 5)
        return {};
    // Counts from 1 upwards, spread over 6.5 KiB, and just under 4 KiB,
    // one buffer and two.
    constexpr unsigned first[] = {1, 1, 4096 - 16, 65536 - 16, 131072 - 16};
    constexpr unsigned step[] = {1, 211, 1, 1, 1};
    return {io_fault::kind::short_count, first[band - 1] + low * step[band - 1]};
}

std::function<io_fault(std::size_t)> program(std::string_view bytes)
{
    return [bytes](std::size_t n) {
        return n < bytes.size() ? fault_of(static_cast<std::uint8_t>(bytes[n])) : io_fault{};
    };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    if (size < 2)
        return 0;
    const std::size_t reads = data[1] & 15;
    const std::size_t writes = data[1] >> 4;
    if (size < 2 + reads + writes)
        return 0;
    const bool pprint = data[0] & 1;
    const bool divert = data[0] & 2;
    const bool shared = data[0] & 4;
    // Kept from run to run: fresh large buffers would cost more than the run.
    static std::string input;
    static io_log log;
    static model_out want;
    expand(in.substr(2 + reads + writes), input);

    filter_options opt;
    opt.pprint = pprint;
    opt.head_print = divert;
    opt.in_fd = 0;
    opt.out_fd = 1;
    opt.head_fd = shared ? 1 : 2;
    io_script script{
        input, program(in.substr(2, reads)), program(in.substr(2 + reads, writes)), {}};
    filter_result r;
    with_scripted_io(script, log, [&] { r = run_filter(opt); });
    check(r.result == filter_result::outcome::input_ended);
    check(log.unpolled_retries == 0);

    model(input, pprint, divert, shared, want);
    check(written(log, 1) == want.out);
    if (!shared)
        check(written(log, 2) == want.head);
    return 0;
}
