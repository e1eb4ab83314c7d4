// numeric.h: the notation of the engine's formulas.
//
// Round / Round16: nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4,
// -2.5 -> -2), into 32 or 16 bits (saturating, so a wild value cannot wrap).
// Floor: largest integer not above x, also for negative x.
// Single: marks a value or step that the formula computes in single precision; every
// operation on floats stays float, so write `Single(a) * b` with b a float.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace engine {

inline std::int32_t Round(double x)
{
    double r = std::nearbyint(x); // the default mode rounds halves to even
    if (!(r >= double(std::numeric_limits<std::int32_t>::min())))
        return std::numeric_limits<std::int32_t>::min();
    if (r > double(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(r);
}

inline std::int16_t Round16(double x)
{
    double r = std::nearbyint(x);
    if (!(r >= double(std::numeric_limits<std::int16_t>::min())))
        return std::numeric_limits<std::int16_t>::min();
    if (r > double(std::numeric_limits<std::int16_t>::max()))
        return std::numeric_limits<std::int16_t>::max();
    return static_cast<std::int16_t>(r);
}

inline double Floor(double x) { return std::floor(x); }
inline float FloorF(float x) { return std::floor(x); }

// A single-precision value: the conversion is the rounding step.
constexpr float Single(double x) { return static_cast<float>(x); }

// n rounded up to the next multiple of 4; n itself is left unchanged.
inline std::int32_t DwordAlign(const std::int32_t& n)
{
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(n) + 3u) & ~3u);
}

} // namespace engine
