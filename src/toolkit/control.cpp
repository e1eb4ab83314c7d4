// control.cpp: child controls: their windows, placement and enabled state.
#include "toolkit/control.h"

#include "toolkit/form.h"
#include "toolkit/forms_internal.h"

#include <algorithm>

namespace toolkit {

Control::Control(Form& owner)
    : m_owner(owner)
{
    owner.m_controls.push_back(this);
}

Control::~Control()
{
    DestroyWindow();
    std::erase(m_owner.m_controls, this);
}

void Control::HandleEvent(const platform::Event&) { }

void Control::CreateWindow()
{
    if (m_hwnd || !m_owner.m_hwnd)
        return;
    platform::WindowDesc desc;
    desc.parent = m_owner.m_hwnd;
    desc.x = m_x;
    desc.y = m_y;
    desc.width = std::max(1, m_width);
    desc.height = std::max(1, m_height);
    desc.border = false;
    desc.showInTaskbar = false;
    platform::DisplayBackend& backend = platform::Backend();
    m_hwnd = backend.CreateWindow(desc);
    if (!m_hwnd)
        return;
    detail::RegisterWindow(m_hwnd, m_owner, this);
    if (!m_enabled)
        backend.EnableWindow(m_hwnd, false);
    if (m_visible)
        backend.ShowWindow(m_hwnd, true);
    Created();
}

void Control::DestroyWindow()
{
    if (!m_hwnd)
        return;
    Destroying();
    detail::UnregisterWindow(m_hwnd);
    platform::Backend().DestroyWindow(m_hwnd);
    m_hwnd = 0;
}

void Control::WindowGone()
{
    // Destroyed by someone else (its parent went): forget it without destroying it again.
    if (!m_hwnd)
        return;
    Destroying();
    detail::UnregisterWindow(m_hwnd);
    m_hwnd = 0;
}

void Control::Move(
    float left, std::optional<float> top, std::optional<float> width, std::optional<float> height)
{
    m_x = m_owner.FromScaleX(left);
    if (top)
        m_y = m_owner.FromScaleY(*top);
    const int oldWidth = m_width;
    const int oldHeight = m_height;
    if (width)
        m_width = std::max(1, m_owner.FromScaleX(*width));
    if (height)
        m_height = std::max(1, m_owner.FromScaleY(*height));
    if (m_hwnd)
        platform::Backend().MoveWindow(m_hwnd, m_x, m_y, m_width, m_height);
    if (m_width != oldWidth || m_height != oldHeight)
        SizeChanged();
}

float Control::Left() const { return m_owner.ToScaleX(m_x); }
float Control::Top() const { return m_owner.ToScaleY(m_y); }
float Control::ControlWidth() const { return m_owner.ToScaleX(m_width); }
float Control::ControlHeight() const { return m_owner.ToScaleY(m_height); }

void Control::SetVisible(bool visible)
{
    m_visible = visible;
    if (m_hwnd)
        platform::Backend().ShowWindow(m_hwnd, visible);
}

bool Control::Enabled() const
{
    return m_hwnd ? platform::Backend().IsWindowEnabled(m_hwnd) : m_enabled;
}

void Control::SetEnabled(bool enabled)
{
    m_enabled = enabled;
    if (m_hwnd)
        platform::Backend().EnableWindow(m_hwnd, enabled);
}

} // namespace toolkit
