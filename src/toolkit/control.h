// control.h: a child control of a form, with a window of its own.
//
// A control is a member of its form, made in the form's constructor with the form as its
// owner; its window is created when the form loads (a child of the form's window) and goes
// with the form's window. Positions and sizes are in the form's scale units (twips or
// pixels, see Form::ScaleMode), as design values until the form loads.
#pragma once

#include "platform/backend.h"
#include "platform/win32.h"

#include <optional>

namespace toolkit {

class Form;

class Control {
public:
    explicit Control(Form& owner);
    virtual ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    Form& Parent() const { return m_owner; }
    // The control's own window; 0 while the form is not loaded.
    win32::HWND hwnd() const { return m_hwnd; }

    // Placement in the form's scale units; trailing values left out keep their value.
    void Move(float left, std::optional<float> top = {}, std::optional<float> width = {},
        std::optional<float> height = {});
    float Left() const;
    float Top() const;
    float ControlWidth() const;
    float ControlHeight() const;
    // Size of the control's window in pixels.
    int PixelWidth() const { return m_width; }
    int PixelHeight() const { return m_height; }

    bool Visible() const { return m_visible; }
    void SetVisible(bool visible);
    bool Enabled() const;
    void SetEnabled(bool enabled);

protected:
    // Raised by the toolkit: the window has just been made / is about to go / is gone.
    virtual void Created() { }
    virtual void Destroying() { }
    // Every event for the control's window; input only while it and its form are enabled.
    virtual void HandleEvent(const platform::Event& event);
    // The size changed (window or design value), in pixels.
    virtual void SizeChanged() { }

private:
    friend class Form;
    friend struct FormAccess;
    void CreateWindow();
    void DestroyWindow();
    void WindowGone();

    Form& m_owner;
    win32::HWND m_hwnd = 0;
    int m_x = 0, m_y = 0, m_width = 100, m_height = 100; // pixels
    bool m_visible = true;
    bool m_enabled = true;
};

} // namespace toolkit
