// The length of a media file, read with FFmpeg's libavformat: the one module of cuemark-playlist
// that links it. A build without media support (CUEMARK_MEDIA off) has a stand-in that reads no
// media and says so. Only local files are opened, never a network protocol.
#pragma once

#include <cstdint>
#include <string>

namespace cuemark {

enum class ProbeOutcome { length, missing, unreadable };

struct MediaProbe {
    ProbeOutcome outcome = ProbeOutcome::unreadable;
    std::int64_t microseconds = 0;  // length: the duration the container gives
    std::string error;              // missing, unreadable: why ("No such file or directory")
};

// Whether this build reads media; the stand-in's probe_media finds every file unreadable.
bool media_support_built_in();

// The length of the file `path` (absolute, or relative to the working directory): missing when
// there is no such file, unreadable when it cannot be read or holds no media with a duration.
MediaProbe probe_media(const std::string& path);

}  // namespace cuemark
