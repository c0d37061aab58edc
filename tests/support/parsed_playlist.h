// A playlist read from JSON text, for tests. The items view into `text`, so the object stays
// where it was made.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reader.h"

namespace cuemark {

struct ParsedPlaylist {
    explicit ParsedPlaylist(std::string playlist) : text(std::move(playlist)) {
        const auto fault = parse_playlist(text, items);
        EXPECT_FALSE(fault) << *fault;
    }
    ParsedPlaylist(const ParsedPlaylist&) = delete;
    ParsedPlaylist& operator=(const ParsedPlaylist&) = delete;

    std::string text;
    std::vector<PlaylistItem> items;
};

}  // namespace cuemark
