// The seeded generator of log lines and JSON payloads, for the benchmarks,
// the soak run and the fuzz seeds: lines of the shapes the filter meets in
// practice, payload sets that stress one part of the re-indenter each, and
// random values of every JSON form.  Same seed, same bytes, on every
// machine: the generator uses its own PRNG and no library randomness or
// locale.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace log_gen {

// splitmix64: tiny, fast, and fully specified, so corpora are reproducible.
struct rng {
    std::uint64_t s;
    explicit rng(std::uint64_t seed) : s(seed) {}
    std::uint64_t next()
    {
        std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, n).
    unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }
    bool chance(unsigned percent) { return below(100) < percent; }
    template <class T, std::size_t N>
    const T& pick(const T (&a)[N])
    {
        return a[below(N)];
    }
};

inline void append_uint(std::string& s, std::uint64_t v)
{
    char b[24];
    int n = std::snprintf(b, sizeof b, "%llu", static_cast<unsigned long long>(v));
    s.append(b, static_cast<std::size_t>(n));
}

inline void append_hex(std::string& s, std::uint64_t v, int digits)
{
    static const char hex[] = "0123456789abcdef";
    for (int i = digits - 1; i >= 0; --i)
        s += hex[(v >> (4 * i)) & 15];
}

// A decimal with `frac` fraction digits, sometimes negative or with exponent.
inline void append_number(std::string& s, rng& r)
{
    switch (r.below(6)) {
    case 0:
        s += '-';
        [[fallthrough]];
    case 1:
    case 2:
        append_uint(s, r.below(100000));
        break;
    case 3:
        append_uint(s, r.below(1000));
        s += '.';
        append_uint(s, 100 + r.below(900));
        break;
    case 4:
        s += "0.";
        append_uint(s, 1000 + r.below(9000));
        break;
    default:
        append_uint(s, 1 + r.below(9));
        s += '.';
        append_uint(s, r.below(10));
        s += r.chance(50) ? "e+" : "E-";
        append_uint(s, r.below(30));
        break;
    }
}

inline const char* const words[] = {
    "request",   "served",     "user",       "cache",      "miss",     "hit",
    "timeout",   "retry",      "connection", "closed",     "upstream", "latency",
    "queue",     "flushed",    "token",      "refreshed",  "order",    "created",
    "payment",   "declined",   "shard",      "rebalanced", "GET",      "POST",
    "/v1/users", "/v2/orders", "/healthz",   "ok",         "failed",   "slow",
};

// Non-ASCII and escaped text as real services log it: UTF-8 names, quoted
// fragments, Windows paths, embedded newlines.
inline const char* const rich_fragments[] = {
    "caf\xC3\xA9",
    "na\xC3\xAFve",
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
    "Gr\xC3\xBC\xC3\x9F\x65",
    "\\\"quoted\\\"",
    "C:\\\\temp\\\\x.log",
    "line1\\nline2",
    "tab\\there",
    "\\u00e9t\\u00e9",
    "\xF0\x9F\x9A\x80",
    "a\\/b",
    "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
};

inline void append_text(std::string& s, rng& r, unsigned n_words, unsigned rich_percent)
{
    for (unsigned i = 0; i < n_words; ++i) {
        if (i)
            s += ' ';
        s += r.chance(rich_percent) ? r.pick(rich_fragments) : r.pick(words);
    }
}

