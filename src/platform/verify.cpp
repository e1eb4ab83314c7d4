// verify.cpp: what a failed VERIFY does: one line on stderr, then abort (a core, a death test).
#include "platform/verify.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

void VerifyFailed(const char* condition, const char* file, int line, const char* function)
{
    std::fprintf(
        stderr, "vortel: VERIFY(%s) failed at %s:%d in %s\n", condition, file, line, function);
    std::fflush(stderr);
    std::abort();
}

} // namespace platform
