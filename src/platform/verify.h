// verify.h: checks for programmer errors that stay on in every build.
//
// VERIFY(condition) guards what the code itself guarantees (an index inside its table, a
// reference that is filled); when it does not hold, the program prints the condition with its
// file, line and function to stderr and aborts. Unlike assert it is not removed by NDEBUG, so
// the test builds (RelWithDebInfo) run every check. Runtime failures (X, files, input from
// outside) are results, never VERIFY: nothing from the outside world may end the program.
#pragma once

namespace platform {

[[noreturn]] void VerifyFailed(
    const char* condition, const char* file, int line, const char* function);

} // namespace platform

#define VERIFY(condition)                                                                          \
    (__builtin_expect(static_cast<bool>(condition), 1)                                             \
            ? static_cast<void>(0)                                                                 \
            : ::platform::VerifyFailed(#condition, __FILE__, __LINE__, __func__))

#define VERIFY_NOT_REACHED() ::platform::VerifyFailed("not reached", __FILE__, __LINE__, __func__)
