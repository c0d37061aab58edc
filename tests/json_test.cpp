#include "json.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <set>
#include <sstream>

namespace cuemark::json {
namespace {

TEST(JsonWrite, ExactTextOfEveryKind) {
    struct Case {
        const char* name;
        Value value;
        const char* text;
    };
    const Case cases[] = {
        {"null", Value(), "null"},
        {"true", Value(true), "true"},
        {"false", Value(false), "false"},
        {"zero", Value(std::uint64_t{0}), "0"},
        {"largest unsigned", Value(std::numeric_limits<std::uint64_t>::max()),
         "18446744073709551615"},
        {"negative", Value(std::int64_t{-3}), "-3"},
        {"most negative", Value(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {"double zero", Value(0.0), "0.0"},
        {"negative zero", Value(-0.0), "-0.0"},
        {"whole double", Value(250.0), "250.0"},
        {"1.5", Value(1.5), "1.5"},
        {"0.5", Value(0.5), "0.5"},
        {"ten to the 15th", Value(1e15), "1000000000000000.0"},
        {"ten to the 16th", Value(1e16), "1e16"},
        {"1.5e16", Value(1.5e16), "1.5e16"},
        {"ten to the 22nd", Value(1e22), "1e22"},
        {"0.00001", Value(0.00001), "0.00001"},
        {"0.000001", Value(0.000001), "1e-6"},
        {"1.5e-7", Value(1.5e-7), "1.5e-7"},
        {"smallest positive", Value(5e-324), "5e-324"},
        {"largest", Value(1.7976931348623157e308), "1.7976931348623157e308"},
        {"negative fraction", Value(-12.25), "-12.25"},
        {"single 0.1 widened", Value(static_cast<double>(0.1f)), "0.10000000149011612"},
        {"single 12.34 widened", Value(static_cast<double>(12.34f)), "12.34000015258789"},
        {"17 digits before the point", Value(12345678901234567.0), "1.2345678901234568e16"},
        {"NaN", Value(std::nan("")), "null"},
        {"infinity", Value(std::numeric_limits<double>::infinity()), "null"},
        {"escapes",
         Value("a\"b\\c\td\x1b"
               "e/f\xC3\xA9"),
         "\"a\\\"b\\\\c\\td\\u001be/f\xC3\xA9\""},
        {"control characters", Value(std::string("\b\f\n\r\x00\x1f\x7f", 7)),
         "\"\\b\\f\\n\\r\\u0000\\u001f\x7f\""},
        {"empty array", Value(Array{}), "[]"},
        {"empty object", Value(Object{}), "{}"},
        {"nested, keys sorted",
         Value(Object{{"b", Value(std::uint64_t{1})},
                      {"a", Value(Array{Value(std::uint64_t{1}), Value("x"), Value(Object{})})},
                      {"B", Value()},
                      {"ab", Value(true)},
                      {"\xC3\xA9", Value(false)}}),
         "{\"B\":null,\"a\":[1,\"x\",{}],\"ab\":true,\"b\":1,\"\xC3\xA9\":false}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(to_text(c.value), c.text);
    }
}

TEST(JsonWrite, DoublesReadBackBitIdentical) {
    std::mt19937_64 random(7);
    std::string text;
    for (int k = 0; k < 20000; ++k) {
        const double value = std::bit_cast<double>(random());
        if (!std::isfinite(value)) continue;
        text.clear();
        write_double(value, text);
        const ReadResult back = read(text);
        ASSERT_TRUE(back.has_value()) << text;
        ASSERT_EQ(kind_of(back.value()), Kind::floating) << text;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(std::get<double>(back.value().data)),
                  std::bit_cast<std::uint64_t>(value))
            << text;
    }
}

TEST(JsonRead, NumberKinds) {
    struct Case {
        const char* text;
        Kind kind;
        const char* written;  // the value written again
    };
    const Case cases[] = {
        {"500", Kind::unsigned_integer, "500"},
        {"0", Kind::unsigned_integer, "0"},
        {"18446744073709551615", Kind::unsigned_integer, "18446744073709551615"},
        {"18446744073709551616", Kind::floating, "1.8446744073709552e19"},
        {"-5", Kind::signed_integer, "-5"},
        {"-9223372036854775808", Kind::signed_integer, "-9223372036854775808"},
        {"-9223372036854775809", Kind::floating, "-9.223372036854776e18"},
        {"-0", Kind::floating, "-0.0"},
        {"1.5", Kind::floating, "1.5"},
        {"1e2", Kind::floating, "100.0"},
        {"100.0", Kind::floating, "100.0"},
        {"1E+2", Kind::floating, "100.0"},
        {"-0.0e-0", Kind::floating, "-0.0"},
        {"1e-400", Kind::floating, "0.0"},
        {"-1e-400", Kind::floating, "-0.0"},
        {"1.7976931348623157e308", Kind::floating, "1.7976931348623157e308"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ReadResult result = read(c.text);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(kind_of(result.value()), c.kind);
        EXPECT_EQ(to_text(result.value()), c.written);
    }
}

TEST(JsonRead, Strings) {
    struct Case {
        const char* text;
        std::string decoded;
    };
    const Case cases[] = {
        {R"("plain")", "plain"},
        {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
        {R"("\u00e9\u00E9")", "\xC3\xA9\xC3\xA9"},
        {R"("\u0000")", std::string("\0", 1)},
        {R"("\ud834\udd1e")", "\xF0\x9D\x84\x9E"},
        {"\"raw \xC3\xA9 \xF0\x9D\x84\x9E\"", "raw \xC3\xA9 \xF0\x9D\x84\x9E"},
        {R"("a long string that is read eight bytes at a time, then \"escaped\" at the end")",
         "a long string that is read eight bytes at a time, then \"escaped\" at the end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ReadResult result = read(c.text);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(std::get<std::string>(result.value().data), c.decoded);
    }
}

TEST(JsonRead, DuplicateKeysKeepTheLastValue) {
    const ReadResult result = read(R"({"a": 1, "b": {"x": 1, "x": 2}, "a": [3]})");
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(to_text(result.value()), R"({"a":[3],"b":{"x":2}})");
}

TEST(JsonRead, Faults) {
    struct Case {
        std::string text;
        ErrorKind kind;
        std::size_t offset;
    };
    const Case cases[] = {
        {"", ErrorKind::unexpected_end, 0},
        {"   ", ErrorKind::unexpected_end, 3},
        {"\xEF\xBB\xBF[]", ErrorKind::byte_order_mark, 0},
        {"[1,]", ErrorKind::trailing_comma, 3},
        {"{\"a\":1,}", ErrorKind::trailing_comma, 7},
        {"[] x", ErrorKind::trailing_characters, 3},
        {"[][]", ErrorKind::trailing_characters, 2},
        {"[1 2]", ErrorKind::expected_comma_or_end_of_array, 3},
        {"{\"a\":1 \"b\":2}", ErrorKind::expected_comma_or_end_of_object, 7},
        {"{\"a\" 1}", ErrorKind::expected_colon, 5},
        {"{a:1}", ErrorKind::expected_member_name, 1},
        {"{,}", ErrorKind::expected_member_name, 1},
        {"[,1]", ErrorKind::expected_value, 1},
        {"\x0c[]", ErrorKind::expected_value, 0},
        {"\xC2\xA0[]", ErrorKind::expected_value, 0},
        {"[tru]", ErrorKind::invalid_literal, 1},
        {"[nul", ErrorKind::unexpected_end, 4},
        {"[True]", ErrorKind::expected_value, 1},
        {"[+1]", ErrorKind::expected_value, 1},
        {"[01]", ErrorKind::invalid_number, 1},
        {"[-01]", ErrorKind::invalid_number, 1},
        {"[1.]", ErrorKind::invalid_number, 3},
        {"[.5]", ErrorKind::expected_value, 1},
        {"[1e]", ErrorKind::invalid_number, 3},
        {"[1e+]", ErrorKind::invalid_number, 4},
        {"[-]", ErrorKind::invalid_number, 1},
        {"[0x10]", ErrorKind::expected_comma_or_end_of_array, 2},
        {"[1e400]", ErrorKind::number_too_large, 1},
        {"[-1e400]", ErrorKind::number_too_large, 1},
        {"[\"a\tb\"]", ErrorKind::control_character_in_string, 3},
        {std::string("[\"a\0b\"]", 7), ErrorKind::control_character_in_string, 3},
        {"[\"\\x\"]", ErrorKind::invalid_escape, 2},
        {"[\"\\u12G4\"]", ErrorKind::invalid_escape, 2},
        {"[\"\\ud800\"]", ErrorKind::unpaired_surrogate, 2},
        {"[\"\\ud800\\n\"]", ErrorKind::unpaired_surrogate, 2},
        {"[\"\\ud800\\u0041\"]", ErrorKind::unpaired_surrogate, 2},
        {"[\"\\udc00\"]", ErrorKind::unpaired_surrogate, 2},
        {"[\"abc", ErrorKind::unexpected_end, 5},
        {"[\"\xFF\"]", ErrorKind::invalid_utf8, 2},
        {"[1,", ErrorKind::unexpected_end, 3},
        {"{\"a\":", ErrorKind::unexpected_end, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ReadResult result = read(c.text);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, c.kind) << error_name(result.error().kind);
        EXPECT_EQ(result.error().offset, c.offset);
    }
}

TEST(JsonRead, NestingLimit) {
    auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    EXPECT_TRUE(read(nested(127)).has_value());
    const ReadResult too_deep = read(nested(128));
    ASSERT_FALSE(too_deep.has_value());
    EXPECT_EQ(too_deep.error().kind, ErrorKind::too_deep);
    EXPECT_EQ(too_deep.error().offset, 127u);
    // A deep text costs no recursion: a million levels are refused like 128.
    EXPECT_EQ(read(std::string(1'000'000, '[')).error().kind, ErrorKind::too_deep);
    std::string objects;
    for (int k = 0; k < 127; ++k) objects += "{\"a\":";
    objects += "1" + std::string(127, '}');
    EXPECT_TRUE(read(objects).has_value());
}

TEST(JsonRead, DescriptionsNameTheFaultAndItsPlace) {
    struct Case {
        const char* text;
        const char* description;
    };
    const Case cases[] = {
        {"[\n  {\"a\": 1},\n  {\"a\" 2}\n]",
         "expected ':' after the member name, found '2' at line 3, column 8"},
        {"[1,\n]", "trailing comma before the closing bracket at line 2, column 1"},
        {"[\"\xC3\xA9\xC3\xA9\", x]", "expected a value, found 'x' at line 1, column 8"},
        {"[\xC3\xA9]", "expected a value, found U+00E9 at line 1, column 2"},
        {"[1", "unexpected end of text at line 1, column 3"},
    };
    for (const Case& c : cases) {
        const ReadResult result = read(c.text);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(describe(result.error(), c.text), c.description);
    }
}

// The public JSONTestSuite corpus: y_ files must be accepted and n_ files refused; the i_ files
// have the answers of this reader's rules (number range, surrogates, UTF-8, byte-order mark,
// nesting depth).
TEST(JsonRead, ParsingCorpus) {
    const std::filesystem::path corpus = CUEMARK_JSON_CORPUS;
    ASSERT_TRUE(std::filesystem::is_directory(corpus)) << "the corpus is missing: " << corpus;
    const std::set<std::string> accepted_i = {
        "i_number_double_huge_neg_exp.json", "i_number_real_underflow.json",
        "i_number_too_big_neg_int.json", "i_number_too_big_pos_int.json",
        "i_number_very_big_negative_int.json"};
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        const std::string name = entry.path().filename().string();
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        const bool expected = name[0] == 'y' || accepted_i.count(name) != 0;
        const ReadResult result = read(content.str());
        EXPECT_EQ(result.has_value(), expected) << name;
        if (result.has_value()) {
            // What is read writes out as text that reads back the same.
            const ReadResult again = read(to_text(result.value()));
            ASSERT_TRUE(again.has_value()) << name;
            EXPECT_TRUE(same_value(again.value(), result.value())) << name;
        }
        ++files;
    }
    EXPECT_GT(files, 300);
}

}  // namespace
}  // namespace cuemark::json
