// funnel.cpp: the angle table, a tornado's parameters, FunnelStep and the forming phase.
//
// A funnel is many copies of one block of sky (taken from the Backdrop at the funnel's top,
// centred on it) placed around five stacked ellipses that turn one slot a frame. Nothing of
// it is erased between frames, so the copies pile up into the funnel's body.
#include "engine/numeric.h"
#include "engine/run.h"
#include "toolkit/pump.h"

#include <cmath>

namespace engine {

using namespace win32;

// Once per run, after the clouds: the slot count and the table with one spare slot.
void Run::AllocateAngleTable()
{
    m_angleStep = kAngleStep;
    m_angleCount = AngleCountFor(m_angleStep);
    m_table.Allocate(m_angleCount);
    m_levelCursor = {};
}

// The tornado's values, in the order their random numbers are drawn.
void Run::DrawTornadoParameters()
{
    const float margin120 = 120.0f / float(m_shrinkDivisor);
    const float margin40 = 40.0f / float(m_shrinkDivisor);
    // Centre of the ellipses: EdgeMargin to ScaleWidth - 120 / ShrinkDivisor + EdgeMargin.
    m_funnelX = Round(m_edgeMargin + Floor(double(NextRnd()) * (m_scaleWidth - double(margin120))));
    // Top of level 1, in the upper eighth.
    m_funnelTop = float(Floor(double(NextRnd()) * m_scaleHeight / 8.0));
    // Height of a band: up to a fifth of what lies below the top, less a margin.
    m_bandHeight = Round(m_edgeMargin
        + Floor(
            double(NextRnd()) * ((m_scaleHeight - double(m_funnelTop)) / 5.0 - double(margin40))));
    // Width of a copy, 20 to 50 full-screen pixels, all in single precision.
    m_funnelWidth = Round((20.0f + std::floor(NextRnd() * 31.0f)) / float(m_shrinkDivisor));
    m_stripStep = StripStepFor(m_funnelWidth, m_angleStep);
}

// One frame of the funnel: levels 1 to n each move one slot on and get one more copy of the
// sky block at the top of the funnel.
void Run::FunnelStep(int levels)
{
    const std::int32_t sourceX = Round(m_funnelX - m_funnelWidth / 2.0);
    const std::int32_t sourceY = Round(m_funnelTop);
    for (int level = 1; level <= levels; ++level) {
        auto& cursor = m_levelCursor[std::size_t(level)];
        cursor = std::int16_t((cursor + 1) % m_angleCount);
        const TablePoint& point = m_table.At(level, cursor);
        m_stripX = m_funnelX + point.x;
        m_stripY = Round(double(m_funnelTop) + point.y + double((level - 1) * m_bandHeight));
        StretchBlt(m_canvas.hdc(), m_stripX, m_stripY, m_funnelWidth, m_bandHeight, m_backdropDC,
            sourceX, sourceY, m_funnelWidth, m_bandHeight, SRCCOPY);
    }
}

// The funnel grows a level at a time; each new level turns twice before the next joins.
void Run::Forming()
{
    for (int level = 1; level <= 5; ++level) {
        // Neighbouring levels start half a radian apart.
        m_levelCursor[std::size_t(level)] = std::int16_t(m_angleCount - 5 * level);
        std::int32_t frame = 0;
        while (frame < 2 * m_angleCount && Alive()) {
            const DWORD startTick = GetTickCount();
            FunnelStep(level);
            m_canvas.Refresh();
            toolkit::DoEvents();
            FrameWait(startTick);
            frame = frame + 1;
        }
    }
}

} // namespace engine
