// vscroll_bar.h: the vertical scroll bar, windowless, as a spin button: two arrows.
//
// Value runs from Min at the top end to Max at the bottom end; Min may lie above Max (a
// spin button whose up arrow raises the number). The up arrow and the Up key move Value one
// step toward Min, the down arrow and Down one step toward Max, Home and End to the ends;
// an arrow held down repeats after 400 ms, then every 50 ms while the pointer stays on it.
// Value never leaves the range, and Change is raised only when it changes (by the arrows,
// the keys or SetValue). A bar taller than two square arrows shows its track between them.
#pragma once

#include "toolkit/control.h"
#include "toolkit/timer.h"

#include <cstdint>
#include <functional>

namespace toolkit {

class VScrollBar : public Control {
public:
    explicit VScrollBar(Form& owner);
    ~VScrollBar() override;

    std::int16_t Min() const { return m_min; }
    std::int16_t Max() const { return m_max; }
    std::int16_t Value() const { return m_value; }
    // A new range brings Value into it (raising Change when it moves).
    void SetMin(std::int16_t min);
    void SetMax(std::int16_t max);
    // Out-of-range values are brought to the nearer end.
    void SetValue(std::int16_t value);

    // Raised after Value changed; takes the control's Index.
    std::function<void(std::int16_t index)> Change;

    // The auto-repeat delays, milliseconds.
    static constexpr std::uint32_t FirstRepeatMs = 400;
    static constexpr std::uint32_t RepeatMs = 50;

    enum class Part : std::uint8_t { None, UpArrow, DownArrow };
    // The arrow held down now (None when none).
    Part Held() const { return m_held; }
    // The arrow at a point in pixels relative to the bar.
    Part PartAt(int x, int y) const;

    void Paint(PaintContext& pc) override;

protected:
    void OnMouseDown(std::int16_t button, std::int16_t shift, int x, int y) override;
    void OnMouseMove(std::int16_t button, std::int16_t shift, int x, int y) override;
    void OnMouseUp(std::int16_t button, std::int16_t shift, int x, int y) override;
    void OnKeyDown(std::int16_t& keyCode, std::int16_t shift) override;

private:
    // One step toward Min (up) or Max (down).
    void Step(bool towardMin);
    void Repeat();
    void Release();
    win32::RECT ArrowRect(bool up) const; // relative to the bar
    std::int16_t Clamp(std::int32_t value) const;

    std::int16_t m_min = 0;
    std::int16_t m_max = 32767;
    std::int16_t m_value = 0;
    Part m_held = Part::None;
    bool m_pointerOnHeld = false;
    Timer m_repeat;
};

} // namespace toolkit
