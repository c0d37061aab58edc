#include "diagnostics.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "file.h"

namespace cuemark {

namespace {

// Joins the pieces into one buffer so that a line reaches the descriptor in one write.
std::string joined_line(std::string_view a, std::string_view b = {}, std::string_view c = {}) {
    std::string line;
    line.reserve(a.size() + b.size() + c.size() + 1);
    line.append(a).append(b).append(c).push_back('\n');
    return line;
}

}  // namespace

std::string_view error_text(int error) { return std::strerror(error); }

void print(std::string_view text) {
    if (int error = write_all(STDOUT_FILENO, text); error != 0) {
        stop("Couldn't write to standard output", error_text(error));
    }
}

void warn(std::string_view line) { (void)write_all(STDERR_FILENO, joined_line(line)); }

void stop(std::string_view message, std::string_view detail) {
    (void)write_all(STDERR_FILENO, joined_line(message, ": ", detail));
    std::_Exit(1);
}

}  // namespace cuemark
