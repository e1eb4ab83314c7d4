// password_prompt.cpp: the window "Screen Saver Password" that VerifyScreenSavePwd shows.
//
// Override-redirect, raised over the saver and centred on it, with pointer and keyboard
// grabbed (a grab that fails refuses) and the keyboard focus on it. One bullet per typed
// character; Enter is OK, Esc is Cancel, Backspace removes the last character, Ctrl+U all
// of them. 30 s without input refuse. The typed text goes straight into the caller's
// Secret; the window holds no other copy, in its caption or anywhere else.
#include "platform/backend.h"
#include "saver/password_windows.h"
#include "toolkit/form.h"
#include "toolkit/pump.h"
#include "toolkit/screen.h"

#include <algorithm>

namespace saver {
namespace {

constexpr int PromptWidth = 360;
constexpr int PromptHeight = 120;
constexpr int BulletSize = 8;
constexpr int BulletStep = 12;

// Fills a rectangle of `dc` with one colour: a 1x1 bitmap stretched over it.
void FillRect(win32::HDC dc, int x, int y, int width, int height, win32::COLORREF colour)
{
    const win32::HDC source = win32::CreateCompatibleDC(0);
    const win32::HBITMAP pixel = win32::CreateCompatibleBitmap(0, 1, 1);
    const win32::HGDIOBJ old = win32::SelectObject(source, pixel);
    win32::SetPixel(source, 0, 0, colour);
    win32::StretchBlt(dc, x, y, width, height, source, 0, 0, 1, 1, win32::SRCCOPY);
    win32::SelectObject(source, old);
    win32::DeleteObject(pixel);
    win32::DeleteDC(source);
}

class PromptForm : public toolkit::Form {
public:
    PromptForm()
        : Form("PasswordPrompt")
    {
        SetBorderStyle(toolkit::BorderStyle::None);
        SetShowInTaskbar(false);
        SetScaleMode(toolkit::ScaleMode::Pixels);
        SetOverrideRedirect(true);
    }

    enum class State : unsigned char { Asking, Done, Refusing };

    State state = State::Asking;
    PromptResult result = PromptResult::Cancelled;
    platform::Secret* typed = nullptr;
    win32::DWORD lastInput = 0;

    void Paint()
    {
        const win32::HDC dc = hdc();
        const int w = ClientPixelWidth(), h = ClientPixelHeight();
        FillRect(dc, 0, 0, w, h, win32::RGB(64, 64, 64));
        FillRect(dc, 2, 2, w - 4, h - 4, win32::RGB(212, 208, 200));
        // The entry field, white, with one bullet per character (as many as fit).
        const int fieldX = 20, fieldY = 50, fieldW = w - 40, fieldH = 24;
        FillRect(dc, fieldX, fieldY, fieldW, fieldH, win32::RGB(128, 128, 128));
        FillRect(dc, fieldX + 1, fieldY + 1, fieldW - 2, fieldH - 2, win32::RGB(255, 255, 255));
        const std::size_t count = typed ? typed->size() : 0;
        const std::size_t fit = std::size_t((fieldW - 8) / BulletStep);
        for (std::size_t i = 0; i < count && i < fit; ++i)
            FillRect(dc, fieldX + 6 + int(i) * BulletStep, fieldY + (fieldH - BulletSize) / 2,
                BulletSize, BulletSize, win32::RGB(0, 0, 0));
        // A red bar while a wrong password is being refused.
        if (state == State::Refusing)
            FillRect(dc, fieldX, fieldY + fieldH + 10, fieldW, 6, win32::RGB(192, 0, 0));
        Refresh();
    }

    void Finish(PromptResult how)
    {
        if (state != State::Asking)
            return;
        state = State::Done;
        result = how;
    }

protected:
    void KeyDown(std::int16_t& keyCode, std::int16_t shift) override
    {
        if (state != State::Asking)
            return;
        lastInput = win32::GetTickCount();
        const unsigned key = unsigned(keyCode) & 0xFFFF;
        if (key == win32::VK_RETURN)
            Finish(PromptResult::Entered);
        else if (key == win32::VK_ESCAPE)
            Finish(PromptResult::Cancelled);
        else if (key == win32::VK_BACK)
            typed->RemoveLast();
        else if (key == 'U' && (shift & toolkit::CtrlMask))
            typed->Clear();
        Paint();
    }

