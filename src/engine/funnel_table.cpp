// funnel_table.cpp: the angle table and the small pure rules of the funnel and the chunk.
#include "engine/funnel.h"
#include "engine/numeric.h"

#include <cmath>

namespace engine {

namespace {
constexpr double kPi = 3.141592656; // the program's own value of pi
}

std::int32_t AngleCountFor(float angleStep) { return Round(2.0 * kPi / double(angleStep)); }

std::int32_t StripStepFor(std::int32_t funnelWidth, float angleStep)
{
    const std::int32_t step = Round(double(funnelWidth) * double(angleStep));
    return step == 0 ? 1 : step;
}

void FunnelTable::Allocate(std::int32_t angleCount)
{
    m_slots = angleCount + 1;
    m_points = std::make_unique<TablePoint[]>(std::size_t(kTableLevels) * std::size_t(m_slots));
}

std::int32_t FunnelTable::Fill(std::int32_t funnelWidth, float angleStep)
{
    // J accumulates in single precision; each entry is evaluated left to right in 64 bits.
    float j = 0.0f;
    std::int32_t a = 0;
    while (double(j) <= 2.0 * kPi && a < m_slots) {
        const double cosJ = std::cos(double(j));
        const double sinJ = std::sin(double(j));
        for (int level = 0; level < kTableLevels; ++level) {
            const double radius = double(115 - 15 * level); // percent of FunnelWidth
            TablePoint& point = m_points[std::size_t(level * m_slots + a)];
            point.x = Round(double(funnelWidth) * cosJ * radius / 100.0);
            point.y = Round(double(funnelWidth) * sinJ * radius / 300.0);
        }
        a = a + 1;
        j = j + angleStep;
    }
    return a;
}

std::int32_t FlingDirection(std::int32_t chunkDirection, std::int32_t funnelX,
    std::int32_t funnelWidth, std::int32_t scaleWidth)
{
    if (chunkDirection != 0)
        return chunkDirection;
    return double(funnelX) + double(funnelWidth) < double(scaleWidth) / 2.0 ? 1 : -1;
}

int ChunkEllipseLevel(float chunkLevel)
{
    const int level = Round16(std::floor(chunkLevel) - 1.0f);
    return level < 0 ? 0 : (level >= kTableLevels ? kTableLevels - 1 : level);
}

} // namespace engine
