#include "media_module.h"

#include <cstdio>
#include <limits>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace {

// AV_NOPTS_VALUE, the duration of a container that does not know its own.
constexpr std::int64_t NO_DURATION = std::numeric_limits<std::int64_t>::min();

int unreadable(const char* why, char* error, std::size_t error_size) {
    std::snprintf(error, error_size, "%s", why);
    return 1;
}

int av_failure(int code, char* error, std::size_t error_size) {
    if (av_strerror(code, error, error_size) < 0) {
        std::snprintf(error, error_size, "error %d", code);
    }
    return 1;
}

}  // namespace

extern "C" int cuemark_media_length(const char* path, std::int64_t* microseconds, char* error,
                                    std::size_t error_size) {
    // libavformat's own messages would interleave with the report; its errors come back as codes.
    av_log_set_level(AV_LOG_QUIET);
    AVDictionary* options = nullptr;
    // The file protocol alone: a playlist or a demuxer that names a URL opens nothing remote.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* context = nullptr;
    // "file:" keeps a name with a colon in it ("a:b.mp4") from being read as a protocol.
    const std::string url = std::string("file:") + path;
    int result = avformat_open_input(&context, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (result < 0) return av_failure(result, error, error_size);
    result = avformat_find_stream_info(context, nullptr);
    const std::int64_t duration = context->duration;
    avformat_close_input(&context);
    if (result < 0) return av_failure(result, error, error_size);
    if (duration == NO_DURATION || duration < 0) {
        return unreadable("the file gives no duration", error, error_size);
    }
    *microseconds = duration;
    return 0;
}
