// Generated playlists shaped like real ones: one item per line, a media path and a length in
// frames, about 50 bytes an item.
//
// The lengths are chosen so that a given time of day falls in the middle of the playlist: the
// first half of the items shares the time from midnight to then, the second half the rest of the
// day. "/init" at that time of day therefore walks half of the items.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace cuemark::bench {

inline constexpr std::int64_t FRAMES_PER_DAY = 86'400LL * 50;

// The frames of item `k` of `count` items that share `total` frames as evenly as integers allow.
inline std::int64_t share_of(std::int64_t total, std::size_t k, std::size_t count) {
    const auto n = static_cast<std::int64_t>(count);
    const auto i = static_cast<std::int64_t>(k);
    return (i + 1) * total / n - i * total / n;
}

// The text of a playlist of `items` items; `middle_ms` (0 to one day) is the time of day at which
// the item in the middle starts.
inline std::string playlist_text(std::size_t items, std::int64_t middle_ms) {
    const std::size_t first_half = items / 2;
    const std::int64_t middle_frames = middle_ms / 20;
    int digits = 6;
    for (std::size_t limit = 1'000'000; items > limit && digits < 18; limit *= 10) ++digits;

    std::string text;
    text.reserve(items * 52 + 4);
    text += "[\n";
    char line[128];
    for (std::size_t k = 0; k < items; ++k) {
        const std::int64_t frames = k < first_half ? share_of(middle_frames, k, first_half)
                                                   : share_of(FRAMES_PER_DAY - middle_frames,
                                                              k - first_half, items - first_half);
        const int n = std::snprintf(
            line, sizeof line, "{\"path\": \"media/clip-%0*zu.mp4\", \"frames\": %lld}%s\n", digits,
            k, static_cast<long long>(frames), k + 1 < items ? "," : "");
        text.append(line, static_cast<std::size_t>(n));
    }
    text += "]\n";
    return text;
}

}  // namespace cuemark::bench
