// Writes a generated playlist (see playlist_text.h) to a file.
//
//   cuemark-make-playlist ITEMS FILE [MIDDLE_MS]
//
// MIDDLE_MS is the time of day, in milliseconds since local midnight, at which the middle item
// starts; by default the local time now.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "playlist_text.h"

namespace {

std::int64_t local_time_of_day_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    return ((local.tm_hour * 60LL + local.tm_min) * 60 + local.tm_sec) * 1000 +
           now.tv_nsec / 1'000'000;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s ITEMS FILE [MIDDLE_MS]\n", argv[0]);
        return 2;
    }
    const std::size_t items = std::strtoull(argv[1], nullptr, 10);
    const std::int64_t middle_ms =
        argc == 4 ? std::strtoll(argv[3], nullptr, 10) : local_time_of_day_ms();
    if (middle_ms < 0 || middle_ms > 86'400'000) {
        std::fprintf(stderr, "%s: MIDDLE_MS must lie within one day\n", argv[0]);
        return 2;
    }
    const std::string text = cuemark::bench::playlist_text(items, middle_ms);
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr || std::fwrite(text.data(), 1, text.size(), out) != text.size() ||
        std::fclose(out) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
