// Soak input generator.  Writes about SIZE bytes of log lines to standard
// output and, for `vorn-log-fmt -p -d`, the standard output the tool must
// produce to descriptor 3 and its standard error to descriptor 4.  The
// expected streams come from this file's own model: payloads are built as
// trees and laid out both ways here, never by the tool's code.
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

namespace {

std::uint64_t rng_state;

std::uint64_t next()
{
    std::uint64_t z = (rng_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::size_t pick(std::size_t n)
{
    return static_cast<std::size_t>(next() % n);
}

// A JSON value: a scalar token, or a container of members (keys only for
// an object's members).
struct node {
    enum { scalar, object, array } kind = scalar;
    std::string token;
    std::vector<std::string> keys;
    std::vector<node> items;
};

std::string random_string()
{
    static const char* const pieces[] = {
        "a", "svc", "api", " ", "x y", "\\n", "\\\"", "\\\\", "\\/", "\\u00e9", "\\uD83D\\uDE00",
        "\xc3\xa9", "\xff", "\x80", "{", "}", "[", "]", ",", ":", "\x7f", "\\t", "0",
    };
    std::string s = "\"";
    for (std::size_t n = pick(6); n > 0; --n)
        s += pieces[pick(sizeof pieces / sizeof *pieces)];
    return s + "\"";
}

std::string random_scalar()
{
    static const char* const tokens[] = {
        "0", "-0", "1", "42", "-17", "3.25", "-1.5e+3", "6E-2", "1e9", "12345678901234567890",
        "true", "false", "null",
    };
    if (pick(3) == 0)
        return random_string();
    return tokens[pick(sizeof tokens / sizeof *tokens)];
}

node random_node(int depth, bool force_object = false)
{
    node n;
    std::size_t k = force_object ? 2 : depth > 3 ? 0 : pick(4);
    if (k < 2) {
        n.token = random_scalar();
        return n;
    }
    n.kind = k == 2 ? node::object : node::array;
    for (std::size_t m = pick(5); m > 0; --m) {
        if (n.kind == node::object)
            n.keys.push_back(random_string());
        n.items.push_back(random_node(depth + 1));
    }
    return n;
}

// Whitespace between tokens of the compact form: mostly none.  No LF (it
// would end the line) and no CR at the very end (it would join the
// terminator), so only blanks, tabs and CRs inside.
std::string gap()
{
    static const char* const gaps[] = {"", "", "", "", " ", "\t", " \r ", "  "};
    return gaps[pick(sizeof gaps / sizeof *gaps)];
}

void compact(const node& n, std::string& s)
{
    if (n.kind == node::scalar) {
        s += n.token;
        return;
    }
    s += n.kind == node::object ? '{' : '[';
    s += gap();
    for (std::size_t i = 0; i < n.items.size(); ++i) {
        if (i > 0)
            s += "," + gap();
        if (n.kind == node::object)
            s += n.keys[i] + gap() + ":" + gap();
        compact(n.items[i], s);
        s += gap();
    }
    s += n.kind == node::object ? '}' : ']';
}

void pretty(const node& n, std::size_t depth, std::string& s)
{
    if (n.kind == node::scalar) {
        s += n.token;
        return;
    }
    s += n.kind == node::object ? '{' : '[';
    for (std::size_t i = 0; i < n.items.size(); ++i) {
        s += i == 0 ? "\n" : ",\n";
        s.append(2 * (depth + 1), ' ');
        if (n.kind == node::object)
            s += n.keys[i] + ": ";
        pretty(n.items[i], depth + 1, s);
    }
    if (!n.items.empty()) {
        s += '\n';
        s.append(2 * depth, ' ');
    }
    s += n.kind == node::object ? '}' : ']';
}

std::string random_head()
{
    std::string t = "2026-12-15T02:" + std::to_string(10 + pick(50)) + ":" + std::to_string(10 + pick(50)) + "Z";
    switch (pick(6)) {
    case 0: return t + " [info] ";
    case 1: return t + " [error] ";
    case 2: return "[pod/web-" + std::to_string(pick(9)) + "/app] ";
    case 3: return "svc-" + std::to_string(pick(9)) + "  | ";
    case 4: return std::string("h\0\xff ", 4);
    default: return "\"quoted\" [w] ";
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
    if (kind < 5) {                               // no payload
        std::string line = pick(2) ? "plain text line " + std::to_string(pick(1000)) : "";
        r.in = line + eol;
        r.out = line + "\n";
        return r;
    }
    node top = random_node(0, true);
    if (top.items.empty() && pick(2)) {
        top.keys.emplace_back("\"k\"");
        top.items.push_back(random_node(2));
    }
    std::string payload;
    compact(top, payload);
    std::string formatted;
    pretty(top, 0, formatted);
    const std::string trail = pick(10) == 0 ? " \t" : "";
    if (kind < 10) {                              // payload first: passes through
        r.in = payload + trail + eol;
        r.out = payload + trail + "\n";
        return r;
    }
    const std::string head = random_head();
    if (kind < 18) {                              // invalid: the last closer is missing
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
        (void)std::fprintf(stderr, "usage: soak_gen SIZE [SEED] 3>expected-stdout 4>expected-stderr\n");
        return 2;
    }
    const unsigned long long size = std::strtoull(argv[1], nullptr, 10);
    rng_state = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;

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
