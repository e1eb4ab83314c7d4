// password_change.cpp: the dialog "Change Screen Saver Password" that PwdChangePasswordA
// shows.
//
// Owned by the window the handle names (placed over it), else centred on the screen. The
// old password (when one is set), then the new one twice; Tab and Shift+Tab move between
// the fields, Enter is OK, Esc is Cancel, Backspace and Ctrl+U edit. A wrong old password
// or a confirmation that differs is said in the window, which stays up with its fields
// cleared. The typed text goes straight into the caller's Secrets.
#include "platform/backend.h"
#include "saver/password_windows.h"
#include "toolkit/form.h"
#include "toolkit/pump.h"
#include "toolkit/screen.h"

#include <algorithm>
#include <array>

namespace saver {
namespace {

constexpr int DialogWidth = 380;
constexpr int DialogHeight = 200;
constexpr int FieldHeight = 24;
constexpr int BulletSize = 8;
constexpr int BulletStep = 12;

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

class ChangeForm : public toolkit::Form {
public:
    ChangeForm()
        : Form("ChangePassword")
    {
        SetBorderStyle(toolkit::BorderStyle::FixedSingle);
        SetShowInTaskbar(true);
        SetScaleMode(toolkit::ScaleMode::Pixels);
    }

    enum class State : unsigned char { Asking, Accepted, Cancelled };

    State state = State::Asking;
    std::array<platform::Secret*, 3> fields {};
    std::size_t fieldCount = 0;
    std::size_t focus = 0;
    bool problem = false;

    void Paint()
    {
        const win32::HDC dc = hdc();
        const int w = ClientPixelWidth(), h = ClientPixelHeight();
        FillRect(dc, 0, 0, w, h, win32::RGB(212, 208, 200));
        for (std::size_t i = 0; i < fieldCount; ++i) {
            const int x = 20, y = 20 + int(i) * 44, fw = w - 40;
            const win32::COLORREF edge
                = i == focus ? win32::RGB(0, 0, 160) : win32::RGB(128, 128, 128);
            FillRect(dc, x - 1, y - 1, fw + 2, FieldHeight + 2, edge);
            FillRect(dc, x + 1, y + 1, fw - 2, FieldHeight - 2, win32::RGB(255, 255, 255));
            const std::size_t count = fields[i] ? fields[i]->size() : 0;
            const std::size_t fit = std::size_t((fw - 8) / BulletStep);
            for (std::size_t c = 0; c < count && c < fit; ++c)
                FillRect(dc, x + 6 + int(c) * BulletStep, y + (FieldHeight - BulletSize) / 2,
                    BulletSize, BulletSize, win32::RGB(0, 0, 0));
        }
        if (problem)
            FillRect(dc, 20, h - 24, w - 40, 6, win32::RGB(192, 0, 0));
        Refresh();
    }

protected:
    void KeyDown(std::int16_t& keyCode, std::int16_t shift) override
    {
        if (state != State::Asking || fieldCount == 0)
            return;
        const unsigned key = unsigned(keyCode) & 0xFFFF;
        platform::Secret& field = *fields[focus];
        if (key == win32::VK_RETURN)
            state = State::Accepted;
        else if (key == win32::VK_ESCAPE)
            state = State::Cancelled;
        else if (key == win32::VK_TAB)
            focus = (shift & toolkit::ShiftMask) ? (focus + fieldCount - 1) % fieldCount
                                                 : (focus + 1) % fieldCount;
        else if (key == win32::VK_BACK)
            field.RemoveLast();
        else if (key == 'U' && (shift & toolkit::CtrlMask))
            field.Clear();
        Paint();
    }

    void KeyPress(std::int16_t& keyAscii) override
    {
        if (state != State::Asking || fieldCount == 0)
            return;
        const auto c = static_cast<unsigned char>(keyAscii);
        if (c >= 0x20 && c != 0x7F)
            fields[focus]->Append(static_cast<char>(c));
        keyAscii = 0;
        Paint();
    }

    // The window manager's close button, or an ending signal: as Cancel.
    void QueryUnload(std::int16_t&, std::int16_t) override { state = State::Cancelled; }
};

class Dialog final : public ChangeDialog {
public:
    ~Dialog() override { Close(); }

    bool Ask(win32::HWND owner, bool askOld, ChangeRequest& request) override
    {
        if (!m_form) {
            m_form = std::make_shared<ChangeForm>();
            m_form->LoadForm();
            if (!m_form->IsLoaded())
                return false;
            m_form->SetCaption("Change Screen Saver Password");
            Place(*m_form, owner);
            m_form->Show();
            platform::Backend().ActivateWindow(m_form->hwnd());
        }
        ChangeForm& form = *m_form;
        if (!form.IsLoaded())
            return false;
        form.fieldCount = 0;
        if (askOld)
            form.fields[form.fieldCount++] = &request.oldPassword;
        form.fields[form.fieldCount++] = &request.newPassword;
        form.fields[form.fieldCount++] = &request.confirmation;
        form.focus = 0;
        form.state = ChangeForm::State::Asking;
        form.Paint();
        while (form.state == ChangeForm::State::Asking && form.IsLoaded())
            toolkit::DoEvents();
        const bool accepted = form.state == ChangeForm::State::Accepted && form.IsLoaded();
        form.fields = {};
        form.fieldCount = 0;
        return accepted;
    }

    void ShowProblem(ChangeProblem) override
    {
        if (m_form)
            m_form->problem = true;
    }

    void Close() override
    {
        if (!m_form)
            return;
        const std::shared_ptr<ChangeForm> form = std::move(m_form);
        form->fields = {};
        if (form->IsLoaded())
            toolkit::Unload(*form);
    }

private:
    // Over the owner when the handle names a window, else centred on the screen.
    static void Place(ChangeForm& form, win32::HWND owner)
    {
        platform::DisplayBackend& backend = platform::Backend();
        win32::RECT area { 0, 0, backend.ScreenWidth(), backend.ScreenHeight() };
        if (owner && backend.IsWindow(owner))
            backend.GetRootRect(owner, &area);
        const int x = std::max(0, area.left + (area.right - area.left - DialogWidth) / 2);
        const int y = std::max(0, area.top + (area.bottom - area.top - DialogHeight) / 2);
        const float tx = toolkit::Screen::TwipsPerPixelX();
        const float ty = toolkit::Screen::TwipsPerPixelY();
        form.Move(float(x) * tx, float(y) * ty, float(DialogWidth) * tx, float(DialogHeight) * ty);
    }

    std::shared_ptr<ChangeForm> m_form;
};

} // namespace

std::unique_ptr<ChangeDialog> MakeChangeDialog() { return std::make_unique<Dialog>(); }

} // namespace saver
