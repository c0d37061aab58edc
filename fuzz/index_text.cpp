// The index-text reader against a plain reading of its grammar: well-formed UTF-8, Unicode
// White_Space trimmed from both ends, then one optional '+' and decimal digits whose value is at
// most 18446744073709551615. The reference decodes UTF-8 by itself, one code point at a time.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "check.h"
#include "reader.h"

namespace {

// The code points of well-formed UTF-8 text, or nothing for any ill-formed sequence: a stray or
// missing continuation byte, an overlong form, a surrogate or a value above U+10FFFF.
std::optional<std::u32string> decode_utf8(std::string_view bytes) {
    static constexpr char32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};  // by sequence length
    std::u32string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length;
        char32_t c;
        if (lead < 0x80) {
            length = 1;
            c = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            c = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            c = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            c = lead & 0x07;
        } else {
            return std::nullopt;
        }
        if (bytes.size() - i < length) return std::nullopt;
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            c = (c << 6) | (next & 0x3F);
        }
        if (c < SMALLEST[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            return std::nullopt;
        }
        out.push_back(c);
        i += length;
    }
    return out;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::optional<std::uint64_t> reference_index(std::string_view bytes) {
    const std::optional<std::u32string> decoded = decode_utf8(bytes);
    if (!decoded) return std::nullopt;
    std::u32string_view text = *decoded;
    while (!text.empty() && is_white_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_white_space(text.back())) text.remove_suffix(1);
    if (!text.empty() && text.front() == U'+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char32_t c : text) {
        if (c < U'0' || c > U'9') return std::nullopt;
    }
    // The value fits when, without leading zeros, it has fewer digits than the largest one or as
    // many and does not sort after it.
    while (text.size() > 1 && text.front() == U'0') text.remove_prefix(1);
    const std::u32string_view largest = U"18446744073709551615";
    if (text.size() > largest.size() || (text.size() == largest.size() && text > largest)) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char32_t c : text) value = value * 10 + (c - U'0');
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const cuemark::IndexParse parsed = cuemark::parse_index_text(bytes);
    const std::optional<std::uint64_t> index =
        parsed ? std::optional<std::uint64_t>(*parsed) : std::nullopt;
    FUZZ_CHECK(index == reference_index(bytes));
    FUZZ_CHECK(parsed || !parsed.error().empty());
    return 0;
}
