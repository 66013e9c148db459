// The kernel against simdjson's DOM parser (simdjson_oracle.h).
#include "simdjson_oracle.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <simdjson.h>

#include "reindent_json.h"

namespace simdjson_oracle {

// Compares two verdicts on one text and decides whether a difference is allowed. compare() returns
// at once when json_valid and simdjson agree, and reports a fault when only json_valid rejects.
// Otherwise simdjson's error code selects a single rule, which must confirm the cause from the
// text itself. The surrogate, number and depth rules share a tokenizer that does no validation and
// relies on the text being valid JSON, while the UTF-8 rule reads raw bytes. One static simdjson
// parser is reused, so calls to compare() must not overlap between threads.
const char* name(set_aside c)
{
    switch (c) {
    case set_aside::none:
        return "none";
    case set_aside::invalid_utf8:
        return "invalid UTF-8";
    case set_aside::lone_surrogate:
        return "lone surrogate escape";
    case set_aside::number_range:
        return "number out of range";
    case set_aside::too_deep:
        return "nesting too deep";
    }
    return "?";
}

bool is_utf8(std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned c = *p;
        // Number of continuation bytes that follow the lead byte.
        std::size_t n;
        unsigned low = 0x80, high = 0xBF;  // the range of the second byte
        if (c < 0x80) {
            ++p;
            // Leads 0xC0 and 0xC1 are left out because they could only start overlong forms of
            // ASCII; 0x80 to 0xBF cannot start a character at all.
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            if (c == 0xE0)
                low = 0xA0;  // no overlong form
            else if (c == 0xED)
                high = 0x9F;  // no surrogate
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;  // nothing past U+10FFFF
        } else {
            return false;
        }
        // The length test must come first, as it guards the read of p[1]. A text ending in E2 82
        // has two bytes left with n = 2, so it fails as cut short.
        if (static_cast<std::size_t>(end - p) <= n || p[1] < low || p[1] > high)
            return false;
        for (std::size_t i = 2; i <= n; ++i)
            if ((p[i] & 0xC0) != 0x80)
                return false;
        p += n + 1;
    }
    return true;
}

namespace {

int hex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    // Setting bit 0x20 folds upper case to lower: B (0x42) becomes b (0x62) and gives 11.
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')
        return (c | 0x20) - 'a' + 10;
    return -1;
}

// The code unit of the \u escape at `i` (the backslash), or -1.
long escape_unit(std::string_view s, std::size_t i)
{
    if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u')
        return -1;
    long v = 0;
    for (std::size_t k = 2; k < 6; ++k) {
        const int h = hex(s[i + k]);
        if (h < 0)
            return -1;
        // For D83D the value runs 13, 216, 3459, 55357, which is 0xD83D.
        v = v * 16 + h;
    }
    return v;
}

// A token of kind other is a single byte, so whitespace and each letter of true arrive one at a
// time.
enum class token_kind { string, number, other };

// Calls f(kind, token) for each token of `s` in order: a string's body, a
// number, or any other byte outside strings.
template <class F>
void for_each_token(std::string_view s, F&& f)
{
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] == '"') {
            std::size_t j = i + 1;
            // Stepping two over a backslash keeps an escaped quote from ending the string. If the
            // text stops inside a string, j may pass the end; substr then clamps the body and the
            // outer loop finishes.
            while (j < s.size() && s[j] != '"')
                j += s[j] == '\\' ? 2 : 1;
            f(token_kind::string, s.substr(i + 1, j - i - 1));
            i = j + 1;
        } else if (s[i] == '-' || (s[i] >= '0' && s[i] <= '9')) {
            std::size_t j = i + 1;
            // Takes any run of number characters without checking their order. In valid JSON a
            // number is followed by whitespace, a comma, a closer or the end, so the run is
            // exactly the number.
            while (j < s.size() &&
                   std::string_view("0123456789.eE+-").find(s[j]) != std::string_view::npos)
                ++j;
            f(token_kind::number, s.substr(i, j - i));
            i = j;
        } else {
            f(token_kind::other, s.substr(i, 1));
            ++i;
        }
    }
}

}  // namespace

