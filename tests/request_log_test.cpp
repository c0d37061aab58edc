#include "request_log.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace cuemark {
namespace {

// The line written into a buffer of exactly log_line_capacity bytes, with guard bytes after it
// that must stay untouched.
std::string line_of(std::string_view path) {
    const std::size_t capacity = log_line_capacity(path.size());
    std::vector<char> buffer(capacity + 8, '#');
    const std::string_view line = write_log_line(path, buffer.data());
    EXPECT_EQ(line.data(), buffer.data());
    EXPECT_LE(line.size(), capacity);
    EXPECT_EQ(std::string_view(buffer.data() + capacity, 8), "########");
    return std::string(line);
}

TEST(RequestLog, LineIsThePathQuotedWithItsQuotesAndBackslashesEscaped) {
    struct Case {
        const char* name;
        std::string_view path;
        std::string_view line;
    };
    const Case cases[] = {
        {"no path", "", "\"\"\n"},
        {"a route", "/step", "\"/step\"\n"},
        {"query kept", "/init?x=1&y=%22", "\"/init?x=1&y=%22\"\n"},
        {"quotes", "/a\"b\"", "\"/a\\\"b\\\"\"\n"},
        {"backslashes", "\\\\x", "\"\\\\\\\\x\"\n"},
        {"other bytes as they are", std::string_view("/\t\x01\x7F\xC3\xA9\0", 7),
         std::string_view("\"/\t\x01\x7F\xC3\xA9\0\"\n", 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(line_of(c.path), c.line);
    }
}

// A path of nothing but quotes and backslashes doubles: the capacity is exactly enough.
TEST(RequestLog, CapacityHoldsTheLongestLine) {
    for (const std::size_t size : {0u, 1u, 2u, 1024u}) {
        SCOPED_TRACE(size);
        std::string path(size, '"');
        for (std::size_t k = 0; k < size; k += 2) path[k] = '\\';
        EXPECT_EQ(line_of(path).size(), log_line_capacity(size));
    }
}

}  // namespace
}  // namespace cuemark
