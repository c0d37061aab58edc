// The yardstick for the large playlists: how long one simdjson DOM parse of a file takes here.
//
//   cuemark-simdjson-parse FILE [REPEATS]
//
// Loads the file once, then parses it REPEATS times (default 200) with one reused parser, as
// simdjson is meant to be used, after one parse that sizes the parser. Prints bytes, median_us,
// min_us and the median's MB/s as key=value pairs.
#include <simdjson.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

long long now_ns() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s FILE [REPEATS]\n", argv[0]);
        return 2;
    }
    const int repeats = argc == 3 ? std::atoi(argv[2]) : 200;
    simdjson::padded_string text;
    if (auto error = simdjson::padded_string::load(argv[1]).get(text); error) {
        std::fprintf(stderr, "%s: %s\n", argv[1], simdjson::error_message(error));
        return 1;
    }
    simdjson::dom::parser parser;
    std::vector<long long> times;
    for (int k = 0; k <= std::max(repeats, 1); ++k) {
        const long long begin = now_ns();
        simdjson::dom::element root;
        const auto error = parser.parse(text).get(root);
        const long long end = now_ns();
        if (error) {
            std::fprintf(stderr, "%s: %s\n", argv[1], simdjson::error_message(error));
            return 1;
        }
        if (k > 0) times.push_back(end - begin);
    }
    std::sort(times.begin(), times.end());
    const double median_us = static_cast<double>(times[times.size() / 2]) / 1000.0;
    std::printf("bytes=%zu implementation=%s median_us=%.1f min_us=%.1f mb_per_s=%.0f\n",
                text.size(), simdjson::get_active_implementation()->name().c_str(), median_us,
                static_cast<double>(times.front()) / 1000.0,
                static_cast<double>(text.size()) / median_us);
    return 0;
}
