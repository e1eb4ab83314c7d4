// password_field.h: a masked text entry, windowless: one bullet per character typed.
//
// The text lives in a platform::Secret that the field edits but does not own (SetBuffer),
// so the only copy is the caller's wiped buffer: the field keeps none, shows none, and
// gives none to its caption or to any window property. The text is UTF-8, as the keyboard
// types it: a KeyPress a byte, the bytes of one character one after the other. The field
// gathers a character's bytes and takes the character whole, or refuses it whole and says
// so (Refused): never half of one, and never one left out without a word. Backspace
// removes the last character, whatever its length in bytes, and Ctrl+U all of them (both
// swallowed, so the form does not see them). Enter, Esc and Tab are the form's (default
// button, cancel button, focus); control characters are keys, not text. With more text
// than fits, the field shows the bullets of the last characters.
//
// What it refuses: bytes that are no UTF-8 character (a stray or cut-off sequence, an
// overlong form, a surrogate), the C1 control characters (U+0080 to U+009F), and a
// character whose bytes would not fit in the Secret (255 bytes: 255 ASCII letters, 127
// Cyrillic ones, 85 euro signs). A refusal is remembered until ForgetRefusals, so that the
// form can tell text the user typed whole from text that lost a character.
#pragma once

#include "platform/secret.h"
#include "toolkit/control.h"

#include <functional>

namespace toolkit {

// Why the field did not take a character.
enum class TextRefusal : unsigned char {
    NotText, // no character of UTF-8, or a control character of the C1 range
    TooLong, // its bytes would pass the buffer's end
};

class PasswordField : public Control {
public:
    explicit PasswordField(Form& owner);
    ~PasswordField() override;

    // The buffer to edit; null: none (the field shows nothing and takes no text).
    void SetBuffer(platform::Secret* buffer);
    platform::Secret* Buffer() const { return m_buffer; }
    std::size_t Length() const { return m_buffer ? m_buffer->size() : 0; } // in bytes
    std::size_t Characters() const; // of the UTF-8 text: one bullet each
    // Empties the buffer.
    void Clear();

    // Whether a character was refused since the buffer was set or ForgetRefusals ran, or
    // one is still cut off (a key's bytes end within a character).
    bool RefusedAny() const { return m_refusedAny || m_pendingSize > 0; }
    // Forgets them, and a character cut off with them.
    void ForgetRefusals();

    // Raised after every change of the text (typing, Backspace, Ctrl+U, Clear); takes the
    // control's Index, as the scroll bar's Change does.
    std::function<void(std::int16_t index)> Change;
    // Raised for every character the field did not take, with the reason.
    std::function<void(std::int16_t index, TextRefusal why)> Refused;

    void Paint(PaintContext& pc) override;

protected:
    void OnKeyDown(std::int16_t& keyCode, std::int16_t shift) override;
    void OnKeyPress(std::int16_t& keyAscii) override;
    void OnLostFocus() override;

private:
    void Edited();
    void Take(unsigned char byte);
    void TakeCharacter();
    void Refuse(TextRefusal why);
    void DropPending();

    platform::Secret* m_buffer = nullptr;
    // The bytes of the character being gathered: as secret as the buffer, wiped once used.
    unsigned char m_pending[4] = {};
    std::size_t m_pendingSize = 0;
    std::size_t m_pendingNeed = 0; // its length, from its first byte
    bool m_refusedAny = false;
};

} // namespace toolkit
