// The vocabulary that the JSON event scanner (json_scan.h) and the tree (json.h) share: the kinds
// of value, a scalar as the scanner reports it, the faults it finds and the nesting limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace cuemark::json {

// The kinds of value, in the order of json::Value's alternatives.
enum class Kind {
    null,
    boolean,
    unsigned_integer,
    signed_integer,
    floating,
    string,
    array,
    object
};

// One value that is neither an array nor an object; only the member of its kind is set.
struct Scalar {
    Kind kind;
    bool boolean;
    std::uint64_t unsigned_integer;
    std::int64_t signed_integer;
    double floating;
    std::string_view string;
};

enum class ErrorKind {
    unexpected_end,
    expected_value,
    expected_member_name,
    expected_colon,
    expected_comma_or_end_of_array,
    expected_comma_or_end_of_object,
    trailing_comma,
    trailing_characters,
    byte_order_mark,
    invalid_utf8,
    invalid_literal,
    invalid_number,
    number_too_large,
    control_character_in_string,
    invalid_escape,
    unpaired_surrogate,
    too_deep,
    rejected,  // the event sink refused what stands at the offset
};

struct ParseError {
    ErrorKind kind;
    std::size_t offset;  // byte offset into the text where the fault was found
};

// Arrays and objects may nest this deep; opening one more level is an error.
inline constexpr int MAX_DEPTH = 127;

}  // namespace cuemark::json
