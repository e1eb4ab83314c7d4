// funnel.h: the funnel's angle table and the per-tornado values derived from it.
//
// The table holds six ellipses (level 0, the widest, to level 5) sampled at the angle slots
// 0, AngleStep, 2 AngleStep, ... up to 2 pi; it is allocated once per run and refilled for
// each tornado from that tornado's FunnelWidth. These helpers are pure, so tests can check
// the numbers without running the animation.
#pragma once

#include "platform/verify.h"

#include <cstdint>
#include <memory>

namespace engine {

// The angle between two slots: 0.1 as a single-precision number (slightly above 0.1).
constexpr float kAngleStep = 0.1f;
// Levels 0 to 5 of the table.
constexpr int kTableLevels = 6;

// Number of slots in a turn: round(2 pi / angleStep), the quotient taken in 64 bits with the
// single-precision step (63 for kAngleStep).
std::int32_t AngleCountFor(float angleStep);

// Width of a chunk strip: round(funnelWidth * angleStep) in 64 bits, at least 1.
std::int32_t StripStepFor(std::int32_t funnelWidth, float angleStep);

struct TablePoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

class FunnelTable {
public:
    FunnelTable() = default;
    // Allocates levels 0 to 5 by slots 0 to angleCount (one more slot than a turn needs; the
    // last one is never filled). The only allocation of the table in a run.
    void Allocate(std::int32_t angleCount);
    bool Allocated() const { return static_cast<bool>(m_points); }
    std::int32_t Slots() const { return m_slots; }

    // Fills the ellipses for funnelWidth: angle J (single precision) from 0 in steps of
    // angleStep while J <= 2 pi; returns the number of slots filled (63 for kAngleStep).
    std::int32_t Fill(std::int32_t funnelWidth, float angleStep);

    const TablePoint& At(int level, int slot) const
    {
        VERIFY(level >= 0 && level < kTableLevels && slot >= 0 && slot < m_slots);
        return m_points[static_cast<std::size_t>(level * m_slots + slot)];
    }

private:
    std::unique_ptr<TablePoint[]> m_points;
    std::int32_t m_slots = 0;
};

// The direction of the fling when the lift left the chunk without one: towards the middle of
// the canvas, right for a funnel in the left half, left otherwise (the exact middle included).
std::int32_t FlingDirection(std::int32_t chunkDirection, std::int32_t funnelX,
    std::int32_t funnelWidth, std::int32_t scaleWidth);

// The chunk's ellipse level for its height in bands: round16(floor(chunkLevel) - 1) in single
// precision, kept within the table's levels 0 to 5 (the height could leave that range only
// if the random numbers stayed at the end of their range for hundreds of frames).
int ChunkEllipseLevel(float chunkLevel);

} // namespace engine
