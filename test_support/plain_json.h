// A second JSON checker and re-indenter for the fuzz targets to compare the
// real one against.  Written for obviousness, not speed: recursive descent
// over a std::string, one function per grammar rule, nesting capped so the
// native stack stays small.  Inputs nested deeper than the cap are reported
// as too_deep and left to the real walk alone.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plain_json {

// Checks a text against the JSON grammar and builds its indented layout in the same pass. run()
// calls value(), which picks a rule from the first byte; object() and array() call value() again
// one level deeper. The rules share one read position and one output string: each leaves the
// position just past what it matched and appends that text. A false return ends the whole parse,
// and a flag set at the depth cap tells run() which failing verdict to give. Nothing is reset, so
// a parser serves one run(), and the text, prefix and indent must outlive it.
enum class verdict { accepted, rejected, too_deep };

constexpr int max_depth = 200;

class parser {
public:
    parser(std::string_view src, std::string_view prefix, std::string_view indent)
        : s_(src), prefix_(prefix), indent_(indent)
    {
    }

    // On accepted, out() holds the layout: a line break after the opener of
    // a non-empty container and after each separator, one before the closer
    // of a non-empty container, ": " after keys, trailing whitespace kept.
    verdict run()
    {
        // Whitespace before the value is dropped, unlike that after it.
        skip_ws();
        // Every failure comes back as false, so deep_ alone separates the two verdicts. Once the
        // cap is hit the rest is never read, so a text that is also malformed further on still
        // reports too_deep.
        if (!value(0))
            return deep_ ? verdict::too_deep : verdict::rejected;
        // Marks the end of the value before the skip, so that the tail can be copied once it
        // proves to be whitespace only.
        std::size_t after = i_;
        skip_ws();
        if (i_ != s_.size())
            return verdict::rejected;
        out_.append(s_.substr(after));
        return verdict::accepted;
    }

    const std::string& out() const { return out_; }

private:
    std::string_view s_;
    std::string_view prefix_;
    std::string_view indent_;
    // Next unread byte. It never passes s_.size(), which keeps the substr calls from throwing.
    std::size_t i_ = 0;
    // Written as the parse goes, so it holds a partial layout after a failure.
    std::string out_;
    bool deep_ = false;

    bool at_end() const { return i_ >= s_.size(); }
    // End of text reads as a NUL byte. No rule accepts NUL, so the callers need no separate end
    // check.
    char peek() const { return at_end() ? '\0' : s_[i_]; }

    static bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    static bool is_digit(char c) { return c >= '0' && c <= '9'; }
    static bool is_hex(char c)
    {
        return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    void skip_ws()
    {
        while (!at_end() && is_ws(s_[i_]))
            ++i_;
    }

    void line_break(int depth)
    {
        out_ += '\n';
        out_ += prefix_;
        for (int d = 0; d < depth; ++d)
            out_ += indent_;
    }

    bool value(int depth)
    {
        if (at_end())
            return false;
        char c = s_[i_];
        if (c == '{')
            return object(depth);
        if (c == '[')
            return array(depth);
        if (c == '"')
            return string();
        if (c == '-' || is_digit(c))
            return number();
        // A failed literal() moves nothing and writes nothing, so the next word can be tried at
        // the same place.
        return literal("true") || literal("false") || literal("null");
    }

    bool literal(std::string_view word)
    {
        if (s_.substr(i_, word.size()) != word)
            return false;
        out_ += word;
        i_ += word.size();
        return true;
    }

    bool number()
    {
        std::size_t start = i_;
        if (peek() == '-')
            ++i_;
        // A leading zero stands alone: for 01 the rule stops after 0, and the caller then rejects
        // the 1.
        if (peek() == '0') {
            ++i_;
        } else if (is_digit(peek())) {
            while (is_digit(peek()))
                ++i_;
        } else {
            return false;
        }
        if (peek() == '.') {
            ++i_;
            if (!is_digit(peek()))
                return false;
            while (is_digit(peek()))
                ++i_;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++i_;
            if (peek() == '+' || peek() == '-')
                ++i_;
            if (!is_digit(peek()))
                return false;
            while (is_digit(peek()))
                ++i_;
        }
        // Copied as spelled and never converted, so 1.0e+2 keeps its form and no range applies.
        out_ += s_.substr(start, i_ - start);
        return true;
    }

    bool string()
    {
        std::size_t start = i_;
        ++i_;  // opening quote
        for (;;) {
            if (at_end())
                return false;
            // Unsigned, because bytes from 0x80 up could be negative as plain char and fail the
            // control character test below.
            unsigned char c = static_cast<unsigned char>(s_[i_]);
            if (c == '"')
                break;
            if (c < 0x20)
                return false;
            if (c == '\\') {
                ++i_;
                if (at_end())
                    return false;
                char e = s_[i_];
                if (e == 'u') {
                    // i_ is on the u here, so the digits are at i_ + 1 to i_ + 4. Adding 4 lands
                    // on the last digit, and the shared ++i_ below steps past it.
                    for (int k = 1; k <= 4; ++k)
                        if (i_ + k >= s_.size() || !is_hex(s_[i_ + k]))
                            return false;
                    i_ += 4;
                } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
                    return false;
                }
            }
            ++i_;
        }
        ++i_;  // closing quote
        out_ += s_.substr(start, i_ - start);
        return true;
    }

    bool object(int depth)
    {
        // The outermost container has depth 0, so 200 nested containers pass and the 201st opener
        // sets the flag.
        if (depth >= max_depth) {
            deep_ = true;
            return false;
        }
        ++i_;
        out_ += '{';
        skip_ws();
        if (peek() == '}') {
            ++i_;
            out_ += '}';
            return true;
        }
        for (;;) {
            line_break(depth + 1);
            skip_ws();
            // Also what rejects a trailing comma: after the comma the loop needs a key, and a
            // closing brace is not one.
            if (peek() != '"' || !string())
                return false;
            skip_ws();
            if (peek() != ':')
                return false;
            ++i_;
            out_ += ": ";
            skip_ws();
            if (!value(depth + 1))
                return false;
            skip_ws();
            if (peek() == ',') {
                ++i_;
                out_ += ',';
                continue;
            }
            if (peek() == '}') {
                ++i_;
                // The closer aligns with the line that opened the container, one indent less than
                // its members. With an empty prefix and a two-space indent, {"a":1} becomes a
                // brace, a break with two spaces, "a": 1, a break with none, and the closing
                // brace.
                line_break(depth);
                out_ += '}';
                return true;
            }
            return false;
        }
    }

    bool array(int depth)
    {
        if (depth >= max_depth) {
            deep_ = true;
            return false;
        }
        ++i_;
        out_ += '[';
        skip_ws();
        if (peek() == ']') {
            ++i_;
            out_ += ']';
            return true;
        }
        for (;;) {
            line_break(depth + 1);
            skip_ws();
            // After a comma a closing bracket starts no value, so [1,] fails here.
            if (!value(depth + 1))
                return false;
            skip_ws();
            if (peek() == ',') {
                ++i_;
                out_ += ',';
                continue;
            }
            if (peek() == ']') {
                ++i_;
                line_break(depth);
                out_ += ']';
                return true;
            }
            return false;
        }
    }
};

}  // namespace plain_json
