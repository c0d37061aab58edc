// Root may read and write any file, so a test of what a mode forbids proves nothing as root. While
// an `Unprivileged` lives, a test started as root runs with the effective identity of the user
// nobody, and the directory it names is handed to that user; the programs the test starts meanwhile
// run wholly as that user (see start_child). Started as anyone else, it changes nothing.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace cuemark::testing {

constexpr uid_t NOBODY = 65534;

class Unprivileged {
public:
    explicit Unprivileged(const std::filesystem::path& directory) {
        if (!was_root_) return;
        EXPECT_TRUE(::chown(directory.c_str(), NOBODY, NOBODY) == 0 && ::setegid(NOBODY) == 0 &&
                    ::seteuid(NOBODY) == 0)
            << "cannot take the identity of user " << NOBODY << " as root";
    }
    ~Unprivileged() {
        if (was_root_) {
            EXPECT_TRUE(::seteuid(0) == 0 && ::setegid(0) == 0);
        }
    }
    Unprivileged(const Unprivileged&) = delete;
    Unprivileged& operator=(const Unprivileged&) = delete;

    // Whether modes now bind this process.
    bool ready() const { return ::geteuid() != 0; }

private:
    const bool was_root_ = ::geteuid() == 0;
};

}  // namespace cuemark::testing
