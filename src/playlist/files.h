// The playlist file and the index file: reading the playlist, reading and storing the index.
//
// Both names are relative to the working directory. Every call reads its file anew; nothing is
// kept between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "playlist/item.h"

namespace cuemark {

inline constexpr const char* PLAYLIST_FILE = "playlist.json";
inline constexpr const char* INDEX_FILE = "index.txt";

enum class PlaylistOutcome {
    read,           // `playlist` holds the items
    not_available,  // the file could not be read as UTF-8 text
    malformed,      // the text is not a JSON array of objects; `error` says what and where
};

struct PlaylistRead {
    PlaylistOutcome outcome = PlaylistOutcome::not_available;
    Playlist playlist;
    std::string error;  // malformed: "<file>: <what> at line L, column C"; not available: OS text
};

// Checks `text`, which must be well-formed UTF-8 (utf8::find_invalid), as a playlist and lists
// its items, which view into `text`. Returns the first fault ("<what> at line L, column C"), or
// nothing.
std::optional<std::string> parse_playlist(std::string_view text, std::vector<PlaylistItem>& items);

// Reads and checks the playlist file `name`; writes nothing. The read reuses the buffers of
// `storage` (a playlist done with) where they are large enough.
PlaylistRead load_playlist(const char* name, Playlist storage = {});

// Reads PLAYLIST_FILE into the storage that release_playlist gave back. When the file is not
// available, first writes the line "PLAYLIST FILE NOT FOUND: playlist.json" to standard output.
PlaylistRead read_playlist();

// Ends the use of a playlist from read_playlist. Its items are gone; its buffers are kept for the
// next read_playlist, so that a large playlist does not cost fresh memory pages (each one a page
// fault) on every request. The file is still read and checked anew each time.
void release_playlist(Playlist&& playlist);

// The index in the index file's bytes: Unicode white space around it is ignored, then one
// optional '+' and decimal digits up to 18446744073709551615. Otherwise the reason it is not one.
struct IndexParse {
    std::optional<std::uint64_t> index;
    std::string error;
};
IndexParse parse_index_text(std::string_view bytes);

// The index stored in INDEX_FILE. Stops the process with "Couldn't read index.txt" when the file
// cannot be read, or with "Couldn't parse index data" when it holds no acceptable index.
std::uint64_t read_stored_index();

// The index that follows `index` in a playlist of `length` items (index < length): 0 after the
// last one.
std::uint64_t next_index(std::uint64_t index, std::uint64_t length);

// Replaces INDEX_FILE with the decimal digits of next_index(index, length). The old file is
// replaced whole (a new file renamed over it), so a reader or a crash never finds it half-written.
// Stops the process with "Couldn't write to index.txt" on failure.
void store_next_index(std::uint64_t index, std::uint64_t length);

}  // namespace cuemark