// A small service object, about 250 bytes: the bread and butter of the corpus.
inline void append_service_payload(std::string& s, rng& r)
{
    static const char* const svcs[] = {"api", "auth", "billing", "search", "web", "worker"};
    static const char* const lvls[] = {"info", "info", "info", "debug", "warn", "error"};
    static const char* const roles[] = {"admin", "user", "guest", "service"};
    s += "{\"svc\":\"";
    s += r.pick(svcs);
    s += "\",\"lvl\":\"";
    s += r.pick(lvls);
    s += "\",\"ts\":";
    append_uint(s, 1765764969000ull + r.below(100000000));
    s += ",\"msg\":\"";
    append_text(s, r, 3 + r.below(6), 8);
    s += "\",\"req_id\":\"";
    append_hex(s, r.next(), 16);
    s += '-';
    append_hex(s, r.next(), 8);
    s += "\",\"dur_ms\":";
    append_number(s, r);
    s += ",\"status\":";
    append_uint(s, r.chance(90) ? 200 : 500 + r.below(4));
    s += ",\"user\":{\"id\":";
    append_uint(s, r.below(1000000));
    s += ",\"role\":\"";
    s += r.pick(roles);
    s += "\",\"ip\":\"10.";
    append_uint(s, r.below(256));
    s += '.';
    append_uint(s, r.below(256));
    s += '.';
    append_uint(s, r.below(256));
    s += "\"},\"tags\":[";
    for (unsigned i = 0, n = r.below(4); i < n; ++i) {
        if (i)
            s += ',';
        s += '"';
        s += r.pick(words);
        s += '"';
    }
    s += "],\"ok\":";
    s += r.chance(85) ? "true" : "false";
    s += ",\"err\":null}";
}

// One corpus line without its LF.  Mix: timestamped heads 45 %, pod heads
// 25 %, compose-style heads 20 %, lines without a payload (plain text, or a
// payload with no head) 6 %, invalid payloads 4 %.
inline void append_corpus_line(std::string& s, rng& r)
{
    static const char* const levels[] = {"[info] ", "[info] ", "[debug] ", "[warn] ", "[error] "};
    static const char* const pods[] = {"web-7f9c4d-x2k1", "api-5b8d9-qq7z", "worker-0",
                                       "db-proxy-1"};
    static const char* const containers[] = {"app", "sidecar", "envoy"};
    auto timestamp = [&] {
        char b[40];
        unsigned sec = r.below(86400);
        int n = std::snprintf(b, sizeof b, "2026-12-15T%02u:%02u:%02u.%03uZ ", sec / 3600,
                              sec / 60 % 60, sec % 60, r.below(1000));
        s.append(b, static_cast<std::size_t>(n));
    };
    unsigned k = r.below(100);
    if (k < 45) {
        timestamp();
        s += r.pick(levels);
        append_service_payload(s, r);
    } else if (k < 70) {
        s += "[pod/";
        s += r.pick(pods);
        s += '/';
        s += r.pick(containers);
        s += "] ";
        append_service_payload(s, r);
    } else if (k < 90) {
        s += "svc-";
        append_uint(s, 1 + r.below(9));
        s += "  | ";
        append_service_payload(s, r);
    } else if (k < 94) {
        timestamp();
        s += r.pick(levels);
        append_text(s, r, 8 + r.below(20), 3);
    } else if (k < 96) {
        append_service_payload(s, r);  // no head: passed through
    } else {
        timestamp();
        s += r.pick(levels);
        std::string p;
        append_service_payload(p, r);
        switch (r.below(4)) {
        case 0:  // cut short
            p.resize(p.size() / 2);
            break;
        case 1:  // trailing comma
            p.insert(p.size() - 1, 1, ',');
            break;
        case 2:  // unquoted key: {"svc": becomes {svc:
            p.erase(5, 1);
            p.erase(1, 1);
            break;
        default:  // a second value after the first
            p += " {\"more\":1}";
            break;
        }
        s += p;
    }
}

// A nested object of about `target` bytes: arrays of records holding objects,
// depth up to about 6, as configuration dumps and API responses look.
inline void append_nested(std::string& s, rng& r, int depth, std::size_t target)
{
    const std::size_t start = s.size();
    s += '{';
    for (int i = 0; s.size() - start < target; ++i) {
        if (i)
            s += ',';
        s += "\"";
        s += r.pick(words);
        append_uint(s, static_cast<unsigned>(i));
        s += "\":";
        unsigned k = depth > 0 ? r.below(10) : 5 + r.below(5);
        if (k < 2) {
            append_nested(s, r, depth - 1, target / 4);
        } else if (k < 4) {
            s += '[';
            for (unsigned j = 0, n = 1 + r.below(6); j < n; ++j) {
                if (j)
                    s += ',';
                if (depth > 1 && r.chance(50))
                    append_nested(s, r, depth - 2, 120);
                else
                    append_number(s, r);
            }
            s += ']';
        } else if (k < 7) {
            s += '"';
            append_text(s, r, 1 + r.below(5), 5);
            s += '"';
        } else if (k < 9) {
            append_number(s, r);
        } else {
            s += r.chance(50) ? "true" : "null";
        }
    }
    s += '}';
}

