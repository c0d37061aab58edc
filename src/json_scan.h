// The strict JSON reader as a stream of events, for callers that want no tree.
//
// scan() reads one JSON text in a single pass without recursion, checks every rule of the
// reader, and reports what it finds to a sink: a class with these members, each returning false
// to refuse what it was given (the scan then ends with ErrorKind::rejected at that place):
//
//   static constexpr bool decode_strings;  // false: string values arrive as the raw text
//                                          // between their quotes, escapes undecoded
//   bool begin_container(bool is_object, std::size_t begin);
//   bool end_container(bool is_object, std::size_t end);   // end: just past the bracket
//   bool member_name(std::string_view name);               // always decoded
//   bool scalar(const Scalar& value, std::size_t begin, std::size_t end);
//
// Views handed to the sink are valid only during the call. The text must be well-formed UTF-8
// (utf8::find_invalid); scan checks everything else.
#pragma once

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "json.h"

namespace cuemark::json {

struct Scalar {
    Kind kind;  // never array or object
    bool boolean = false;
    std::uint64_t unsigned_integer = 0;
    std::int64_t signed_integer = 0;
    double floating = 0;
    std::string_view string;
};

namespace detail {

static_assert(std::endian::native == std::endian::little, "the string scan reads words in order");

inline bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }
inline bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

inline int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

inline void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// A mask whose lowest set bit marks the first of the eight bytes that is '"', '\\' or a control
// character; zero when there is none. Higher bits may be false alarms, the lowest never is.
inline std::uint64_t string_stop_mask(std::uint64_t word) {
    constexpr std::uint64_t ONES = 0x0101010101010101ULL;
    constexpr std::uint64_t HIGH = 0x8080808080808080ULL;
    auto below = [](std::uint64_t x, std::uint64_t n) { return (x - ONES * n) & ~x & HIGH; };
    return below(word ^ (ONES * '"'), 1) | below(word ^ (ONES * '\\'), 1) | below(word, 0x20);
}

template <class Sink>
class Scanner {
public:
    Scanner(std::string_view text, Sink& sink, int max_depth)
        : s_(text.data()), n_(text.size()), sink_(sink), max_depth_(max_depth) {}

    std::optional<ParseError> run() {
        if (n_ >= 3 && std::memcmp(s_, "\xEF\xBB\xBF", 3) == 0) {
            return ParseError{ErrorKind::byte_order_mark, 0};
        }
        std::array<bool, 256> is_object{};  // the open containers, outermost first
        int depth = 0;
        if (max_depth_ > static_cast<int>(is_object.size())) max_depth_ = is_object.size();

        for (;;) {
            // A value starts here.
            skip_space();
            if (pos_ == n_) return fail(ErrorKind::unexpected_end, pos_);
            const char c = s_[pos_];
            if (c == '[' || c == '{') {
                const bool object = c == '{';
                if (depth == max_depth_) return fail(ErrorKind::too_deep, pos_);
                if (!sink_.begin_container(object, pos_)) return fail(ErrorKind::rejected, pos_);
                is_object[depth++] = object;
                ++pos_;
                skip_space();
                if (pos_ < n_ && s_[pos_] == (object ? '}' : ']')) {
                    ++pos_;
                    --depth;
                    if (!sink_.end_container(object, pos_)) {
                        return fail(ErrorKind::rejected, pos_ - 1);
                    }
                } else {
                    if (object && !member_name()) return error_;
                    continue;
                }
            } else {
                const std::size_t begin = pos_;
                Scalar value{};
                if (!scalar(value)) return error_;
                if (!sink_.scalar(value, begin, pos_)) return fail(ErrorKind::rejected, begin);
            }

            // A value has ended: close containers until another value is due.
            for (;;) {
                skip_space();
                if (depth == 0) {
                    if (pos_ != n_) return fail(ErrorKind::trailing_characters, pos_);
                    return std::nullopt;
                }
                if (pos_ == n_) return fail(ErrorKind::unexpected_end, pos_);
                const bool object = is_object[depth - 1];
                const char close = object ? '}' : ']';
                if (s_[pos_] == ',') {
                    ++pos_;
                    skip_space();
                    if (pos_ < n_ && s_[pos_] == close) {
                        return fail(ErrorKind::trailing_comma, pos_);
                    }
                    if (object && !member_name()) return error_;
                    break;
                }
                if (s_[pos_] != close) {
                    return fail(object ? ErrorKind::expected_comma_or_end_of_object
                                       : ErrorKind::expected_comma_or_end_of_array,
                                pos_);
                }
                ++pos_;
                --depth;
                if (!sink_.end_container(object, pos_)) return fail(ErrorKind::rejected, pos_ - 1);
            }
        }
    }

private:
    std::optional<ParseError> fail(ErrorKind kind, std::size_t at) {
        error_ = ParseError{kind, at};
        return error_;
    }
    bool failed(ErrorKind kind, std::size_t at) {
        error_ = ParseError{kind, at};
        return false;
    }

