#include "http.h"

#include <array>

namespace cuemark::http {

namespace {

// The characters of a header name: letters, digits and ! # $ % & ' * + - . ^ _ ` | ~
constexpr std::array<bool, 256> TOKEN_BYTES = [] {
    std::array<bool, 256> table{};
    for (int c = '0'; c <= '9'; ++c) table[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) table[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) table[c] = true;
    for (char c : std::string_view("!#$%&'*+-.^_`|~")) table[static_cast<unsigned char>(c)] = true;
    return table;
}();

bool is_visible(unsigned char c) { return c >= 0x21 && c <= 0x7E; }
bool is_target_byte(unsigned char c) { return is_visible(c) && c != '<' && c != '>'; }
bool is_value_byte(unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7F); }
bool is_blank(unsigned char c) { return c == ' ' || c == '\t'; }

enum class Step { done, incomplete, invalid };

class Cursor {
public:
    explicit Cursor(std::string_view input)
        : p_(reinterpret_cast<const unsigned char*>(input.data())), end_(p_ + input.size()) {}

    bool at_end() const { return p_ == end_; }
    unsigned char peek() const { return *p_; }
    const unsigned char* here() const { return p_; }
    void advance() { ++p_; }

    template <class Belongs>
    void skip_while(Belongs belongs) {
        while (p_ != end_ && belongs(*p_)) ++p_;
    }

    // CR LF or a bare LF.
    Step line_end() {
        if (p_ == end_) return Step::incomplete;
        if (*p_ == '\r') {
            if (++p_ == end_) return Step::incomplete;
            if (*p_ != '\n') return Step::invalid;
        } else if (*p_ != '\n') {
            return Step::invalid;
        }
        ++p_;
        return Step::done;
    }

    // A non-empty run of bytes that belong, ended by `terminator`, which is consumed.
    template <class Belongs>
    Step run_until(Belongs belongs, unsigned char terminator, std::string_view& out) {
        const unsigned char* start = p_;
        skip_while(belongs);
        if (p_ == end_) return Step::incomplete;
        if (p_ == start || *p_ != terminator) return Step::invalid;
        out = view(start, p_);
        ++p_;
        return Step::done;
    }

    Step literal(std::string_view text) {
        for (char c : text) {
            if (p_ == end_) return Step::incomplete;
            if (*p_ != static_cast<unsigned char>(c)) return Step::invalid;
            ++p_;
        }
        return Step::done;
    }

    static std::string_view view(const unsigned char* from, const unsigned char* to) {
        return {reinterpret_cast<const char*>(from), static_cast<std::size_t>(to - from)};
    }

private:
    const unsigned char* p_;
    const unsigned char* end_;
};

HeadStatus status_of(Step step) {
    return step == Step::incomplete ? HeadStatus::incomplete : HeadStatus::invalid;
}

}  // namespace

HeadStatus parse_request_head(std::string_view input, ParsedRequest& request,
                              std::span<Header> slots) {
    Cursor in(input);
    while (!in.at_end() && (in.peek() == '\r' || in.peek() == '\n')) {
        if (Step step = in.line_end(); step != Step::done) return status_of(step);
    }

    std::string_view field;
    if (Step step = in.run_until(is_visible, ' ', field); step != Step::done) {
        return status_of(step);
    }
    request.method = field;
    if (Step step = in.run_until(is_target_byte, ' ', field); step != Step::done) {
        return status_of(step);
    }
    request.path = field;
    if (Step step = in.literal("HTTP/1."); step != Step::done) return status_of(step);
    if (in.at_end()) return HeadStatus::incomplete;
    if (in.peek() != '0' && in.peek() != '1') return HeadStatus::invalid;
    request.minor_version = in.peek() - '0';
    in.advance();
    if (Step step = in.line_end(); step != Step::done) return status_of(step);

    for (;;) {
        if (in.at_end()) return HeadStatus::incomplete;
        if (in.peek() == '\r' || in.peek() == '\n') {
            Step step = in.line_end();
            return step == Step::done ? HeadStatus::complete : status_of(step);
        }
        const std::size_t filled = request.headers.size();
        if (filled == slots.size()) return HeadStatus::invalid;
        std::string_view name;
        if (Step step = in.run_until([](unsigned char c) { return TOKEN_BYTES[c]; }, ':', name);
            step != Step::done) {
            return status_of(step);
        }
        in.skip_while(is_blank);
        const unsigned char* value_begin = in.here();
        in.skip_while(is_value_byte);
        if (in.at_end()) return HeadStatus::incomplete;
        const unsigned char* value_end = in.here();
        while (value_end != value_begin && is_blank(value_end[-1])) --value_end;
        if (Step step = in.line_end(); step != Step::done) return status_of(step);
        slots[filled] = Header{name, Cursor::view(value_begin, value_end)};
        request.headers = slots.first(filled + 1);
    }
}

}  // namespace cuemark::http
