// What cuemark-playlist's media module offers: one C function, which the tool finds by name once
// it has loaded the module (media_probe.cpp). The module is the one part of cuemark-playlist that
// links FFmpeg's libavformat; it is loaded only by the media command, so that no other command
// starts FFmpeg's libraries (some of which write to standard error when they load).
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// The length of the media file `path` (absolute, or relative to the working directory), which
// exists and is no directory: 0 with the container's duration in `microseconds`, or 1 when it
// cannot be read or gives no duration, with why in `error` (`error_size` bytes, NUL-terminated).
int cuemark_media_length(const char* path, std::int64_t* microseconds, char* error,
                         std::size_t error_size);
}

// The module's file name, and the name of the function above in it.
inline constexpr const char* MEDIA_MODULE_FILE = "cuemark-playlist-media.so";
inline constexpr const char* MEDIA_LENGTH_FUNCTION = "cuemark_media_length";
