// Payloads with a NUL byte at each kind of place, each valid without it:
// the byte the kernel's padded text ends with (json/padded_input.h) must
// fail a text wherever it stands inside it.  Each is an object, so that the
// line filter walks it too.
#pragma once

#include <string>
#include <vector>

struct nul_case {
    const char* where;
    std::string payload;  // with its NUL
};

inline std::vector<nul_case> nul_payloads()
{
    using std::string_literals::operator""s;
    return {
        {"in a key", "{\"a\0b\":1}"s},
        {"in a string value", "{\"a\":\"x\0y\"}"s},
        {"in a string, past the scanner's first block",
         "{\"a\":\"" + std::string(40, 'x') + "\0\"}"s},
        {"in a string, its last byte", "{\"a\":\"x\0\"}"s},
        {"in a number", "{\"a\":1\0"
                        "2}"s},
        {"after a number", "{\"a\":12\0}"s},
        {"after a number's exponent", "{\"a\":1e5\0}"s},
        {"in a literal", "{\"a\":tr\0ue}"s},
        {"after a literal", "{\"a\":null\0}"s},
        {"after an opener", "{\0\"a\":1}"s},
        {"after an array's opener", "{\"a\":[\0"
                                    "1]}"s},
        {"after a key", "{\"a\"\0:1}"s},
        {"after a colon", "{\"a\":\0"
                          "1}"s},
        {"after a string value", "{\"a\":\"s\"\0,\"b\":2}"s},
        {"after a comma", "{\"a\":1,\0\"b\":2}"s},
        {"in whitespace between tokens", "{\"a\": \0 1}"s},
        {"in an empty object", "{\"a\":{\0}}"s},
        {"after an empty array", "{\"a\":[]\0}"s},
        {"before a closer", "{\"a\":[1]\0}"s},
        {"right after the value, the last byte", "{\"a\":1}\0"s},
        {"in trailing whitespace", "{\"a\":1} \0\t"s},
        {"after trailing whitespace, the last byte", "{\"a\":1} \r\0"s},
    };
}
