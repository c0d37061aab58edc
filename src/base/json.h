// JSON values, the strict reader and the exact writer.
//
// A Value is null, a boolean, a number of one of three kinds (unsigned 64-bit integer, negative
// signed 64-bit integer, double), a string, an array, or an object whose members stay in bytewise
// order of their UTF-8 keys. `read` turns RFC 8259 text into a Value; json_scan.h offers the same
// reader as a stream of events for callers that need no tree, json_types.h the vocabulary the
// two share and json_error.h their faults in words. `write` produces compact text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "json_error.h"
#include "json_types.h"
#include "result.h"

namespace cuemark::json {

struct Value;
using Array = std::vector<Value>;
// std::less<> compares std::string bytewise (as unsigned char), so members iterate in the
// order the writer needs, and lookups take string_views.
using Object = std::map<std::string, Value, std::less<>>;

struct Value {
    // The alternatives are listed in the order of Kind.
    std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string, Array,
                 Object>
        data;

    Value() : data(nullptr) {}
    Value(std::nullptr_t) : data(nullptr) {}
    Value(bool b) : data(b) {}
    Value(std::uint64_t u) : data(u) {}
    // Negative values only; the reader never makes a signed integer of zero or more.
    Value(std::int64_t i) : data(i) {}
    Value(double d) : data(d) {}
    Value(std::string s) : data(std::move(s)) {}
    Value(const char* s) : data(std::string(s)) {}
    Value(Array a) : data(std::move(a)) {}
    Value(Object o) : data(std::move(o)) {}
};

inline Kind kind_of(const Value& v) { return static_cast<Kind>(v.data.index()); }

// kind_of relies on the alternatives standing in the order of Kind.
template <Kind kind, class T>
inline constexpr bool ALTERNATIVE_IS = std::is_same_v<
    std::variant_alternative_t<static_cast<std::size_t>(kind), decltype(Value::data)>, T>;
static_assert(ALTERNATIVE_IS<Kind::null, std::nullptr_t> && ALTERNATIVE_IS<Kind::boolean, bool> &&
              ALTERNATIVE_IS<Kind::unsigned_integer, std::uint64_t> &&
              ALTERNATIVE_IS<Kind::signed_integer, std::int64_t> &&
              ALTERNATIVE_IS<Kind::floating, double> && ALTERNATIVE_IS<Kind::string, std::string> &&
              ALTERNATIVE_IS<Kind::array, Array> && ALTERNATIVE_IS<Kind::object, Object> &&
              std::variant_size_v<decltype(Value::data)> == 8);

// Same kind and same content; doubles are compared by their bits, so 0.0 and -0.0 differ.
bool same_value(const Value& a, const Value& b);

// The value, or where and why the text is not one.
using ReadResult = Result<Value, ParseError>;

// Reads one JSON text of any top-level kind. The text must be well-formed UTF-8 without a
// byte-order mark; duplicate keys keep their last value.
ReadResult read(std::string_view text);

// Appends the compact text of `value`: sorted keys, no whitespace, the number forms of
// write_double, strings escaped by write_string.
void write(const Value& value, std::string& out);
void write_object(const Object& object, std::string& out);
std::string to_text(const Value& value);

// Appends what `write` makes of the value that `read` makes of `text`, without the tree: scalars
// by the functions below, objects and arrays compact, each object's members in key order and the
// last of equal keys kept. `text` must be a text the reader accepts (its UTF-8 is not checked
// again), such as a value's text that a reader has recorded.
void write_text(std::string_view text, std::string& out);

// The decimal digits of an unsigned integer.
void write_unsigned(std::uint64_t value, std::string& out);

// Shortest round-trip digits laid out as "250.0", "1.5", "0.00001", "1e16" or "1.5e-7"; zero is
// "0.0" or "-0.0", and a value that is not finite is "null".
void write_double(double value, std::string& out);

// A quoted string: '"', '\\' and the control characters below U+0020 escaped (\b \f \n \r \t or
// \u00xx in lowercase hex), every other byte copied as it is.
void write_string(std::string_view text, std::string& out);

}  // namespace cuemark::json
