// The C runtime's pseudo-random generator as the library's algorithms use it:
// 0..32767, the classic linear congruential form, unseeded (seed 1) on every
// thread, so results do not depend on the host's C library.
#pragma once

#include "platform_api.h"

namespace crt {
constexpr int kRandMax = 0x7FFF;
PLATFORM_API int rand();
PLATFORM_API void srand(unsigned int seed);
}  // namespace crt
