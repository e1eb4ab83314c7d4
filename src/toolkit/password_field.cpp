// password_field.cpp: the masked text entry.
#include "toolkit/password_field.h"

#include "toolkit/form.h"
#include "toolkit/painter.h"

#include <algorithm>
#include <string>

namespace toolkit {
namespace {

constexpr std::string_view Bullet = "\xE2\x97\x8F"; // U+25CF BLACK CIRCLE
constexpr int TextMargin = 3;

} // namespace

PasswordField::PasswordField(Form& owner)
    : Control(owner)
{
    SetFocusable(true);
}

void PasswordField::SetBuffer(platform::Secret* buffer)
{
    m_buffer = buffer;
    Invalidate();
}

void PasswordField::Clear()
{
    if (m_buffer)
        m_buffer->Clear();
    Edited();
}

void PasswordField::Edited()
{
    Invalidate();
    if (Changed)
        Changed();
}

void PasswordField::Paint(PaintContext& pc)
{
    Painter painter(pc.hdc, pc.clip);
    const win32::RECT inside = painter.SunkenFrame(pc.bounds);
    painter.FillRect(inside, Enabled() ? SysColor::Window : SysColor::ButtonFace);
    const win32::RECT text = Inset(inside, TextMargin);
    const int bulletWidth = std::max(1, painter.MeasureText(Bullet, 0, false).width);
    const int room = std::max(0, (text.right - text.left - 2) / bulletWidth);
    const std::size_t shown = std::min(Length(), std::size_t(room));
    std::string bullets;
    for (std::size_t i = 0; i < shown; ++i)
        bullets += Bullet;
    painter.DrawText(
        text, bullets, { SysColor::WindowText, HAlign::Left, VAlign::Center, false, false });
    if (HasFocus()) {
        // The caret: a line after the last bullet.
        const int x = text.left + int(shown) * bulletWidth + 1;
        const int h = painter.LineHeight();
        const int top = text.top + std::max(0, (text.bottom - text.top - h) / 2);
        painter.FillRect(
            { x, top, x + 1, std::min(int(text.bottom), top + h) }, SysColor::WindowText);
    }
}

void PasswordField::OnKeyDown(std::int16_t& keyCode, std::int16_t shift)
{
    const unsigned key = unsigned(keyCode) & 0xFFFF;
    if (key == win32::VK_BACK) {
        if (m_buffer)
            m_buffer->RemoveLast();
        Edited();
        keyCode = 0;
    } else if (key == 'U' && (shift & CtrlMask)) {
        Clear();
        keyCode = 0;
    }
}

void PasswordField::OnKeyPress(std::int16_t& keyAscii)
{
    const auto c = static_cast<unsigned char>(keyAscii);
    // Control characters (Backspace, Enter, Esc, Ctrl+letter) are keys, not text.
    if (c < 0x20 || c == 0x7F)
        return;
    if (m_buffer)
        m_buffer->Append(static_cast<char>(c));
    keyAscii = 0;
    Edited();
}

} // namespace toolkit
