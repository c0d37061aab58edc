// A scratch directory for a test, removed with everything in it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace cuemark::testing {

// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    void write(const std::string& name, std::string_view content) const;
    std::optional<std::string> read(const std::string& name) const;  // nothing when unreadable

private:
    std::filesystem::path path_;
};

// The whole of the file at `path`; empty when it cannot be read.
std::string contents_of(const std::filesystem::path& path);

}  // namespace cuemark::testing
