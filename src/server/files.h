// The server's two files in its working directory: reading the playlist, reading and storing the
// index.
//
// Both names are relative to the working directory. Every call reads its file anew, and reports
// failures as values: ending the process is its caller's decision.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "playlist/item.h"
#include "system/file.h"

namespace cuemark {

inline constexpr const char* PLAYLIST_FILE = "playlist.json";
inline constexpr const char* INDEX_FILE = "index.txt";

enum class PlaylistOutcome {
    read,           // `items` holds the playlist
    not_available,  // the file could not be read as UTF-8 text
    malformed,      // the text is not a JSON array of objects; `error` says what and where
};

// What one read of a playlist file found. `text` and `items` view into the PlaylistReader that
// made it and stay valid until that reader's next read.
struct PlaylistRead {
    PlaylistOutcome outcome = PlaylistOutcome::not_available;
    std::string_view text;                // read: the file's text
    std::span<const PlaylistItem> items;  // read: the items in file order, from 0; may be empty
    std::string error;  // malformed: "<file>: <what> at line L, column C"; not available: why
};

// Reads playlist files. It keeps its buffers from one read to the next, so that a large playlist
// does not cost fresh memory pages (each one a page fault) on every request; every read still
// reads and checks the whole file anew, and nothing of an earlier read shows in a later one.
// Writes nothing and never ends the process.
class PlaylistReader {
public:
    PlaylistRead read(const char* name);

private:
    FileBytes text_;
    std::vector<PlaylistItem> items_;
};

// PLAYLIST_FILE read with `reader`.
PlaylistRead read_playlist(PlaylistReader& reader);

// A fault of the server's own files, which its caller turns into the orderly stop: the fixed
// message ("Couldn't read index.txt") and the underlying error's description.
struct FileFault {
    std::string_view message;
    std::string detail;
};

// The index stored in INDEX_FILE, or the fault: "Couldn't read index.txt" when the file cannot be
// read, "Couldn't parse index data" when it holds no acceptable index.
struct StoredIndex {
    std::optional<std::uint64_t> index;
    FileFault fault;  // without an index
};
StoredIndex read_stored_index();

// Replaces INDEX_FILE with the decimal digits of next_index(index, length). The old file is
// replaced whole (a new file renamed over it), so a reader or a crash never finds it half-written.
// Nothing, or the fault "Couldn't write to index.txt".
std::optional<FileFault> store_next_index(std::uint64_t index, std::uint64_t length);

}  // namespace cuemark
