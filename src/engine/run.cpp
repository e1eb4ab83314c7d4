// run.cpp: a run's set-up, its phases, the liveness test, the two waits and the teardown.
//
// The liveness rule: a drawing step happens only if IsWindow(hwnd) answered true after the
// most recent pump. The loops ask in their conditions (counter first, then IsWindow); the
// steps that follow a pump directly ask on their own. Once the answer is false every loop
// ends at its next test, the drawing steps are skipped and the steps that draw nothing (the
// parameters, the table, the counting loops with their random draws) still run.
#include "engine/run.h"

#include "engine/animate.h" // CaptureDesktop
#include "engine/numeric.h"
#include "engine/speed.h"
#include "platform/names.h"
#include "toolkit/pump.h"
#include "toolkit/resources.h"
#include "toolkit/rnd.h"
#include "toolkit/screen.h"

namespace engine {

using namespace win32;

Run::Run(Canvas& canvas, RunHooks hooks)
    : m_canvas(canvas)
    , m_hooks(std::move(hooks))
{
    toolkit::Randomize();
    m_hwnd = m_canvas.hwnd();

    // The screen height in pixels is taken in single precision; the divisor is 16-bit.
    const std::int32_t screenPixels
        = Round(toolkit::Screen::Height() / toolkit::Screen::TwipsPerPixelY());
    m_scaleWidth = m_canvas.ScaleWidth();
    m_scaleHeight = m_canvas.ScaleHeight();
    m_shrinkDivisor = Round16(double(screenPixels) / double(m_scaleHeight));
    // A canvas twice as tall as the screen or taller gives 0 (0.5 rounds to even), and every
    // size below is divided by it: such a canvas is drawn as a full-screen one.
    if (m_shrinkDivisor < 1)
        m_shrinkDivisor = 1;
    m_edgeMargin = 20.0f / float(m_shrinkDivisor);

    // While the configuration dialog is open its speed control owns the speed.
    if (FindWindowA(nullptr, names::kConfigureCaption) == 0)
        Speed().Load();

    m_spriteWidth = { 121, 47 };
    m_spriteHeight = { 79, 52 };

    for (auto& dc : m_spriteDC)
        dc = CreateCompatibleDC(m_canvas.hdc());
    m_workDC = CreateCompatibleDC(m_canvas.hdc());
    m_underDC = CreateCompatibleDC(m_canvas.hdc());
    m_backdropDC = CreateCompatibleDC(m_canvas.hdc());

    m_workBitmap = CreateCompatibleBitmap(m_canvas.hdc(), kSurfaceWidth, m_scaleHeight);
    m_underBitmap = CreateCompatibleBitmap(m_canvas.hdc(), kSurfaceWidth, m_scaleHeight);

    for (int index = 0; index < kSprites; ++index) {
        m_spriteBitmap[std::size_t(index)] = toolkit::LoadResPicture(index + 2);
        m_spriteOld[std::size_t(index)]
            = SelectObject(m_spriteDC[std::size_t(index)], m_spriteBitmap[std::size_t(index)]);
    }
    m_workOld = SelectObject(m_workDC, m_workBitmap);
    m_underOld = SelectObject(m_underDC, m_underBitmap);

    // Show the desktop as it is now and make it the canvas's background.
    CaptureDesktop(m_canvas);
    m_canvas.Refresh();
    m_canvas.SetPicture(m_canvas.Image());
    toolkit::DoEvents();

    // The Backdrop: a 24-bit top-down DIB section as large as the drawing area.
    BITMAPINFO info {};
    std::int32_t rowBytes = m_scaleWidth * 3;
    const std::int32_t stride = DwordAlign(rowBytes);
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = m_scaleWidth;
    info.bmiHeader.biHeight = -m_scaleHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    info.bmiHeader.biSizeImage = DWORD(stride) * DWORD(m_scaleHeight);
    m_backdropBitmap = CreateDIBSection(m_backdropDC, &info, DIB_RGB_COLORS, &m_backdropBits, 0, 0);
    m_backdropOld = SelectObject(m_backdropDC, m_backdropBitmap);
}

Run::~Run()
{
    Enter(Stage::Teardown);
    for (int index = 0; index < kSprites; ++index)
        SelectObject(m_spriteDC[std::size_t(index)], m_spriteOld[std::size_t(index)]);
    SelectObject(m_workDC, m_workOld);
    SelectObject(m_underDC, m_underOld);
    SelectObject(m_backdropDC, m_backdropOld);

    DeleteObject(m_workBitmap);
    DeleteObject(m_underBitmap);
    DeleteObject(m_backdropBitmap);

    for (auto dc : m_spriteDC)
        DeleteDC(dc);
    DeleteDC(m_backdropDC);
    DeleteDC(m_underDC);
    DeleteDC(m_workDC);

    for (auto bitmap : m_spriteBitmap)
        DeleteObject(bitmap);
}

void Run::Animate()
{
    StormClouds();
    Enter(Stage::AngleTable);
    AllocateAngleTable();
    while (Alive())
        Tornado();
}

// One tornado: parameters and table, forming, then the chunk's stages.
void Run::Tornado()
{
    Enter(Stage::Tornado);
    DrawTornadoParameters();
    m_slotsFilled = m_table.Fill(m_funnelWidth, m_angleStep);
    Enter(Stage::Forming);
    Forming();
    Enter(Stage::Tear);
    Tear();
    Enter(Stage::Lift);
    Lift();
    Enter(Stage::Fling);
    Fling();
    Enter(Stage::Fall);
    Fall();
    Enter(Stage::Landing);
    Land();
}

bool Run::Alive() const { return IsWindow(m_hwnd) != 0; }

float Run::NextRnd() { return m_hooks.rnd ? m_hooks.rnd() : toolkit::Rnd(); }

void Run::Enter(Stage stage) const
{
    if (m_hooks.stage)
        m_hooks.stage(*this, stage);
}

// The pause after a frame's pump: round(SpeedDelay / 3) ms after the frame's start tick, one
// more on small canvases. Tick differences wrap modulo 2^32. The pumps of a wait sleep until
// its due tick when nothing happens (input and signals wake them at once).
void Run::FrameWait(DWORD startTick)
{
    std::int32_t length = Round(double(Speed().Delay()) / 3.0);
    if (m_shrinkDivisor > 2)
        length = length + 1;
    const DWORD dueTick = startTick + DWORD(length);
    while (std::int64_t(DWORD(GetTickCount() - startTick)) < std::int64_t(length) && Alive())
        toolkit::DoEventsUntil(dueTick);
}

// The pause between tornadoes: one pump, then 2 SpeedDelay ms of pumping (SpeedDelay is read
// at every pass, so a speed change shortens or lengthens a pause under way).
void Run::TornadoPause()
{
    Enter(Stage::Pause);
    toolkit::DoEvents();
    const DWORD startTick = GetTickCount();
    for (;;) {
        const std::int64_t length = 2 * std::int64_t(Speed().Delay());
        if (!(std::int64_t(DWORD(GetTickCount() - startTick)) < length && Alive()))
            break;
        toolkit::DoEventsUntil(startTick + DWORD(length));
    }
}

} // namespace engine
