// Where a fault in a text is, and what a JSON fault is, in words: the one place that says
// "line L, column C". Callers add what they need around it ("<what> at line L, column C").
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "json_types.h"

namespace cuemark::json {

// 1-based line and column (in characters) of a byte offset.
struct TextPosition {
    std::size_t line;
    std::size_t column;
};
TextPosition position_of(std::string_view text, std::size_t offset);

// "line L, column C" for a byte offset into `text`.
std::string line_and_column(std::string_view text, std::size_t offset);

// What the error is, in words, without its position ("unexpected end of text").
std::string_view error_name(ErrorKind kind);

// "<what> at line L, column C", with the offending character where that helps.
std::string describe(const ParseError& error, std::string_view text);

}  // namespace cuemark::json
