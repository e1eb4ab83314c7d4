// debris.cpp: the chunk's stages after the forming phase: tear, lift, fling, fall, landing.
//
// From the tear to the landing WorkSurface holds the chunk's picture (the torn pixels inside
// the clod's shape, black elsewhere) and UnderSurface what the canvas had under the chunk.
// The hole and the landed chunk go into the Backdrop and stay; every other picture of the
// chunk is undone by the restores.
#include "engine/numeric.h"
#include "engine/run.h"
#include "toolkit/pump.h"

namespace engine {

using namespace win32;

namespace {
constexpr int kMaskWidth = 47; // the debris masks' size
constexpr int kMaskHeight = 52;
} // namespace

// Just under the funnel's tip: a clod-shaped chunk out of the scene, a hole in its place.
void Run::Tear()
{
    // Within 5 pixels of the last copy's left edge, one band (give or take 3) below it, one of
    // the ten masks; the floor products in single precision.
    m_tearX = Round(double(m_stripX) + double(std::floor(NextRnd() * 11.0f)) - 5.0);
    m_tearY = Round(double(m_stripY) + m_bandHeight + double(std::floor(NextRnd() * 7.0f)) - 3.0);
    m_chunkMask = 4 + Round(std::floor(NextRnd() * 10.0f));
    if (Alive()) {
        const HDC mask = m_spriteDC[std::size_t(m_chunkMask)];
        BitBlt(m_workDC, 0, 0, kSurfaceWidth, m_scaleHeight, m_canvas.hdc(), 0, 0, BLACKNESS);
        BitBlt(
            m_workDC, 0, 0, m_funnelWidth, m_bandHeight, m_backdropDC, m_tearX, m_tearY, SRCCOPY);
        StretchBlt(
            m_workDC, 0, 0, m_funnelWidth, m_bandHeight, mask, 0, 0, kMaskWidth, kMaskHeight, DSNA);
        StretchBlt(m_backdropDC, m_tearX, m_tearY, m_funnelWidth, m_bandHeight, mask, 0, 0,
            kMaskWidth, kMaskHeight, SRCAND);
        StretchBlt(m_canvas.hdc(), m_tearX, m_tearY, m_funnelWidth, m_bandHeight, mask, 0, 0,
            kMaskWidth, kMaskHeight, SRCAND);
    }
    m_levelCursor[0] = 0;
    m_chunkLevel = 5.0f;
    m_chunkDirection = 0;
    // 31.5 plus 0 to 31: the frame bound of each of the ten lift cycles.
    m_cycleFrames = float(m_angleCount / 2.0 + Floor(double(NextRnd()) * m_angleCount / 2.0));
}

// Ten cycles: seven rising, three hovering.
void Run::Lift()
{
    std::int32_t cycle = 1;
    while (cycle <= 10 && Alive()) {
        std::int32_t frame = 0;
        while (double(frame) < double(m_cycleFrames) && Alive()) {
            LiftFrame(cycle);
            frame = frame + 1;
        }
        cycle = cycle + 1;
    }
}

void Run::LiftFrame(int cycle)
{
    const DWORD startTick = GetTickCount();
    FunnelStep(5);
    auto& cursor = m_levelCursor[0];
    cursor = std::int16_t((cursor + 1) % m_angleCount);
    const int c = cursor;

    // Rise by 0.002 to 0.01 band, or hover by up to 0.01 either way; stored in single precision.
    if (cycle < 8)
        m_chunkLevel = float(double(m_chunkLevel) - 0.002 - 0.008 * double(NextRnd()));
    else
        m_chunkLevel = float(double(m_chunkLevel) + 0.01 - 0.02 * double(NextRnd()));
    const int level = ChunkEllipseLevel(m_chunkLevel);

    // Which way the chunk's slot moves.
    const std::int32_t move
        = m_table.At(level, c).x - m_table.At(level, (c + m_angleCount - 1) % m_angleCount).x;
    m_chunkDirection = move > 0 ? 1 : (move < 0 ? -1 : 0);

    // Keep what the chunk will cover (only the first 120 columns fit).
    const double width = m_funnelWidth;
    m_saveRect.left = Round(m_funnelX - width * 1.15);
    m_saveRect.top = Round(double(m_funnelTop) + double(m_chunkLevel) * m_bandHeight - width * 0.4);
    m_saveRect.width = Round(3.3 * width);
    m_saveRect.height = Round(m_bandHeight + width * 0.8);
    BitBlt(m_underDC, 0, 0, m_saveRect.width, m_saveRect.height, m_canvas.hdc(), m_saveRect.left,
        m_saveRect.top, SRCCOPY);

    m_chunkDrop = Round(double(m_chunkLevel) * m_bandHeight);
    DrawChunkStrips(level, c);

    m_canvas.Refresh();
    toolkit::DoEvents();
    // The chunk leaves the image again; the funnel copies saved with the rectangle stay.
    if (Alive())
        BitBlt(m_canvas.hdc(), m_saveRect.left, m_saveRect.top, m_saveRect.width, m_saveRect.height,
            m_underDC, 0, 0, SRCCOPY);
    FrameWait(startTick);
}

// The chunk wrapped round the funnel: strip m (StripStep wide) sits m slots behind the cursor,
// stretched to the distance from the slot before; strips moving left (the far half) are hidden.
void Run::DrawChunkStrips(int level, int slot)
{
    const HDC mask = m_spriteDC[std::size_t(m_chunkMask)];
    int a = slot;
    // A 16-bit counter, like the strip's 16-bit product below; no funnel is 32767 wide.
    // NOLINTNEXTLINE(bugprone-too-small-loop-variable)
    for (std::int16_t s = 0; s <= m_funnelWidth - 1; s = std::int16_t(s + m_stripStep)) {
        const int p = (a + m_angleCount - 1) % m_angleCount;
        std::int32_t dx = m_table.At(level, p).x - m_table.At(level, a).x;
        if (dx == 0)
            dx = 1;
        m_stripX = m_funnelX + m_table.At(level, a).x;
        m_stripY = Round(double(m_funnelTop) + m_table.At(level, a).y + double(m_chunkDrop));
        if (dx > 0) {
            // The mask strip starts at the scaled position (s * 47 a 16-bit product) but is
            // StripStep mask pixels wide.
            const std::int16_t scaled = std::int16_t(s * kMaskWidth);
            StretchBlt(m_canvas.hdc(), m_stripX, m_stripY, dx, m_bandHeight, mask,
                Round(double(scaled) / m_funnelWidth), 0, m_stripStep, kMaskHeight, SRCAND);
            StretchBlt(m_canvas.hdc(), m_stripX, m_stripY, dx, m_bandHeight, m_workDC, s, 0,
                m_stripStep, m_bandHeight, SRCPAINT);
        }
        a = p;
    }
}

// Out sideways from the last strip, the way the chunk was moving (or towards the middle).
void Run::Fling()
{
    m_chunkDirection = FlingDirection(m_chunkDirection, m_funnelX, m_funnelWidth, m_scaleWidth);
    m_chunkX = m_stripX + m_funnelWidth * m_chunkDirection;
    m_chunkBaseY = Round(m_stripY - double(m_chunkLevel) * m_bandHeight);
    m_fallSpeed = 0.0f;
    // 63 plus 0 to 62: the frame bound of each of the five fall cycles.
    m_cycleFrames = float(m_angleCount + Floor(double(NextRnd()) * m_angleCount));
    if (Alive())
        BitBlt(m_underDC, 0, 0, m_funnelWidth, m_bandHeight, m_canvas.hdc(), m_chunkX, ChunkY(),
            SRCCOPY);
}

std::int32_t Run::ChunkY() const
{
    return Round(m_chunkBaseY + double(m_chunkLevel) * m_bandHeight);
}

// Five cycles with funnel levels 5, 4, ... 1; after each, that level's band is painted over.
void Run::Fall()
{
    for (int levels = 5; levels >= 1; --levels) {
        std::int32_t frame = 0;
        while (double(frame) < double(m_cycleFrames) && Alive()) {
            FallFrame(levels, frame);
            frame = frame + 1;
        }
        if (Alive())
            RepaintBand(levels);
    }
}

void Run::FallFrame(int levels, std::int32_t frame)
{
    const DWORD startTick = GetTickCount();
    FunnelStep(levels);
    // Put back what lay under the chunk's previous picture.
    BitBlt(
        m_canvas.hdc(), m_chunkX, ChunkY(), m_funnelWidth, m_bandHeight, m_underDC, 0, 0, SRCCOPY);
    // A fall step every 2 ShrinkDivisor frames: one pixel sideways, down by a growing speed.
    if (frame % (2 * std::int32_t(m_shrinkDivisor)) == 0) {
        m_chunkX = m_chunkX + m_chunkDirection;
        m_chunkLevel = m_chunkLevel + m_fallSpeed;
        m_fallSpeed = float(double(m_fallSpeed) + double(NextRnd()) / double(100 * m_bandHeight));
    }
    const std::int32_t chunkY = ChunkY();
    BitBlt(m_underDC, 0, 0, m_funnelWidth, m_bandHeight, m_canvas.hdc(), m_chunkX, chunkY, SRCCOPY);
    StretchBlt(m_canvas.hdc(), m_chunkX, chunkY, m_funnelWidth, m_bandHeight,
        m_spriteDC[std::size_t(m_chunkMask)], 0, 0, kMaskWidth, kMaskHeight, SRCAND);
    BitBlt(m_canvas.hdc(), m_chunkX, chunkY, m_funnelWidth, m_bandHeight, m_workDC, 0, 0, SRCPAINT);
    m_canvas.Refresh();
    toolkit::DoEvents();
    FrameWait(startTick);
}

// Level n's band, a third of FunnelWidth above and below, from FunnelWidth left of the centre
// to twice FunnelWidth right of it, back from the scene.
void Run::RepaintBand(int level)
{
    const std::int32_t top
        = Round(double(m_funnelTop) + double((level - 1) * m_bandHeight) - m_funnelWidth / 3.0);
    BitBlt(m_canvas.hdc(), m_funnelX - m_funnelWidth, top, 3 * m_funnelWidth,
        Round(m_bandHeight + 2.0 * m_funnelWidth / 3.0), m_backdropDC, m_funnelX - m_funnelWidth,
        top, SRCCOPY);
}

// The chunk becomes part of the scene where its fall ended; then the pause.
void Run::Land()
{
    if (!Alive())
        return;
    const std::int32_t chunkY = ChunkY();
    StretchBlt(m_backdropDC, m_chunkX, chunkY, m_funnelWidth, m_bandHeight,
        m_spriteDC[std::size_t(m_chunkMask)], 0, 0, kMaskWidth, kMaskHeight, SRCAND);
    BitBlt(m_backdropDC, m_chunkX, chunkY, m_funnelWidth, m_bandHeight, m_workDC, 0, 0, SRCPAINT);
    TornadoPause();
}

} // namespace engine
