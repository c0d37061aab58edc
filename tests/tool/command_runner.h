// Runs the built cuemark-playlist command in a directory and captures what it prints.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"

namespace cuemark::testing {

// The command (CUEMARK_PLAYLIST, else the one built beside the tests).
std::string playlist_command();

// Runs the command with `arguments` in `directory` and waits for it (ten seconds at most, then
// kills it and reports status -1). It runs with `environment` added; by default in UTC, so that
// what it says about the days the clocks change does not depend on the machine's time zone.
CommandRun run_playlist_command(const std::filesystem::path& directory,
                                const std::vector<std::string>& arguments,
                                std::vector<std::string> environment = {"TZ=UTC0"});

}  // namespace cuemark::testing
