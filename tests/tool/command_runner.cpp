#include "command_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "harness.h"

namespace cuemark::testing {

std::string playlist_command() {
#ifdef CUEMARK_PLAYLIST_BINARY
    return program_path("CUEMARK_PLAYLIST", CUEMARK_PLAYLIST_BINARY);
#else
    return program_path("CUEMARK_PLAYLIST", "cuemark-playlist");
#endif
}

CommandRun run_playlist_command(const std::filesystem::path& directory,
                                const std::vector<std::string>& arguments) {
    const TempDir logs;
    const std::string out_file = (logs.path() / "stdout").string();
    const std::string err_file = (logs.path() / "stderr").string();
    std::string binary = playlist_command();
    std::vector<std::string> strings = arguments;
    std::vector<char*> argv{binary.data()};
    for (std::string& argument : strings) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const std::string dir = directory.string();

    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
            ::chdir(dir.c_str()) != 0) {
            ::_exit(126);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    CommandRun run;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (done == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    } else if (WIFEXITED(status)) {
        run.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.status = 128 + WTERMSIG(status);
    }
    run.out = logs.read("stdout").value_or(std::string());
    run.err = logs.read("stderr").value_or(std::string());
    return run;
}

}  // namespace cuemark::testing
