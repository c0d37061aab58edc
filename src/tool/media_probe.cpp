#include "tool/media_probe.h"

#include <sys/stat.h>

#include <cerrno>
#include <limits>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include "system/diagnostics.h"

namespace cuemark {

namespace {

// AV_NOPTS_VALUE, the duration of a container that does not know its own.
constexpr std::int64_t NO_DURATION = std::numeric_limits<std::int64_t>::min();

MediaProbe failure(ProbeOutcome outcome, std::string error) {
    return MediaProbe{outcome, 0, std::move(error)};
}

std::string av_error_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(code, text, sizeof text) < 0) return "error " + std::to_string(code);
    return text;
}

}  // namespace

bool media_support_built_in() { return true; }

MediaProbe probe_media(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        const int error = errno;
        return failure(
            error == ENOENT || error == ENOTDIR ? ProbeOutcome::missing : ProbeOutcome::unreadable,
            std::string(error_text(error)));
    }
    if (S_ISDIR(status.st_mode)) {
        return failure(ProbeOutcome::unreadable, std::string(error_text(EISDIR)));
    }
    // libavformat's own messages would interleave with the report; its errors come back as codes.
    av_log_set_level(AV_LOG_QUIET);
    AVDictionary* options = nullptr;
    // The file protocol alone: a playlist or a demuxer that names a URL opens nothing remote.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* context = nullptr;
    // "file:" keeps a name with a colon in it ("a:b.mp4") from being read as a protocol.
    const std::string url = "file:" + path;
    int result = avformat_open_input(&context, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (result < 0) return failure(ProbeOutcome::unreadable, av_error_text(result));
    result = avformat_find_stream_info(context, nullptr);
    const std::int64_t duration = context->duration;
    avformat_close_input(&context);
    if (result < 0) return failure(ProbeOutcome::unreadable, av_error_text(result));
    if (duration == NO_DURATION || duration < 0) {
        return failure(ProbeOutcome::unreadable, "the file gives no duration");
    }
    return MediaProbe{ProbeOutcome::length, duration, ""};
}

}  // namespace cuemark