    void skip_space() {
        while (pos_ < n_ && is_space(s_[pos_])) ++pos_;
    }

    // A member name, the colon and the space after it.
    bool member_name() {
        if (pos_ == n_) return failed(ErrorKind::unexpected_end, pos_);
        if (s_[pos_] != '"') return failed(ErrorKind::expected_member_name, pos_);
        std::string_view name;
        if (!string(name, true)) return false;
        if (!sink_.member_name(name)) return failed(ErrorKind::rejected, pos_);
        skip_space();
        if (pos_ == n_) return failed(ErrorKind::unexpected_end, pos_);
        if (s_[pos_] != ':') return failed(ErrorKind::expected_colon, pos_);
        ++pos_;
        return true;
    }

    bool scalar(Scalar& value) {
        switch (s_[pos_]) {
            case '"':
                value.kind = Kind::string;
                return string(value.string, Sink::decode_strings);
            case 't':
                value.kind = Kind::boolean;
                value.boolean = true;
                return literal("true");
            case 'f':
                value.kind = Kind::boolean;
                return literal("false");
            case 'n':
                value.kind = Kind::null;
                return literal("null");
            default:
                if (s_[pos_] == '-' || is_digit(s_[pos_])) return number(value);
                return failed(ErrorKind::expected_value, pos_);
        }
    }

    bool literal(std::string_view word) {
        for (std::size_t k = 0; k < word.size(); ++k) {
            if (pos_ + k == n_) return failed(ErrorKind::unexpected_end, pos_ + k);
            if (s_[pos_ + k] != word[k]) return failed(ErrorKind::invalid_literal, pos_);
        }
        pos_ += word.size();
        return true;
    }

    // Needs at least one digit at pos_, then takes all of them.
    bool digits() {
        if (pos_ == n_) return failed(ErrorKind::unexpected_end, pos_);
        if (!is_digit(s_[pos_])) return failed(ErrorKind::invalid_number, pos_);
        while (pos_ < n_ && is_digit(s_[pos_])) ++pos_;
        return true;
    }

