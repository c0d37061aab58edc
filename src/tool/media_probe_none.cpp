// The stand-in for media_probe.cpp in a build without FFmpeg's libavformat (CUEMARK_MEDIA off).
#include "tool/media_probe.h"

namespace cuemark {

bool media_support_built_in() { return false; }

MediaProbe probe_media(const std::string&) {
    return MediaProbe{ProbeOutcome::unreadable, 0,
                      "this cuemark-playlist is built without media support"};
}

}  // namespace cuemark
