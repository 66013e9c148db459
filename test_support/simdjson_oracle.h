// An oracle from outside the project: the kernel's verdict on a text (valid
// JSON or not) against simdjson's DOM parser, a validating parser written
// elsewhere, so that a misreading of the grammar shared by the kernel and
// the project's own checkers still shows.
//
// The two differ by design in four ways, and only there.  In each the
// kernel accepts what simdjson rejects, and each is recognised by its own
// rule on the text, together with simdjson's error for it:
//   invalid_utf8    the text is not UTF-8 (RFC 3629: no overlong forms, no
//                   encoded surrogates, nothing past U+10FFFF); the kernel
//                   keeps bytes as they are.  simdjson: UTF8_ERROR.
//   lone_surrogate  a string holds a \u escape of a surrogate that is not
//                   one half of a high-low pair; the grammar takes any four
//                   hex digits.  simdjson: STRING_ERROR.
//   number_range    a number that simdjson cannot hold: an integer outside
//                   both int64 and uint64, or one whose magnitude overflows
//                   a double; the grammar has no range.  simdjson:
//                   NUMBER_ERROR.
//   too_deep        containers nested deeper than simdjson's limit; the
//                   kernel's nesting is bounded by the text alone.
//                   simdjson: DEPTH_ERROR.
// Every other disagreement is a fault of one of the two.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace simdjson_oracle {

enum class set_aside { none, invalid_utf8, lone_surrogate, number_range, too_deep };
inline constexpr std::size_t set_aside_classes = 5;

const char* name(set_aside c);

struct outcome {
    bool kernel;      // json_valid's verdict
    bool simdjson;    // simdjson's DOM parse succeeded
    set_aside aside;  // the class of an allowed disagreement, or none
    // Empty when the verdicts agree or the disagreement is set aside;
    // otherwise what went wrong, with simdjson's error.
    std::string fault;
};

// Both verdicts on `text`, and whether a disagreement is allowed.  Binary
// safe; `text` need not be padded (a padded copy is made for simdjson).
outcome compare(std::string_view text);

// The rules of the classes above, on their own: whether `text` is UTF-8;
// whether a string of the valid text `text` holds a lone surrogate escape;
// whether the valid text `text` holds a number out of simdjson's range; how
// deep its containers nest.
bool is_utf8(std::string_view text);
bool has_lone_surrogate(std::string_view text);
bool has_number_out_of_range(std::string_view text);
std::size_t nesting_depth(std::string_view text);

}  // namespace simdjson_oracle
