// The playlist reader, which builds no tree, against the tree reader.
//
// The playlist file is taken when it is well-formed UTF-8 and parse_playlist accepts it; that
// must happen exactly when json::read accepts the text and finds an array of objects. For an
// accepted playlist each item's "path" and "frames" text must read back as that member of the
// object (its last occurrence), and its kind and integer bits must match.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "json.h"
#include "playlist/reader.h"
#include "utf8.h"

namespace {

namespace json = cuemark::json;

bool lies_inside(std::string_view part, std::string_view whole) {
    return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

// The recorded text of member `key` against the member in the tree; empty when it is absent.
const json::Value* check_member(const json::Object& object, const char* key,
                                std::string_view recorded, std::string_view text) {
    const auto member = object.find(key);
    if (member == object.end()) {
        FUZZ_CHECK(recorded.empty());
        return nullptr;
    }
    FUZZ_CHECK(!recorded.empty());
    FUZZ_CHECK(lies_inside(recorded, text));
    const json::ReadResult value = json::read(recorded);
    FUZZ_CHECK(value.ok);
    FUZZ_CHECK(json::same_value(value.value, member->second));
    return &member->second;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    std::vector<cuemark::PlaylistItem> items;
    const auto fault = cuemark::parse_playlist(text, items);
    const bool taken = cuemark::utf8::find_invalid(text) == std::string_view::npos && !fault;

    const json::ReadResult tree = json::read(text);
    const auto* array = tree.ok ? std::get_if<json::Array>(&tree.value.data) : nullptr;
    const bool array_of_objects =
        array != nullptr && std::all_of(array->begin(), array->end(), [](const json::Value& v) {
            return json::kind_of(v) == json::Kind::object;
        });
    FUZZ_CHECK(taken == array_of_objects);

    if (fault) {
        FUZZ_CHECK(items.empty());
        FUZZ_CHECK(!fault->empty());
    }
    if (!taken) return 0;

    FUZZ_CHECK(items.size() == array->size());
    for (std::size_t k = 0; k < items.size(); ++k) {
        const cuemark::PlaylistItem& item = items[k];
        const auto& object = std::get<json::Object>((*array)[k].data);
        check_member(object, "path", item.path, text);
        const json::Value* frames = check_member(object, "frames", item.frames, text);
        if (frames == nullptr) continue;
        FUZZ_CHECK(item.frames_kind == json::kind_of(*frames));
        if (const auto* u = std::get_if<std::uint64_t>(&frames->data)) {
            FUZZ_CHECK(item.frames_integer == *u);
        } else if (const auto* i = std::get_if<std::int64_t>(&frames->data)) {
            FUZZ_CHECK(item.frames_integer == static_cast<std::uint64_t>(*i));
        }
    }
    return 0;
}
