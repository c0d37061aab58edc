// The search that the JSON reader and writer share: the first byte of a run of string content
// that is not plain, that is '"', '\\' or a control character. Sixteen bytes at a time with SSE2,
// eight at a time otherwise.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cuemark::json {

static_assert(std::endian::native == std::endian::little, "the string scan reads words in order");

// A mask whose lowest set bit marks the first of the eight bytes that is '"', '\\' or a control
// character; zero when there is none. Higher bits may be false alarms, the lowest never is.
inline std::uint64_t string_stop_mask(std::uint64_t word) {
    constexpr std::uint64_t ONES = 0x0101010101010101ULL;
    constexpr std::uint64_t HIGH = 0x8080808080808080ULL;
    auto below = [](std::uint64_t x, std::uint64_t n) { return (x - ONES * n) & ~x & HIGH; };
    return below(word ^ (ONES * '"'), 1) | below(word ^ (ONES * '\\'), 1) | below(word, 0x20);
}

// The first byte from `p` on that is '"', '\\' or a control character, or `end`.
[[gnu::always_inline]] inline const char* find_string_stop(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i below_space = _mm_set1_epi8(0x1F);
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(bytes, below_space), below_space);
        const __m128i stops = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)), control);
        if (const int mask = _mm_movemask_epi8(stops); mask != 0) {
            return p + std::countr_zero(static_cast<unsigned>(mask));
        }
        p += 16;
    }
#endif
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        if (const std::uint64_t stops = string_stop_mask(word); stops != 0) {
            return p + std::countr_zero(stops) / 8;
        }
        p += 8;
    }
    while (p != end) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++p;
    }
    return p;
}

}  // namespace cuemark::json
