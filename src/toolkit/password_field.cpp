// password_field.cpp: the masked text entry.
#include "toolkit/password_field.h"

#include "toolkit/form.h"
#include "toolkit/painter.h"

#include <algorithm>
#include <string.h>
#include <string>

namespace toolkit {
namespace {

constexpr std::string_view Bullet = "\xE2\x97\x8F"; // U+25CF BLACK CIRCLE
constexpr int TextMargin = 3;

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The bytes of the UTF-8 sequence that starts with `lead`; 0 for a byte no character starts
// with (a continuation, the overlong C0 and C1, and what would pass U+10FFFF).
std::size_t SequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead < 0xC2)
        return 0;
    return lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
}

// A whole sequence of SequenceLength(bytes[0]) bytes, continuations checked: whether it is
// a character the field takes (no overlong form, surrogate, value past U+10FFFF, nor a C1
// control).
bool Acceptable(const unsigned char* bytes, std::size_t size)
{
    if (size == 2)
        return !(bytes[0] == 0xC2 && bytes[1] < 0xA0); // U+0080 to U+009F
    if (size == 3)
        return !(bytes[0] == 0xE0 && bytes[1] < 0xA0) && !(bytes[0] == 0xED && bytes[1] > 0x9F);
    if (size == 4)
        return !(bytes[0] == 0xF0 && bytes[1] < 0x90) && !(bytes[0] == 0xF4 && bytes[1] > 0x8F);
    return true;
}

} // namespace

PasswordField::PasswordField(Form& owner)
    : Control(owner)
{
    SetFocusable(true);
}

PasswordField::~PasswordField() { DropPending(); }

void PasswordField::SetBuffer(platform::Secret* buffer)
{
    DropPending();
    m_buffer = buffer;
    m_refusedAny = false;
    Invalidate();
}

void PasswordField::Clear()
{
    DropPending();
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
    // A new key: what came of the last one is all there is (a character cut off is none).
    if (m_pendingSize)
        Refuse(TextRefusal::NotText);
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
    if (c < 0x20 || c == 0x7F) {
        if (m_pendingSize)
            Refuse(TextRefusal::NotText);
        return;
    }
    keyAscii = 0;
    Take(c);
}

void PasswordField::ForgetRefusals()
{
    DropPending();
    m_refusedAny = false;
}

void PasswordField::OnLostFocus()
{
    Control::OnLostFocus();
    if (m_pendingSize)
        Refuse(TextRefusal::NotText);
}

// One byte of the typed text, gathered until its character is whole.
void PasswordField::Take(unsigned char byte)
{
    if (m_pendingSize && !IsContinuation(byte))
        Refuse(TextRefusal::NotText); // the character before was cut off; this one starts anew
    if (!m_pendingSize) {
        m_pendingNeed = SequenceLength(byte);
        if (m_pendingNeed == 0) {
            Refuse(TextRefusal::NotText);
            return;
        }
    }
    m_pending[m_pendingSize++] = byte;
    if (m_pendingSize == m_pendingNeed)
        TakeCharacter();
}

void PasswordField::TakeCharacter()
{
    if (!Acceptable(m_pending, m_pendingSize)) {
        Refuse(TextRefusal::NotText);
        return;
    }
    if (!m_buffer) {
        DropPending();
        return;
    }
    // Whole or not at all: Append refuses at the last byte that still leaves room for the NUL.
    if (m_buffer->size() + m_pendingSize >= platform::Secret::Capacity) {
        Refuse(TextRefusal::TooLong);
        return;
    }
    for (std::size_t i = 0; i < m_pendingSize; ++i)
        m_buffer->Append(static_cast<char>(m_pending[i]));
    DropPending();
    Edited();
}

void PasswordField::Refuse(TextRefusal why)
{
    DropPending();
    m_refusedAny = true;
    if (Refused)
        Refused(Index(), why);
}

void PasswordField::DropPending()
{
    explicit_bzero(m_pending, sizeof m_pending);
    m_pendingSize = 0;
    m_pendingNeed = 0;
}

std::size_t PasswordField::Characters() const
{
    std::size_t count = 0;
    for (std::size_t i = 0; m_buffer && i < m_buffer->size(); ++i)
        count += IsContinuation(static_cast<unsigned char>(m_buffer->c_str()[i])) ? 0 : 1;
    return count;
}

} // namespace toolkit