    void KeyPress(std::int16_t& keyAscii) override
    {
        if (state != State::Asking)
            return;
        const auto c = static_cast<unsigned char>(keyAscii);
        // Control characters (Enter, Backspace, Esc, Ctrl+letter) are keys, not text.
        if (c >= 0x20 && c != 0x7F)
            typed->Append(static_cast<char>(c));
        keyAscii = 0;
        Paint();
    }

    void MouseMove(std::int16_t, std::int16_t, float, float) override
    {
        lastInput = win32::GetTickCount();
    }
    void MouseDown(std::int16_t, std::int16_t, float, float) override
    {
        lastInput = win32::GetTickCount();
    }

    // Closed from outside (an ending signal): as Cancel.
    void QueryUnload(std::int16_t&, std::int16_t) override { Finish(PromptResult::Cancelled); }
};

class Prompt final : public PasswordPrompt {
public:
    ~Prompt() override { Close(); }

    PromptResult Ask(win32::HWND over, platform::Secret& typed) override
    {
        m_over = over;
        m_form = std::make_shared<PromptForm>();
        PromptForm& form = *m_form;
        form.typed = &typed;
        form.LoadForm();
        if (!form.IsLoaded())
            return PromptResult::Failed;
        form.SetCaption("Screen Saver Password");
        Centre(form, over);
        form.Show();
        platform::DisplayBackend& backend = platform::Backend();
        backend.RaiseWindow(form.hwnd());
        if (!backend.GrabInput(form.hwnd(), true))
            return PromptResult::Failed;
        backend.ActivateWindow(form.hwnd());
        form.Paint();
        form.lastInput = win32::GetTickCount();
        while (form.state == PromptForm::State::Asking && form.IsLoaded()) {
            toolkit::DoEvents();
            if (win32::GetTickCount() - form.lastInput >= PromptIdleLimitMs)
                form.Finish(PromptResult::TimedOut);
        }
        if (!form.IsLoaded())
            form.Finish(PromptResult::Cancelled);
        form.typed = nullptr;
        return form.result;
    }

    void ShowRefusal() override
    {
        if (!m_form || !m_form->IsLoaded())
            return;
        m_form->state = PromptForm::State::Refusing;
        m_form->Paint();
    }

    void Close() override
    {
        if (!m_form)
            return;
        const std::shared_ptr<PromptForm> form = std::move(m_form);
        form->typed = nullptr;
        if (form->IsLoaded())
            toolkit::Unload(*form);
        // The window the prompt was over had the input before: it gets it back.
        platform::DisplayBackend& backend = platform::Backend();
        if (m_over && backend.IsOwnWindow(m_over) && backend.IsVisible(m_over))
            backend.GrabInput(m_over, true);
    }

private:
    static void Centre(PromptForm& form, win32::HWND over)
    {
        platform::DisplayBackend& backend = platform::Backend();
        win32::RECT area { 0, 0, backend.ScreenWidth(), backend.ScreenHeight() };
        if (over)
            backend.GetRootRect(over, &area);
        const int x = area.left + (area.right - area.left - PromptWidth) / 2;
        const int y = area.top + (area.bottom - area.top - PromptHeight) / 2;
        const float tx = toolkit::Screen::TwipsPerPixelX();
        const float ty = toolkit::Screen::TwipsPerPixelY();
        form.Move(float(x) * tx, float(y) * ty, float(PromptWidth) * tx, float(PromptHeight) * ty);
    }

    std::shared_ptr<PromptForm> m_form;
    win32::HWND m_over = 0;
};

} // namespace

std::unique_ptr<PasswordPrompt> MakePasswordPrompt() { return std::make_unique<Prompt>(); }

} // namespace saver
