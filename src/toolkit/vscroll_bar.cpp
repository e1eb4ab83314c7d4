// vscroll_bar.cpp: the spin button's range, arrows, keys, auto-repeat and painting.
#include "toolkit/vscroll_bar.h"

#include "toolkit/form.h"
#include "toolkit/painter.h"

#include <algorithm>

namespace toolkit {

// Turns arrow presses, auto-repeat and keys into changes of one 16-bit value. Presses and repeats
// go through Step, one unit at a time, while Home and End jump straight to an end. All of them
// finish in SetValue, which clamps, repaints and raises Change. A press records its arrow in
// m_held, which Repeat, OnMouseMove and Paint consult until Release clears it and stops the timer.
VScrollBar::VScrollBar(Form& owner)
    : Control(owner)
{
}

VScrollBar::~VScrollBar() { m_repeat.Stop(); }

// The ends may come in either order: with m_min 10 and m_max 0, a value of 12 becomes 10.
std::int16_t VScrollBar::Clamp(std::int32_t value) const
{
    const std::int32_t low = std::min(m_min, m_max);
    const std::int32_t high = std::max(m_min, m_max);
    return std::int16_t(std::clamp(value, low, high));
}

void VScrollBar::SetValue(std::int16_t value)
{
    const std::int16_t clamped = Clamp(value);
    if (clamped == m_value)
        return;
    // Stored before Change runs, so a handler that sets the same value again returns early instead
    // of recursing.
    m_value = clamped;
    Invalidate();
    if (Change)
        Change(Index());
}

void VScrollBar::SetMin(std::int16_t min)
{
    m_min = min;
    // Clamps the current value to the new range; Change is raised only if that moves it.
    SetValue(m_value);
}

void VScrollBar::SetMax(std::int16_t max)
{
    m_max = max;
    SetValue(m_value);
}

void VScrollBar::Step(bool towardMin)
{
    const std::int16_t target = towardMin ? m_min : m_max;
    if (m_value == target)
        return;
    // The sign follows the target, so a reversed range works: with m_min 10, m_max 0 and value 4,
    // the up arrow gives 5.
    SetValue(std::int16_t(m_value + (target > m_value ? 1 : -1)));
}

// At width 16 and height 50 the arrows cover rows 0 to 15 and 34 to 49; at height 21 each gets 10
// rows, leaving row 10 between them.
win32::RECT VScrollBar::ArrowRect(bool up) const
{
    const int w = PixelWidth();
    const int h = PixelHeight();
    // Square arrows while there is room for two; else each takes half the height.
    const int arrow = std::min(w, h / 2);
    if (up)
        return { 0, 0, w, arrow };
    return { 0, h - (h - arrow < arrow ? h - h / 2 : arrow), w, h };
}

VScrollBar::Part VScrollBar::PartAt(int x, int y) const
{
    if (!platform::Contains({ 0, 0, PixelWidth(), PixelHeight() }, x, y))
        return Part::None;
    const win32::RECT up = ArrowRect(true);
    const win32::RECT down = ArrowRect(false);
    if (y < up.bottom)
        return Part::UpArrow;
    if (y >= down.top)
        return Part::DownArrow;
    return Part::None;
}

void VScrollBar::OnMouseDown(std::int16_t button, std::int16_t, int x, int y)
{
    if (button != LeftButton || m_held != Part::None)
        return;
    const Part part = PartAt(x, y);
    if (part == Part::None)
        return;
    // Set before Step, because a Change handler may end the press through Release; the check below
    // then finds m_held cleared and starts no timer.
    m_held = part;
    m_pointerOnHeld = true;
    Invalidate();
    Step(part == Part::UpArrow);
    // The handlers of Change may have taken the bar away (a closed form): check again.
    if (m_held == part)
        m_repeat.Start(FirstRepeatMs, RepeatMs, [this] { Repeat(); });
}

void VScrollBar::Repeat()
{
    if (m_held == Part::None) {
        m_repeat.Stop();
        return;
    }
    // Off the arrow the timer keeps running without stepping, so repeating resumes when the
    // pointer returns.
    if (m_pointerOnHeld)
        Step(m_held == Part::UpArrow);
}

void VScrollBar::OnMouseMove(std::int16_t, std::int16_t, int x, int y)
{
    if (m_held == Part::None)
        return;
    const bool on = PartAt(x, y) == m_held;
    if (on != m_pointerOnHeld) {
        m_pointerOnHeld = on;
        Invalidate();
    }
}

void VScrollBar::Release()
{
    m_repeat.Stop();
    if (m_held == Part::None)
        return;
    m_held = Part::None;
    m_pointerOnHeld = false;
    Invalidate();
}

void VScrollBar::OnMouseUp(std::int16_t button, std::int16_t, int, int)
{
    if (button == LeftButton)
        Release();
}

void VScrollBar::OnKeyDown(std::int16_t& keyCode, std::int16_t)
{
    switch (keyCode) {
    case win32::VK_UP:
        Step(true);
        break;
    case win32::VK_DOWN:
        Step(false);
        break;
    case win32::VK_HOME:
        SetValue(m_min);
        break;
    case win32::VK_END:
        SetValue(m_max);
        break;
    default:
        break;
    }
}

void VScrollBar::Paint(PaintContext& pc)
{
    Painter painter(pc.hdc, pc.clip);
    const auto at = [&](win32::RECT r) {
        return win32::RECT { r.left + pc.bounds.left, r.top + pc.bounds.top,
            r.right + pc.bounds.left, r.bottom + pc.bounds.top };
    };
    const win32::RECT up = at(ArrowRect(true));
    const win32::RECT down = at(ArrowRect(false));
    if (down.top > up.bottom)
        painter.FillRect(
            { pc.bounds.left, up.bottom, pc.bounds.right, down.top }, SysColor::ScrollBar);
    for (const bool isUp : { true, false }) {
        const win32::RECT r = isUp ? up : down;
        // The arrow looks pressed only while the pointer is over it, matching when Repeat steps.
        const bool pressed = m_pointerOnHeld && m_held == (isUp ? Part::UpArrow : Part::DownArrow);
        painter.FillRect(r, SysColor::ButtonFace);
        const win32::RECT frame = painter.ButtonFrame(r, pressed, false);
        const win32::RECT face = pressed ? PressedShift(frame) : frame;
        painter.ArrowGlyph(face, isUp, Enabled());
    }
}

} // namespace toolkit
