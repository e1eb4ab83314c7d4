// form_controls.cpp: the form's side of its controls: the control list, tab order, focus,
// damage and the paint pass.
#include "platform/rect.h"
#include "platform/trace.h"
#include "toolkit/control.h"
#include "toolkit/form.h"
#include "toolkit/forms_internal.h"
#include "toolkit/painter.h"

#include <algorithm>

namespace toolkit {

using platform::IsEmpty;

// ---- The control list -------------------------------------------------------------------

void Form::AttachControl(Control& control) { m_controls.push_back(&control); }

void Form::DetachControl(Control& control)
{
    // The control is going: it gets no more events, LostFocus included.
    std::erase(m_controls, &control);
    if (m_focus == &control)
        m_focus = nullptr;
    if (m_default == &control)
        m_default = nullptr;
    if (m_cancel == &control)
        m_cancel = nullptr;
    if (m_capture == &control)
        m_capture = nullptr;
}

void Form::ControlChanged(Control& control)
{
    const bool live = control.Visible() && control.Enabled();
    if (m_capture == &control && !live)
        m_capture = nullptr;
    if (m_focus == &control && !control.CanFocus()) {
        Control* next = NextControl(&control, true, true);
        FocusControl(next != &control ? next : nullptr);
    }
}

// ---- Tab order and focus ----------------------------------------------------------------

std::vector<Control*> Form::TabOrder() const
{
    // Ties keep the order the controls were made in: sorted by (TabIndex, position).
    std::vector<std::pair<std::int16_t, size_t>> keys;
    keys.reserve(m_controls.size());
    for (size_t i = 0; i < m_controls.size(); ++i)
        keys.emplace_back(m_controls[i]->TabIndex(), i);
    std::sort(keys.begin(), keys.end());
    std::vector<Control*> order;
    order.reserve(keys.size());
    for (const auto& key : keys)
        order.push_back(m_controls[key.second]);
    return order;
}

Control* Form::NextControl(const Control* from, bool forward, bool tabStopsOnly) const
{
    std::vector<Control*> order = TabOrder();
    if (!forward)
        std::reverse(order.begin(), order.end());
    const size_t n = order.size();
    const auto at = std::find(order.begin(), order.end(), from);
    // From the start when `from` is null or not ours; otherwise from just after it, round
    // to `from` itself last.
    const size_t start = at == order.end() ? 0 : size_t(at - order.begin()) + 1;
    for (size_t i = 0; i < n; ++i) {
        Control* candidate = order[(start + i) % n];
        if (candidate->CanFocus() && (!tabStopsOnly || candidate->TabStop()))
            return candidate;
    }
    return nullptr;
}

bool Form::SelectNextControl(bool forward)
{
    Control* next = NextControl(m_focus, forward, true);
    return next && FocusControl(next);
}

void Form::FocusFirstControl()
{
    if (Control* first = NextControl(nullptr, true, true))
        FocusControl(first);
}

bool Form::FocusControl(Control* control)
{
    if (control && (&control->Parent() != this || !control->CanFocus()))
        return false;
    if (control == m_focus)
        return true;
    if (!m_loaded) {
        m_focus = nullptr;
        return control == nullptr;
    }
    detail::HandlerScope scope(*this);
    Control* old = m_focus;
    m_focus = control;
    if (old)
        old->RaiseLostFocus();
    // A LostFocus handler that moved the focus elsewhere has the last word.
    if (control && m_focus == control)
        control->RaiseGotFocus();
    return m_focus == control;
}

// ---- Damage and the paint pass ----------------------------------------------------------

void Form::Invalidate() { Invalidate(win32::RECT { 0, 0, m_clientWidth, m_clientHeight }); }

void Form::Invalidate(const win32::RECT& rect)
{
    // Before the load there is nothing to paint into: the load invalidates everything.
    if (!m_loaded)
        return;
    const win32::RECT clipped = Intersect(rect, { 0, 0, m_clientWidth, m_clientHeight });
    if (IsEmpty(clipped))
        return;
    m_damage.Add(clipped);
    detail::NotePaintPending(*this);
}

void Form::PaintBackground(PaintContext& pc) { m_view.Image().Restore(pc.clip); }

void Form::PaintPending() { PaintAndPresent(PresentMode::IfPainted); }

void Form::PaintAndPresent(PresentMode mode)
{
    const bool painted = PaintDamage();
    if (!m_hwnd || !m_visible || (mode == PresentMode::IfPainted && !painted))
        return;
    if (mode == PresentMode::All)
        m_view.Image().PresentAll(m_hwnd);
    else
        m_view.Image().Present(m_hwnd);
    platform::Backend().Flush();
}

bool Form::PaintDamage()
{
    if (!m_loaded || !m_visible || m_damage.Empty())
        return false;
    // The painting is the toolkit's own: none of its calls are trace lines.
    platform::trace::Scope trace;
    const platform::DamageList damage = m_damage;
    m_damage.Clear();
    const win32::RECT client { 0, 0, m_clientWidth, m_clientHeight };
    for (const win32::RECT& part : damage) {
        const win32::RECT clip = Intersect(part, client);
        if (IsEmpty(clip))
            continue;
        PaintContext pc { hdc(), client, clip };
        PaintBackground(pc);
        // A copy: a Paint that makes or drops a control does not upset the walk.
        const std::vector<Control*> controls = m_controls;
        for (Control* control : controls) {
            if (control->IsWindowed() || !control->Visible()
                || std::find(m_controls.begin(), m_controls.end(), control) == m_controls.end())
                continue;
            PaintContext cpc { hdc(), control->PixelRect(), Intersect(clip, control->PixelRect()) };
            if (!IsEmpty(cpc.clip))
                control->Paint(cpc);
        }
    }
    return true;
}

} // namespace toolkit
