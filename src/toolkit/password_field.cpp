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

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The bytes of the UTF-8 sequence that starts with `lead`.
std::size_t SequenceLength(unsigned char lead)
{
    return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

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
    if (Change)
        Change(Index());
}

void PasswordField::Paint(PaintContext& pc)
{
    Painter painter(pc.hdc, pc.clip);
    const win32::RECT inside = painter.SunkenFrame(pc.bounds);
    painter.FillRect(inside, Enabled() ? SysColor::Window : SysColor::ButtonFace);
    const win32::RECT text = Inset(inside, TextMargin);
    const int bulletWidth = std::max(1, painter.MeasureText(Bullet, 0, false).width);
    const int room = std::max(0, (text.right - text.left - 2) / bulletWidth);
    const std::size_t shown = std::min(Characters(), std::size_t(room));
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
        // The whole last character, whatever its length in UTF-8.
        while (m_buffer && !m_buffer->empty()
            && IsContinuation(static_cast<unsigned char>(m_buffer->c_str()[m_buffer->size() - 1])))
            m_buffer->RemoveLast();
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
    keyAscii = 0;
    // Text comes as UTF-8, a byte at a time: a character that would not fit whole is left
    // out, with the rest of its bytes.
    if (!IsContinuation(c))
        m_dropping = m_buffer && m_buffer->size() + SequenceLength(c) >= platform::Secret::Capacity;
    if (!m_buffer || m_dropping)
        return;
    m_buffer->Append(static_cast<char>(c));
    Edited();
}

std::size_t PasswordField::Characters() const
{
    std::size_t count = 0;
    for (std::size_t i = 0; m_buffer && i < m_buffer->size(); ++i)
        count += IsContinuation(static_cast<unsigned char>(m_buffer->c_str()[i])) ? 0 : 1;
    return count;
}

} // namespace toolkit
