// The playlist reader, which builds no tree, against the tree reader.
//
// The playlist file is taken when it is well-formed UTF-8 and parse_playlist accepts it; that
// must happen exactly when json::read accepts the text and finds an array of objects. For an
// accepted playlist each item's "path" and "frames" text must read back as that member of the
// object (its last occurrence), and its kind and integer bits must match.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "check.h"
#include "json.h"
#include "playlist_tree.h"
#include "reader.h"
#include "utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace json = cuemark::json;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    std::vector<cuemark::PlaylistItem> items;
    const auto fault = cuemark::parse_playlist(text, items);
    const bool taken = cuemark::utf8::find_invalid(text) == std::string_view::npos && !fault;

    const json::ReadResult tree = json::read(text);
    const json::Array* array = cuemark::fuzz::array_of_objects(tree);
    FUZZ_CHECK(taken == (array != nullptr));

    if (fault) {
        FUZZ_CHECK(items.empty());
        FUZZ_CHECK(!fault->empty());
    }
    if (!taken) return 0;
    cuemark::fuzz::check_items(items, *array, text);
    return 0;
}