    bool number(Scalar& value) {
        const std::size_t begin = pos_;
        const bool negative = s_[pos_] == '-';
        if (negative) ++pos_;
        if (pos_ == n_) return failed(ErrorKind::unexpected_end, pos_);
        std::uint64_t magnitude = 0;
        bool overflow = false;
        if (s_[pos_] == '0') {
            ++pos_;
            if (pos_ < n_ && is_digit(s_[pos_])) return failed(ErrorKind::invalid_number, begin);
        } else if (is_digit(s_[pos_])) {
            do {
                const unsigned d = static_cast<unsigned>(s_[pos_] - '0');
                if (magnitude > (UINT64_MAX - d) / 10) overflow = true;
                magnitude = magnitude * 10 + d;
                ++pos_;
            } while (pos_ < n_ && is_digit(s_[pos_]));
        } else {
            return failed(ErrorKind::invalid_number, begin);
        }
        bool integer = true;
        if (pos_ < n_ && s_[pos_] == '.') {
            integer = false;
            ++pos_;
            if (!digits()) return false;
        }
        if (pos_ < n_ && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
            integer = false;
            ++pos_;
            if (pos_ < n_ && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
            if (!digits()) return false;
        }

        if (integer && !overflow) {
            if (!negative) {
                value.kind = Kind::unsigned_integer;
                value.unsigned_integer = magnitude;
                return true;
            }
            if (magnitude != 0 && magnitude <= (std::uint64_t{1} << 63)) {
                value.kind = Kind::signed_integer;
                value.signed_integer = static_cast<std::int64_t>(0 - magnitude);
                return true;
            }
        }
        value.kind = Kind::floating;
        return to_double(begin, value.floating);
    }

    bool to_double(std::size_t begin, double& out) {
        const auto [end, ec] = std::from_chars(s_ + begin, s_ + pos_, out);
        if (ec == std::errc() && end == s_ + pos_) return true;
        // from_chars reports underflow and overflow alike; strtod tells them apart.
        const std::string copy(s_ + begin, pos_ - begin);
        out = std::strtod(copy.c_str(), nullptr);
        if (std::isinf(out)) return failed(ErrorKind::number_too_large, begin);
        return true;
    }

    // A string from its opening quote; `out` is the decoded text (or the raw text between the
    // quotes when `decode` is false), valid until the next string is read.
    bool string(std::string_view& out, bool decode) {
        const std::size_t start = ++pos_;
        std::size_t run = start;  // start of the bytes not yet copied to the decoded text
        bool decoded = false;
        for (;;) {
            while (pos_ + 8 <= n_) {
                std::uint64_t word;
                std::memcpy(&word, s_ + pos_, 8);
                if (const std::uint64_t stops = string_stop_mask(word); stops != 0) {
                    pos_ += static_cast<std::size_t>(std::countr_zero(stops)) / 8;
                    break;
                }
                pos_ += 8;
            }
            if (pos_ == n_) return failed(ErrorKind::unexpected_end, pos_);
            const unsigned char c = static_cast<unsigned char>(s_[pos_]);
            if (c == '"') {
                if (decoded) {
                    scratch_.append(s_ + run, pos_ - run);
                    out = scratch_;
                } else {
                    out = std::string_view(s_ + start, pos_ - start);
                }
                ++pos_;
                return true;
            }
            if (c < 0x20) return failed(ErrorKind::control_character_in_string, pos_);
            if (c != '\\') {
                ++pos_;
                continue;
            }
            if (decode) {
                if (!decoded) scratch_.clear();
                decoded = true;
                scratch_.append(s_ + run, pos_ - run);
            }
            if (!escape(decode)) return false;
            run = pos_;
        }
    }

    // One escape sequence from its backslash.
    bool escape(bool decode) {
        const std::size_t at = pos_++;
        if (pos_ == n_) return failed(ErrorKind::unexpected_end, pos_);
        char simple = 0;
        switch (s_[pos_]) {
            case '"': simple = '"'; break;
            case '\\': simple = '\\'; break;
            case '/': simple = '/'; break;
            case 'b': simple = '\b'; break;
            case 'f': simple = '\f'; break;
            case 'n': simple = '\n'; break;
            case 'r': simple = '\r'; break;
            case 't': simple = '\t'; break;
            case 'u': break;
            default: return failed(ErrorKind::invalid_escape, at);
        }
        ++pos_;
        if (simple != 0) {
            if (decode) scratch_.push_back(simple);
            return true;
        }
        char32_t unit;
        if (!hex4(at, unit)) return false;
        if (unit >= 0xDC00 && unit <= 0xDFFF) return failed(ErrorKind::unpaired_surrogate, at);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (n_ - pos_ < 2 || s_[pos_] != '\\' || s_[pos_ + 1] != 'u') {
                return failed(ErrorKind::unpaired_surrogate, at);
            }
            const std::size_t low_at = pos_;
            pos_ += 2;
            char32_t low;
            if (!hex4(low_at, low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return failed(ErrorKind::unpaired_surrogate, at);
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        if (decode) append_utf8(scratch_, unit);
        return true;
    }

    bool hex4(std::size_t escape_at, char32_t& unit) {
        unit = 0;
        for (int k = 0; k < 4; ++k) {
            if (pos_ == n_) return failed(ErrorKind::unexpected_end, pos_);
            const int h = hex_value(s_[pos_]);
            if (h < 0) return failed(ErrorKind::invalid_escape, escape_at);
            unit = unit * 16 + static_cast<char32_t>(h);
            ++pos_;
        }
        return true;
    }

    const char* s_;
    std::size_t n_;
    std::size_t pos_ = 0;
    Sink& sink_;
    int max_depth_;
    std::string scratch_;
    ParseError error_{};
};

}  // namespace detail

// Reads `text` once, reporting its values to `sink`. Returns the first fault, or nothing when the
// whole text is one acceptable JSON value followed only by whitespace.
template <class Sink>
std::optional<ParseError> scan(std::string_view text, Sink& sink, int max_depth = MAX_DEPTH) {
    return detail::Scanner<Sink>(text, sink, max_depth).run();
}

}  // namespace cuemark::json
