// run.h: one run of the animation, the object behind AnimateTornadoes.
//
// A Run owns everything the animation draws with: the 17 memory DCs, their bitmaps, the
// objects those bitmaps replaced, the angle table and the cursors. The constructor is the
// set-up, Animate the phases, the destructor the teardown, so nested runs (a run started from
// inside another run's pump) share nothing. Frames allocate nothing: all frame state is plain
// members.
//
// Sections of the implementation: run.cpp (set-up, phases, liveness, waits, teardown),
// clouds.cpp (storm clouds), funnel.cpp (angle table, tornado parameters, FunnelStep, forming),
// debris.cpp (tear, lift, fling, fall, landing).
#pragma once

#include "engine/canvas.h"
#include "engine/funnel.h"
#include "platform/win32.h"

#include <array>
#include <cstdint>
#include <functional>

namespace engine {

// The stages a run passes through, as reported to RunHooks::stage.
enum class Stage : std::uint8_t {
    Clouds, // before the first cloud
    AngleTable, // the clouds and the Backdrop copy are done; before the table is allocated
    Tornado, // the tornado loop found the window alive; before the parameters
    Forming, // parameters and table done; before level 1 joins
    Tear, // forming done; before the tear's random draws
    Lift, // before the first lift cycle
    Fling, // after the tenth lift cycle (or the window's end)
    Fall, // before the first fall cycle
    Landing, // after the fifth fall cycle; before the landing's liveness test
    Pause, // after the landing; before the pause's first pump
    Teardown, // before the first teardown call
};

class Run;

// Observation points for tools and tests; the program sets none of them.
struct RunHooks {
    // Called as the run enters each stage.
    std::function<void(const Run&, Stage)> stage;
    // Draws the run's random numbers instead of toolkit::Rnd (tests drive them to the end of
    // their range). Randomize is still called at set-up.
    std::function<float()> rnd;
};

// The rectangle saved under the chunk in each lift frame.
struct SaveRect {
    std::int32_t left = 0, top = 0, width = 0, height = 0;
};

class Run {
public:
    static constexpr int kSprites = 14;
    static constexpr std::int32_t kSurfaceWidth = 120; // WorkSurface and UnderSurface

    // The set-up: seeds Rnd, reads the canvas, loads the speed unless the configuration dialog
    // is open, creates the surfaces and sprites, captures the desktop, makes the Backdrop.
    explicit Run(Canvas& canvas, RunHooks hooks = {});
    // The teardown: hands back and releases every object the set-up made.
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Storm clouds, the angle table, then tornadoes while the canvas window exists.
    void Animate();

    // ---- read-only views for tools and tests ----
    std::int32_t ScaleWidth() const { return m_scaleWidth; }
    std::int32_t ScaleHeight() const { return m_scaleHeight; }
    std::int16_t ShrinkDivisor() const { return m_shrinkDivisor; }
    float EdgeMargin() const { return m_edgeMargin; }
    std::int32_t AngleCount() const { return m_angleCount; }
    const FunnelTable& Table() const { return m_table; }
    std::int32_t SlotsFilled() const { return m_slotsFilled; }
    std::int16_t LevelCursor(int index) const { return m_levelCursor[std::size_t(index)]; }
    std::int32_t FunnelX() const { return m_funnelX; }
    float FunnelTop() const { return m_funnelTop; }
    std::int32_t BandHeight() const { return m_bandHeight; }
    std::int32_t FunnelWidth() const { return m_funnelWidth; }
    std::int32_t StripStep() const { return m_stripStep; }
    std::int32_t StripX() const { return m_stripX; }
    std::int32_t StripY() const { return m_stripY; }
    std::int32_t TearX() const { return m_tearX; }
    std::int32_t TearY() const { return m_tearY; }
    std::int32_t ChunkMask() const { return m_chunkMask; }
    float ChunkLevel() const { return m_chunkLevel; }
    std::int32_t ChunkDirection() const { return m_chunkDirection; }
    float CycleFrames() const { return m_cycleFrames; }
    std::int32_t ChunkX() const { return m_chunkX; }
    std::int32_t ChunkBaseY() const { return m_chunkBaseY; }
    float FallSpeed() const { return m_fallSpeed; }
    const SaveRect& LastSaveRect() const { return m_saveRect; }
    win32::HDC SpriteSurface(int index) const { return m_spriteDC[std::size_t(index)]; }
    win32::HDC WorkSurface() const { return m_workDC; }
    win32::HDC UnderSurface() const { return m_underDC; }
    win32::HDC Backdrop() const { return m_backdropDC; }

private:
    // run.cpp
    bool Alive() const; // IsWindow(canvas hwnd)
    float NextRnd();
    void Enter(Stage stage) const;
    void FrameWait(win32::DWORD startTick);
    void TornadoPause();
    void Tornado();
    // clouds.cpp
    void StormClouds();
    // funnel.cpp
    void AllocateAngleTable();
    void DrawTornadoParameters();
    void FunnelStep(int levels);
    void Forming();
    // debris.cpp
    void Tear();
    void Lift();
    void LiftFrame(int cycle);
    void DrawChunkStrips(int level, int slot);
    void Fling();
    void Fall();
    void FallFrame(int levels, std::int32_t frame);
    void RepaintBand(int level);
    void Land();
    std::int32_t ChunkY() const;

    Canvas& m_canvas;
    RunHooks m_hooks;

    // Read once per run.
    win32::HWND m_hwnd = 0;
    std::int32_t m_scaleWidth = 0;
    std::int32_t m_scaleHeight = 0;
    std::int16_t m_shrinkDivisor = 1;
    float m_edgeMargin = 0;
    std::array<std::int32_t, 2> m_spriteWidth {};
    std::array<std::int32_t, 2> m_spriteHeight {};

    // Surfaces, their bitmaps and what each bitmap replaced when it was selected.
    std::array<win32::HDC, kSprites> m_spriteDC {};
    std::array<win32::HBITMAP, kSprites> m_spriteBitmap {};
    std::array<win32::HGDIOBJ, kSprites> m_spriteOld {};
    win32::HDC m_workDC = 0, m_underDC = 0, m_backdropDC = 0;
    win32::HBITMAP m_workBitmap = 0, m_underBitmap = 0, m_backdropBitmap = 0;
    win32::HGDIOBJ m_workOld = 0, m_underOld = 0, m_backdropOld = 0;
    void* m_backdropBits = nullptr; // stored, not used: all access goes through the DC

    // The angle table and the cursors, for the whole run.
    float m_angleStep = kAngleStep;
    std::int32_t m_angleCount = 0;
    FunnelTable m_table;
    std::int32_t m_slotsFilled = 0;
    std::array<std::int16_t, kTableLevels> m_levelCursor {};

    // Per tornado: the funnel.
    std::int32_t m_funnelX = 0;
    float m_funnelTop = 0;
    std::int32_t m_bandHeight = 0;
    std::int32_t m_funnelWidth = 0;
    std::int32_t m_stripStep = 1;
    std::int32_t m_stripX = 0;
    std::int32_t m_stripY = 0;

    // Per tornado: the chunk.
    std::int32_t m_tearX = 0, m_tearY = 0;
    std::int32_t m_chunkMask = 4;
    float m_chunkLevel = 5;
    std::int32_t m_chunkDirection = 0;
    float m_cycleFrames = 0;
    std::int32_t m_chunkDrop = 0;
    SaveRect m_saveRect;
    std::int32_t m_chunkX = 0, m_chunkBaseY = 0;
    float m_fallSpeed = 0;
};

} // namespace engine
