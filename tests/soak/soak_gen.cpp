// Soak input generator.  Writes about SIZE bytes of log lines to standard
// output and, for `vorn-log-fmt -p -d`, the standard output the tool must
// produce to descriptor 3 and its standard error to descriptor 4.  Lines
// come from the shared generator (log_gen.h); the expected layout from the
// plain model (plain_json.h), never from the tool's code.
//
//   soak_gen SIZE [SEED]   3>expected-stdout 4>expected-stderr
//
// Lines are drawn from a fixed pool of records (valid payloads under
// several head styles, CRLF endings, trailing blanks, NUL and high bytes,
// invalid payloads, lines without a payload, over-long lines), so the
// generator itself costs little more than copying.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "log_gen.h"
#include "plain_json.h"

namespace {

log_gen::rng gen(1);

std::size_t pick(std::size_t n)
{
    return static_cast<std::size_t>(gen.next() % n);
}

// The layout that `vorn-log-fmt -p` must give a valid payload, from the
// plain model.
std::string pretty(const std::string& payload)
{
    plain_json::parser model(payload, "", "  ");
    if (model.run() != plain_json::verdict::accepted) {
        (void)std::fprintf(stderr, "soak_gen: the model rejects a generated payload\n");
        std::exit(1);
    }
    return model.out();
}

std::string random_head()
{
    std::string t = "2026-12-15T02:" + std::to_string(10 + pick(50)) + ":" +
                    std::to_string(10 + pick(50)) + "Z";
    switch (pick(6)) {
    case 0:
        return t + " [info] ";
    case 1:
        return t + " [error] ";
    case 2:
        return "[pod/web-" + std::to_string(pick(9)) + "/app] ";
    case 3:
        return "svc-" + std::to_string(pick(9)) + "  | ";
    case 4:
        return std::string("h\0\xff ", 4);
    default:
        return "\"quoted\" [w] ";
    }
}

struct record {
    std::string in, out, err;
};

record make_record()
{
    record r;
    const std::string eol = pick(8) == 0 ? "\r\n" : "\n";
    std::size_t kind = pick(100);
    if (kind < 5) {  // no payload
        std::string line = pick(2) ? "plain text line " + std::to_string(pick(1000)) : "";
        r.in = line + eol;
        r.out = line + "\n";
        return r;
    }
    std::string payload;
    if (pick(10) == 0) {  // a keyed record: one member, its value nested
        payload = "{\"k\":";
        log_gen::append_random_value(payload, gen, 2);
        payload += '}';
    } else {
        log_gen::append_random_value(payload, gen, 0, true);
    }
    const std::string formatted = pretty(payload);
    const std::string trail = pick(10) == 0 ? " \t" : "";
    if (kind < 10) {  // payload first: passes through
        r.in = payload + trail + eol;
        r.out = payload + trail + "\n";
        return r;
    }
    const std::string head = random_head();
    if (kind < 18) {  // invalid: the last closer is missing
        std::string line = head + payload.substr(0, payload.size() - 1);
        r.in = line + eol;
        r.out = line + "\n";
        return r;
    }
    r.in = head + payload + trail + eol;
    r.out = formatted + trail + "\n";
    r.err = head + "\n";
    return r;
}

// A valid CRLF line of `len` bytes before its LF (its CR counted): up to
// the 65,535-byte cap it is re-indented; past it, it is copied whole.
record long_record(std::size_t len)
{
    const std::string head = "T [info] ";
    const std::string value(len - head.size() - 11, 'z');
    const std::string payload = "{\"big\":\"" + value + "\"}";
    if (len <= 65535)
        return {head + payload + "\r\n", "{\n  \"big\": \"" + value + "\"\n}\n", head + "\n"};
    return {head + payload + "\r\n", head + payload + "\n", ""};
}

struct sink {
    int fd;
    std::string buf;
    void add(const std::string& s)
    {
        buf += s;
        if (buf.size() >= (1u << 20))
            flush();
    }
    void flush()
    {
        std::size_t off = 0;
        while (off < buf.size()) {
            ssize_t n = write(fd, buf.data() + off, buf.size() - off);
            if (n <= 0) {
                std::perror("soak_gen: write");  // NOLINT(cert-err33-c): exiting anyway
                std::exit(1);
            }
            off += static_cast<std::size_t>(n);
        }
        buf.clear();
    }
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        (void)std::fprintf(stderr,
                           "usage: soak_gen SIZE [SEED] 3>expected-stdout 4>expected-stderr\n");
        return 2;
    }
    const unsigned long long size = std::strtoull(argv[1], nullptr, 10);
    gen = log_gen::rng(argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1);

    std::vector<record> pool;
    pool.reserve(20004);
    for (int i = 0; i < 20000; ++i)
        pool.push_back(make_record());
    for (std::size_t len : {65535, 65536, 70000, 300000})
        pool.push_back(long_record(len));

    sink in{1, {}}, out{3, {}}, err{4, {}};
    unsigned long long written = 0;
    while (written < size) {
        // Over-long lines are rare: about one line in 5,000.
        const record& r = pick(5000) == 0 ? pool[20000 + pick(4)] : pool[pick(20000)];
        in.add(r.in);
        out.add(r.out);
        err.add(r.err);
        written += r.in.size();
    }
    in.flush();
    out.flush();
    err.flush();
    (void)std::fprintf(stderr, "soak_gen: %llu input bytes\n", written);
    return 0;
}
