#include "sequence_generator.h"

#include <iterator>
#include <utility>
#include <vector>

namespace cuemark::testing {

std::string Writer::string_value(std::size_t length) {
    static const char* const pieces[] = {
        "a",       "b",        "media/",           "\\\"", "\\\\", "\\n", "\\u001b",
        "\\u00e9", "\xC3\xA9", "\xF0\x9F\x8E\xAC", "-",    "9"};
    std::string text = "\"";
    const bool plain = chance(50);
    while (text.size() < length + 1) text += plain ? "x" : pieces[below(std::size(pieces))];
    return text + "\"";
}

std::string Writer::path_value() {
    switch (below(12)) {
        case 0: return std::to_string(below(100000));
        case 1: return "-" + std::to_string(1 + below(1000));
        case 2: return chance(50) ? "1.5e300" : "-0.0";
        case 3: return "null";
        case 4: return R"({"url": "rtmp://x/live", "muted": true, "a": [1, 2.5, {}]})";
        case 5: return "[\"a\", 1, null]";
        case 6: return string_value(200 + below(3000));  // a large file
        default: return string_value(below(40));
    }
}

std::string Writer::frames_value() {
    switch (below(16)) {
        case 0: return "-" + std::to_string(1 + below(1'000'000));
        case 1: return chance(50) ? "250.0" : "1e3";
        case 2: return "\"1500\"";
        case 3: return "null";
        case 4: return chance(50) ? "true" : "18446744073709551615";
        case 5:
        case 6: return std::to_string(below(3000));
        default: return std::to_string(200'000 + below(1'200'000));
    }
}

std::string Writer::playlist() {
    static const char* const spaces[] = {"", " ", "\n", "\r\n\t "};
    const std::size_t count = chance(4) ? 0 : 1 + below(9);
    std::string text = spaces[below(4)];
    text += "[";
    for (std::size_t k = 0; k < count; ++k) {
        if (k > 0) text += ",";
        text += spaces[below(4)];
        std::vector<std::string> members;
        if (chance(10)) members.push_back("\"path\": " + path_value());  // overridden
        if (!chance(4)) members.push_back("\"frames\": " + frames_value());
        if (!chance(8)) members.push_back("\"path\": " + path_value());
        if (chance(20)) members.push_back("\"title\": " + string_value(below(60)));
        if (chance(10)) members.push_back("\"Path\": \"not the path\"");
        if (members.size() > 1 && chance(30)) std::swap(members.front(), members.back());
        text += "{";
        for (std::size_t m = 0; m < members.size(); ++m) {
            text += (m > 0 ? ", " : "") + members[m];
        }
        text += "}";
    }
    return text + "]" + spaces[below(4)];
}

std::string Writer::not_utf8() {
    static const char* const bad[] = {"\xE9", "\x80", "\xC0\xAF", "\xED\xA0\x80", "\xFF"};
    std::string text = playlist();
    const std::size_t quote = text.find('"');
    const std::size_t at =
        quote == std::string::npos || chance(20) ? below(text.size() + 1) : quote + 1;
    return text.insert(at, bad[below(std::size(bad))]);
}

std::string Writer::malformed() {
    std::string text = playlist();
    switch (below(6)) {
        case 0: return text.substr(0, below(text.size()));  // cut short (or empty)
        case 1: return "[{\"path\": \"a\"},]";
        case 2: return "{\"path\": \"a\", \"frames\": 1}";
        case 3: return "[{\"frames\": 1}, 2]";
        case 4: return "\xEF\xBB\xBF" + text;
        default: return text + " x";
    }
}

std::string Writer::index_text(std::size_t length, bool valid) {
    if (!valid) {
        static const char* const bad[] = {"",
                                          " \n",
                                          "+",
                                          "-1",
                                          "3.0",
                                          "1 2",
                                          "++1",
                                          "18446744073709551616",
                                          "\xEF\xBB\xBF"
                                          "1",
                                          "1\xFF",
                                          "abc"};
        return bad[below(std::size(bad))];
    }
    const std::uint64_t value = chance(85)   ? below(length)
                                : chance(50) ? length + below(3)
                                             : UINT64_MAX;
    const std::string digits = std::to_string(value);
    switch (below(7)) {
        case 0: return digits + "\n";
        case 1: return " +" + digits + "\n";
        case 2: return "000" + digits;
        case 3: return "\t" + digits + " \r\n";
        case 4: return "\xC2\xA0" + digits + "\xE2\x80\x83";  // no-break space, em space
        default: return digits;
    }
}

}  // namespace cuemark::testing
