#include "utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace cuemark::utf8 {
namespace {

constexpr std::size_t NONE = std::string_view::npos;

TEST(Utf8, FindInvalidNamesTheFirstBadSequence) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t invalid;
    };
    const Case cases[] = {
        {"empty", "", NONE},
        {"ASCII", "media/clip-000123.mp4", NONE},
        {"two bytes", "vid\xC3\xA9o", NONE},
        {"three bytes", "\xE2\x82\xAC", NONE},
        {"four bytes, lowest", "\xF0\x90\x80\x80", NONE},
        {"four bytes, highest (U+10FFFF)", "\xF4\x8F\xBF\xBF", NONE},
        {"last before the surrogates (U+D7FF)", "\xED\x9F\xBF", NONE},
        {"first after the surrogates (U+E000)", "\xEE\x80\x80", NONE},
        {"NUL is ASCII", std::string("a\0b", 3), NONE},
        {"overlong two bytes (C0)", "a\xC0\x80", 1},
        {"overlong two bytes (C1)", "\xC1\xBF", 0},
        {"overlong three bytes", "\xE0\x9F\xBF", 0},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", 0},
        {"high surrogate", "ab\xED\xA0\x80", 2},
        {"low surrogate", "\xED\xBF\xBF", 0},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 0},
        {"lead byte F5", "\xF5\x80\x80\x80", 0},
        {"byte FF", "x\xFF", 1},
        {"lone continuation byte", "\x80", 0},
        {"cut short at the end", "abc\xE2\x82", 3},
        {"four bytes cut short", "\xF0\x90\x80", 0},
        {"ASCII where a continuation is due", "\xE2\x82\x41", 0},
        {"second sequence bad", "\xC3\xA9\xC3\x28", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(find_invalid(c.text), c.invalid);
    }
}

// The ASCII runs are passed over 64, 32 and 8 bytes at a time: a bad byte anywhere in a long text,
// and a good sequence across any block boundary, must be found or passed as in a short one.
TEST(Utf8, FindInvalidAtEveryOffsetOfALongText) {
    for (std::size_t at = 0; at < 200; ++at) {
        SCOPED_TRACE(at);
        std::string bad(200, 'a');
        bad[at] = '\xFF';
        EXPECT_EQ(find_invalid(bad), at);

        std::string good(200, 'a');
        if (at + 3 <= good.size()) {
            good.replace(at, 3, "\xE2\x82\xAC");
            EXPECT_EQ(find_invalid(good), NONE);
            good.resize(at + 2);  // the same sequence cut off by the end of the text
            EXPECT_EQ(find_invalid(good), at);
        }
    }
}

TEST(Utf8, DecodeReadsOneCodePointAndMovesPastIt) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5\xF4\x8F\xBF\xBF";
    const char32_t expected[] = {U'a', U'\u00E9', U'\u20AC', U'\U0001F3B5', U'\U0010FFFF'};
    const std::size_t ends[] = {1, 3, 6, 10, 14};
    std::size_t pos = 0;
    for (std::size_t k = 0; k < std::size(expected); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(decode(text, pos), expected[k]);
        EXPECT_EQ(pos, ends[k]);
    }
}

TEST(Utf8, WhiteSpaceIsTheUnicodeProperty) {
    for (const char32_t c :
         {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00A0', U'\u1680', U'\u2000',
          U'\u200A', U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'}) {
        EXPECT_TRUE(is_white_space(c)) << static_cast<unsigned>(c);
    }
    // Neighbours of the ranges, and characters that look blank but do not have the property.
    for (const char32_t c : {U'\b', U'\x0E', U'\x1F', U'!', U'\u0084', U'\u0086', U'\u1FFF',
                             U'\u200B', U'\u180E', U'\u2060', U'\uFEFF', U'\u3001', U'\0'}) {
        EXPECT_FALSE(is_white_space(c)) << static_cast<unsigned>(c);
    }
}

TEST(Utf8, TrimTakesWhiteSpaceOffBothEndsOnly) {
    struct Case {
        const char* name;
        std::string_view text;
        std::string_view trimmed;
    };
    const Case cases[] = {
        {"empty", "", ""},
        {"nothing to trim", "[]", "[]"},
        {"ASCII blanks", " \t\r\n[1]\n ", "[1]"},
        {"all blank", " \xE3\x80\x80\xC2\xA0 ", ""},
        {"wide blanks", "\xE3\x80\x80[]\xC2\xA0\xC2\x85", "[]"},
        {"inner blanks stay", " a \xE3\x80\x80 b ", "a \xE3\x80\x80 b"},
        {"zero-width space is kept", "\xE2\x80\x8B[]", "\xE2\x80\x8B[]"},
        {"a character ending in the byte of a blank", " \xC3\xA0", "\xC3\xA0"},
        {"a wide character last", "\xE2\x80\x80\xE2\x82\xAC", "\xE2\x82\xAC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trim_white_space(c.text), c.trimmed);
    }
}

}  // namespace
}  // namespace cuemark::utf8