bool has_lone_surrogate(std::string_view text)
{
    bool lone = false;
    for_each_token(text, [&](token_kind kind, std::string_view body) {
        if (kind != token_kind::string)
            return;
        // Moving past a backslash together with the byte after it means that an escaped backslash
        // followed by ud800 is not taken for an escape.
        for (std::size_t i = 0; i < body.size(); i += body[i] == '\\' ? 2 : 1) {
            const long u = escape_unit(body, i);
            if (u >= 0xD800 && u <= 0xDBFF) {
                // An escape is six bytes, so the low half must start exactly there. A high
                // surrogate followed by another high one is lone, and the second is then judged on
                // its own turn.
                const long next = escape_unit(body, i + 6);
                if (next >= 0xDC00 && next <= 0xDFFF)
                    i += 6;  // the pair; the loop steps over the low half's backslash
                else
                    lone = true;
            } else if (u >= 0xDC00 && u <= 0xDFFF) {
                lone = true;
            }
        }
    });
    return lone;
}

bool has_number_out_of_range(std::string_view text)
{
    bool out = false;
    for_each_token(text, [&](token_kind kind, std::string_view num) {
        if (kind != token_kind::number)
            return;
        if (num.find_first_of(".eE") == std::string_view::npos) {
            // An integer: simdjson holds it as int64, or as uint64 when
            // positive.
            const bool negative = num[0] == '-';
            const std::string_view digits = num.substr(negative ? 1 : 0);
            const std::string_view most = negative ? "9223372036854775808" : "18446744073709551615";
            // Valid JSON has no leading zeros, so a longer digit string is a larger number, and at
            // equal length text order is numeric order. 18446744073709551616 has the same 20
            // digits as the limit and compares greater, so it is out of range.
            if (digits.size() > most.size() || (digits.size() == most.size() && digits > most))
                out = true;
            return;
        }
        // strtod needs a terminated string, which a view into the text does not give.
        const std::string copy(num);
        // Only overflow counts: 1e400 becomes infinity, while 1e-400 underflows to a finite value
        // and stays in range.
        if (std::isinf(std::strtod(copy.c_str(), nullptr)))
            out = true;
    });
    return out;
}

std::size_t nesting_depth(std::string_view text)
{
    std::size_t depth = 0, most = 0;
    for_each_token(text, [&](token_kind kind, std::string_view t) {
        if (kind != token_kind::other)
            return;
        // The count rises before the maximum is taken, so [[],[]] goes 1, 2, 1, 2, 1, 0 and yields
        // 2. Brackets inside strings arrive as string tokens and are not counted.
        if (t[0] == '[' || t[0] == '{')
            most = std::max(most, ++depth);
        else if ((t[0] == ']' || t[0] == '}') && depth > 0)
            --depth;
    });
    return most;
}

outcome compare(std::string_view text)
{
    static simdjson::dom::parser parser;
    outcome o{json_valid(text), false, set_aside::none, {}};
    const simdjson::error_code e =
        parser.parse(simdjson::padded_string(text.data(), text.size())).error();
    o.simdjson = e == simdjson::SUCCESS;
    if (o.kernel == o.simdjson)
        return o;
    // No set-aside class covers this direction. Returning here also means that the rules below see
    // only texts the kernel found valid, as they require.
    if (!o.kernel) {
        o.fault = "the kernel rejects a text that simdjson accepts";
        return o;
    }
    // The one class that simdjson's error names, if its rule holds.
    switch (e) {
    case simdjson::UTF8_ERROR:
        if (!is_utf8(text))
            o.aside = set_aside::invalid_utf8;
        break;
    case simdjson::STRING_ERROR:
        if (has_lone_surrogate(text))
            o.aside = set_aside::lone_surrogate;
        break;
    case simdjson::NUMBER_ERROR:
        if (has_number_out_of_range(text))
            o.aside = set_aside::number_range;
        break;
    case simdjson::DEPTH_ERROR:
        // The limit is read from the parser in use, and a depth equal to it is not excused.
        if (nesting_depth(text) > parser.max_depth())
            o.aside = set_aside::too_deep;
        break;
    default:
        break;
    }
    // Reached with none when the error has no class or its rule did not hold, such as a
    // STRING_ERROR on a text without a lone surrogate.
    if (o.aside == set_aside::none)
        o.fault = std::string("the kernel accepts a text that simdjson rejects (") +
                  simdjson::error_message(e) + "), and no set-aside rule holds";
    return o;
}

}  // namespace simdjson_oracle
