// Fuzz target for the line filter: run_filter over an arbitrary byte stream,
// under every option set, compared with a plain per-line model written
// below.  Input layout:
//   byte 0: bit 0 -p, bit 1 -d, bit 2 heads and payloads on one file,
//           bit 3 input through a pipe in small chunks (else a file)
//   byte 1: seed of the chunk sizes; its low 3 bits scale them, from
//           pieces of up to 97 bytes to pieces of up to 12,416
//   rest:   the stream, where 0xFE k c stands for k * 520 + 1 copies of the
//           byte c, and 0xFD d c for a run that ends within 64 bytes of
//           one or two times 65,536 (d's top bit picks which, its low 7
//           bits the offset).  That is how lines reach the 65,535-byte cap
//           and the edges of the filter's buffer.  Runs of "{" and "[" become
//           "<" and "(" so that a run cannot nest thousands of levels deep.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "plain_json.h"
#include "reindent_json.h"
#include "vorn-log-fmt.h"

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

std::string expand(std::string_view in)
{
    std::string s;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const auto op = static_cast<unsigned char>(in[i]);
        if ((op == 0xFE || op == 0xFD) && i + 2 < in.size()) {
            const auto k = static_cast<unsigned char>(in[i + 1]);
            char c = in[i + 2];
            if (c == '{')
                c = '<';
            if (c == '[')
                c = '(';
            const std::size_t n = op == 0xFE ? k * 520u + 1 : 65536u * (1 + (k >> 7)) - 64 + (k & 127);
            s.append(n, c);
            i += 2;
        } else {
            s += in[i];
        }
    }
    return s;
}

struct model_out {
    std::string out;
    std::string head;
};

// What the filter writes for `input`: lines end at LF (a final line may
// lack it); one CR before the end belongs to the terminator; a line of more
// than 65,535 bytes before its LF is copied whole; otherwise the line splits
// at its first "{" (not the first byte) into head and payload.
model_out model(std::string_view input, bool pprint, bool divert, bool shared)
{
    model_out m;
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
    return m;
}

std::string read_file(int fd)
{
    std::string s;
    char buf[65536];
    for (off_t off = 0;;) {
        ssize_t n = pread(fd, buf, sizeof buf, off);
        check(n >= 0);
        if (n == 0)
            return s;
        s.append(buf, static_cast<std::size_t>(n));
        off += n;
    }
}

int make_file()
{
    int fd = memfd_create("vorn-fuzz", MFD_CLOEXEC);
    check(fd >= 0);
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const bool pprint = data[0] & 1;
    const bool divert = data[0] & 2;
    const bool shared = data[0] & 4;
    const bool chunked = data[0] & 8;
    std::uint32_t seed = data[1] * 2654435761u + 1;
    const std::size_t max_piece = 97u << (data[1] & 7);
    const std::string input =
        expand(std::string_view(reinterpret_cast<const char*>(data + 2), size - 2));

    filter_options opt;
    opt.pprint = pprint;
    opt.head_print = divert;
    opt.out_fd = make_file();
    opt.head_fd = shared ? opt.out_fd : make_file();

    std::thread feeder;
    if (chunked) {
        int p[2];
        check(pipe2(p, O_CLOEXEC) == 0);
        opt.in_fd = p[0];
        feeder = std::thread([fd = p[1], &input, seed, max_piece]() mutable {
            for (std::size_t off = 0; off < input.size();) {
                seed = seed * 1103515245u + 12345u;
                std::size_t want = 1 + (seed >> 16) % max_piece;
                if ((seed >> 8) % 16 == 0)
                    want = 70000;  // now and then a large piece
                ssize_t n = write(fd, input.data() + off, std::min(want, input.size() - off));
                check(n > 0);
                off += static_cast<std::size_t>(n);
            }
            close(fd);
        });
    } else {
        opt.in_fd = make_file();
        check(write(opt.in_fd, input.data(), input.size()) == static_cast<ssize_t>(input.size()));
        check(lseek(opt.in_fd, 0, SEEK_SET) == 0);
    }

    const filter_result r = run_filter(opt);
    if (feeder.joinable())
        feeder.join();
    check(r.result == filter_result::outcome::input_ended);

    const model_out want = model(input, pprint, divert, shared);
    check(read_file(opt.out_fd) == want.out);
    if (!shared)
        check(read_file(opt.head_fd) == want.head);

    close(opt.in_fd);
    close(opt.out_fd);
    if (!shared)
        close(opt.head_fd);
    return 0;
}