// A payload of `lo` to `hi` bytes (hi at most 65,000, so that it fits a
// line behind a head), of the shapes a log line carries at that size:
// small service records below 512 bytes; above, nested records (API
// responses, events), one in ten long text with a number array instead.
// For the benchmarks' short, medium and long streams.
inline std::string sized_payload(rng& r, std::size_t lo, std::size_t hi)
{
    std::string s;
    for (;;) {
        const std::size_t target = lo + r.below(static_cast<unsigned>(hi - lo));
        s.clear();
        if (target < 512) {
            append_service_payload(s, r);
        } else if (target < 1024 || r.chance(90)) {
            append_nested(s, r, target < 2048 ? 3 : 6, target);
        } else {
            s = "{\"text\":\"";
            while (s.size() < target)
                append_text(s, r, 5 + r.below(10), 5);
            s += "\",\"n\":[";
            for (int j = 0; j < 32; ++j) {
                if (j)
                    s += ',';
                append_number(s, r);
            }
            s += "]}";
        }
        // A nested record overshoots its target by its last member.
        if (s.size() >= lo && s.size() < hi)
            return s;
    }
}

// Whitespace between tokens of a compact text: mostly none.  No LF (it
// would end a log line) and no CR last (it would join the line's
// terminator), so only blanks, tabs and CRs inside.
inline void append_random_gap(std::string& s, rng& r)
{
    static const char* const gaps[] = {"", "", "", "", " ", "\t", " \r ", "  "};
    s += r.pick(gaps);
}

// A string token of up to five pieces: escapes of every kind, multi-byte
// UTF-8, bytes that are not UTF-8, DEL, and the structural characters.
inline void append_random_string(std::string& s, rng& r)
{
    static const char* const pieces[] = {
        "a",
        "svc",
        "api",
        " ",
        "x y",
        "\\n",
        "\\\"",
        "\\\\",
        "\\/",
        "\\u00e9",
        "\\uD83D\\uDE00",
        "\xc3\xa9",
        "\xff",
        "\x80",
        "{",
        "}",
        "[",
        "]",
        ",",
        ":",
        "\x7f",
        "\\t",
        "0",
    };
    s += '"';
    for (unsigned n = r.below(6); n > 0; --n)
        s += r.pick(pieces);
    s += '"';
}

inline void append_random_scalar(std::string& s, rng& r)
{
    static const char* const tokens[] = {
        "0",    "-0",      "1",    "42",  "-17",
        "3.25", "-1.5e+3", "6E-2", "1e9", "12345678901234567890",
        "true", "false",   "null",
    };
    if (r.below(3) == 0)
        append_random_string(s, r);
    else
        s += r.pick(tokens);
}

// A random value at nesting `depth` (containers only above depth 3), with
// random whitespace between its tokens; an object when `object`.
inline void append_random_value(std::string& s, rng& r, int depth, bool object = false)
{
    const unsigned k = object ? 2 : depth > 3 ? 0 : r.below(4);
    if (k < 2) {
        append_random_scalar(s, r);
        return;
    }
    s += k == 2 ? '{' : '[';
    append_random_gap(s, r);
    for (unsigned i = 0, n = r.below(5); i < n; ++i) {
        if (i > 0) {
            s += ',';
            append_random_gap(s, r);
        }
        if (k == 2) {
            append_random_string(s, r);
            append_random_gap(s, r);
            s += ':';
            append_random_gap(s, r);
        }
        append_random_value(s, r, depth + 1);
        append_random_gap(s, r);
    }
    s += k == 2 ? '}' : ']';
}

}  // namespace log_gen
