#include "command_runner.h"

namespace cuemark::testing {

std::string playlist_command() {
#ifdef CUEMARK_PLAYLIST_BINARY
    return program_path("CUEMARK_PLAYLIST", CUEMARK_PLAYLIST_BINARY);
#else
    return program_path("CUEMARK_PLAYLIST", "cuemark-playlist");
#endif
}

CommandRun run_playlist_command(const std::filesystem::path& directory,
                                const std::vector<std::string>& arguments,
                                std::vector<std::string> environment) {
    std::vector<std::string> argv{playlist_command()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_program(std::move(argv), directory, 10s, std::move(environment));
}

}  // namespace cuemark::testing
