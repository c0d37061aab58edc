// What the fuzz targets share: a failed property prints what broke and aborts, so that the
// fuzzer saves the input as a crash.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace cuemark::fuzz {

[[noreturn]] inline void fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: property failed: %s\n", file, line, what);
    std::abort();
}

}  // namespace cuemark::fuzz

#define FUZZ_CHECK(condition) \
    ((condition) ? static_cast<void>(0) : ::cuemark::fuzz::fail(#condition, __FILE__, __LINE__))
