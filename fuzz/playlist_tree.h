// The playlist reader's items against the tree reader, for the fuzz targets that read playlists.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "check.h"
#include "item.h"
#include "json.h"

namespace cuemark::fuzz {

// The array that json::read finds in `tree` when it read an array of objects; null otherwise.
inline const json::Array* array_of_objects(const json::ReadResult& tree) {
    const auto* array = tree.has_value() ? std::get_if<json::Array>(&tree.value().data) : nullptr;
    if (array == nullptr) return nullptr;
    const bool all_objects = std::all_of(array->begin(), array->end(), [](const json::Value& v) {
        return json::kind_of(v) == json::Kind::object;
    });
    return all_objects ? array : nullptr;
}

inline bool lies_inside(std::string_view part, std::string_view whole) {
    return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

// The recorded text of member `key` against the member in the tree; empty when it is absent.
inline const json::Value* check_member(const json::Object& object, const char* key,
                                       std::string_view recorded, std::string_view text) {
    const auto member = object.find(key);
    if (member == object.end()) {
        FUZZ_CHECK(recorded.empty());
        return nullptr;
    }
    FUZZ_CHECK(!recorded.empty());
    FUZZ_CHECK(lies_inside(recorded, text));
    const json::ReadResult value = json::read(recorded);
    FUZZ_CHECK(value.has_value());
    FUZZ_CHECK(json::same_value(value.value(), member->second));
    return &member->second;
}

// Each item's "path" and "frames" (their text inside `text`, the kind and integer bits of
// "frames") against the objects of `array`, which json::read made of the same text.
inline void check_items(std::span<const PlaylistItem> items, const json::Array& array,
                        std::string_view text) {
    FUZZ_CHECK(items.size() == array.size());
    for (std::size_t k = 0; k < items.size(); ++k) {
        const PlaylistItem& item = items[k];
        const auto& object = std::get<json::Object>(array[k].data);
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
}

}  // namespace cuemark::fuzz
