// rnd.h: the random generator: uniform single-precision numbers in [0, 1).
#pragma once

#include <cstdint>
#include <optional>

namespace toolkit {

float Rnd();
// Seeds from the clock, or from the seed a test or vortel-trace has fixed.
void Randomize();
// Fixes the seed of every later Randomize (nullopt: back to the clock).
void SetRandomizeSeed(std::optional<std::uint64_t> seed);

} // namespace toolkit
