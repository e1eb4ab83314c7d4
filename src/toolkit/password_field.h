// password_field.h: a masked text entry, windowless: one bullet per character typed.
//
// The text lives in a platform::Secret that the field edits but does not own (SetBuffer),
// so the only copy is the caller's wiped buffer: the field keeps none, shows none, and
// gives none to its caption or to any window property. The text is UTF-8: printable
// characters are appended (as the KeyPress bytes come); Backspace removes the last
// character and Ctrl+U all of them (both swallowed, so the form does
// not see them). Enter, Esc and Tab are the form's (default button, cancel button, focus).
// With more text than fits, the field shows the bullets of the last characters.
#pragma once

#include "platform/secret.h"
#include "toolkit/control.h"

#include <functional>

namespace toolkit {

class PasswordField : public Control {
public:
    explicit PasswordField(Form& owner);

    // The buffer to edit; null: none (the field shows nothing and takes no text).
    void SetBuffer(platform::Secret* buffer);
    platform::Secret* Buffer() const { return m_buffer; }
    std::size_t Length() const { return m_buffer ? m_buffer->size() : 0; } // in bytes
    std::size_t Characters() const; // of the UTF-8 text: one bullet each
    // Empties the buffer.
    void Clear();

    // Raised after every change of the text (typing, Backspace, Ctrl+U, Clear); takes the
    // control's Index, as the scroll bar's Change does.
    std::function<void(std::int16_t index)> Change;

    void Paint(PaintContext& pc) override;

protected:
    void OnKeyDown(std::int16_t& keyCode, std::int16_t shift) override;
    void OnKeyPress(std::int16_t& keyAscii) override;

private:
    void Edited();

    platform::Secret* m_buffer = nullptr;
    bool m_dropping = false; // the bytes of a character that did not fit
};

} // namespace toolkit
