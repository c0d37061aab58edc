#include "server/files.h"

#include <charconv>

#include "json.h"
#include "playlist/reader.h"
#include "system/diagnostics.h"
#include "utf8.h"

namespace cuemark {

PlaylistRead PlaylistReader::read(const char* name) {
    items_.clear();
    PlaylistRead result;
    if (int error = read_file(name, text_); error != 0) {
        result.error = error_text(error);
        return result;
    }
    const std::string_view text = text_.view();
    if (const std::size_t bad = utf8::find_invalid(text); bad != std::string_view::npos) {
        const json::TextPosition at = json::position_of(text, bad);
        result.error = "invalid UTF-8 at line " + std::to_string(at.line) + ", column " +
                       std::to_string(at.column);
        return result;
    }
    if (auto fault = parse_playlist(text, items_)) {
        result.outcome = PlaylistOutcome::malformed;
        result.error = std::string(name) + ": " + *fault;
        return result;
    }
    result.outcome = PlaylistOutcome::read;
    result.text = text;
    result.items = items_;
    return result;
}

PlaylistRead read_playlist(PlaylistReader& reader) { return reader.read(PLAYLIST_FILE); }

StoredIndex read_stored_index() {
    StoredIndex result;
    FileBytes bytes;
    if (int error = read_file(INDEX_FILE, bytes); error != 0) {
        result.fault = {"Couldn't read index.txt", std::string(error_text(error))};
        return result;
    }
    IndexParse parsed = parse_index_text(bytes.view());
    if (!parsed.index) {
        result.fault = {"Couldn't parse index data", std::move(parsed.error)};
        return result;
    }
    result.index = parsed.index;
    return result;
}

std::optional<FileFault> store_next_index(std::uint64_t index, std::uint64_t length) {
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, next_index(index, length)).ptr;
    if (int error = replace_file(INDEX_FILE, std::string_view(digits, end - digits)); error != 0) {
        return FileFault{"Couldn't write to index.txt", std::string(error_text(error))};
    }
    return std::nullopt;
}

}  // namespace cuemark
