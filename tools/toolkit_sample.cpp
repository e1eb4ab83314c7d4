// vortel-toolkit-sample: a small form of the toolkit's controls on the X display, for the
// x11 tests and for screenshots: a label with an access key, a field that shows what is
// typed into it, OK (the default button), Cancel (the cancel button, which closes the form),
// a button with an access key, and a picture box (a child window) with a pattern in it.
//
// Every event that reaches a control is one line on stdout ("Field KeyPress 53",
// "OK Click", ...), flushed at once; when the form is first active the line
// "ready FORM PICTURE" gives both window ids (0x%08X). Exit status 0 when the form was
// closed, 1 when the display cannot be opened.
// Usage: vortel-toolkit-sample
#include "platform/backend.h"
#include "toolkit/control.h"
#include "toolkit/form.h"
#include "toolkit/painter.h"
#include "toolkit/picture_box.h"
#include "toolkit/pump.h"

#include <cstdio>
#include <string>

namespace {

using toolkit::HAlign;
using toolkit::SysColor;
using toolkit::VAlign;

void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// What every sample control reports.
void Report(toolkit::Control& control, const std::string& name)
{
    auto& e = control.Events();
    e.GotFocus = [name](std::int16_t) { Say(name + " GotFocus"); };
    e.LostFocus = [name](std::int16_t) { Say(name + " LostFocus"); };
    e.Click = [name](std::int16_t) { Say(name + " Click"); };
    e.KeyDown = [name](std::int16_t, std::int16_t& code, std::int16_t shift) {
        Say(name + " KeyDown " + std::to_string(code) + " " + std::to_string(shift));
    };
    e.KeyPress = [name](std::int16_t, std::int16_t& ascii) {
        Say(name + " KeyPress " + std::to_string(ascii));
    };
}

class SampleLabel : public toolkit::Control {
public:
    explicit SampleLabel(toolkit::Form& owner)
        : Control(owner)
    {
        SetFocusable(false);
    }
    void Paint(toolkit::PaintContext& pc) override
    {
        toolkit::Painter painter(pc.hdc, pc.clip);
        painter.FillRect(pc.bounds, SysColor::ButtonFace);
        painter.DrawText(
            pc.bounds, Caption(), { SysColor::ButtonText, HAlign::Left, VAlign::Center });
    }
};

// A box that shows the characters typed into it while it has the focus.
class SampleField : public toolkit::Control {
public:
    explicit SampleField(toolkit::Form& owner)
        : Control(owner)
    {
    }
    void Paint(toolkit::PaintContext& pc) override
    {
        toolkit::Painter painter(pc.hdc, pc.clip);
        const win32::RECT inner = painter.SunkenFrame(pc.bounds);
        painter.FillRect(inner, HasFocus() ? SysColor::Highlight : SysColor::Window);
        painter.DrawText(toolkit::Inset(inner, 2), m_text,
            { HasFocus() ? SysColor::HighlightText : SysColor::WindowText, HAlign::Left,
                VAlign::Center, false, false });
    }

protected:
    void OnKeyPress(std::int16_t& ascii) override
    {
        if (ascii == 8 && !m_text.empty())
            m_text.pop_back();
        else if (ascii >= 32 && ascii < 127 && m_text.size() < 40)
            m_text.push_back(char(ascii));
        Invalidate();
    }

private:
    std::string m_text;
};

class SampleButton : public toolkit::Control {
public:
    explicit SampleButton(toolkit::Form& owner)
        : Control(owner)
    {
    }
    void Paint(toolkit::PaintContext& pc) override
    {
        toolkit::Painter painter(pc.hdc, pc.clip);
        painter.FillRect(pc.bounds, SysColor::ButtonFace);
        const bool isDefault = Parent().DefaultControl() == this;
        win32::RECT face = painter.ButtonFrame(pc.bounds, m_pressed, isDefault);
        if (m_pressed)
            face = { face.left + 1, face.top + 1, face.right + 1, face.bottom + 1 };
        painter.DrawText(
            face, Caption(), { SysColor::ButtonText, HAlign::Center, VAlign::Center, false });
        if (HasFocus())
            painter.FocusRect(toolkit::Inset(face, 1));
    }
    bool PressesOnEnter() const override { return true; }

protected:
    void OnMouseDown(std::int16_t button, std::int16_t, int, int) override
    {
        if (button == toolkit::LeftButton) {
            m_pressed = true;
            Invalidate();
        }
    }
    void OnMouseUp(std::int16_t button, std::int16_t shift, int x, int y) override
    {
        if (button != toolkit::LeftButton)
            return;
        m_pressed = false;
        Invalidate();
        Control::OnMouseUp(button, shift, x, y);
    }
    void OnKeyUp(std::int16_t& code, std::int16_t) override
    {
        if (code == std::int16_t(win32::VK_SPACE))
            Press();
    }

private:
    bool m_pressed = false;
};

class SampleForm : public toolkit::Form {
public:
    SampleForm()
        : Form("SampleForm")
    {
        SetCaption("Vortel Toolkit Sample");
        SetBorderStyle(toolkit::BorderStyle::FixedSingle);
        Move(600, 600, 3900, 2700);
        Picture.Move(60, 60, 2400, 1350);
        NameLbl.Move(60, 1530, 600, 300);
        NameLbl.SetCaption("&Name:");
        Field.Move(660, 1500, 1800, 345);
        OkBtn.Move(2640, 60, 975, 375);
        OkBtn.SetCaption("OK");
        CancelBtn.Move(2640, 540, 975, 375);
        CancelBtn.SetCaption("Cancel");
        TestBtn.Move(2640, 1020, 975, 375);
        TestBtn.SetCaption("&Test");
        Picture.SetTabStop(false);
        SetDefaultControl(&OkBtn);
        SetCancelControl(&CancelBtn);
        Report(Field, "Field");
        Report(OkBtn, "OK");
        Report(CancelBtn, "Cancel");
        Report(TestBtn, "Test");
        Report(Picture, "Picture");
        CancelBtn.Events().Click = [this](std::int16_t) {
            Say("Cancel Click");
            toolkit::Unload(*this);
        };
    }

    toolkit::PictureBox Picture { *this };
    SampleLabel NameLbl { *this };
    SampleField Field { *this };
    SampleButton OkBtn { *this };
    SampleButton CancelBtn { *this };
    SampleButton TestBtn { *this };

protected:
    void Load() override
    {
        DrawPattern();
        Show();
    }
    void Activate() override
    {
        if (m_ready)
            return;
        m_ready = true;
        char line[64];
        std::snprintf(
            line, sizeof line, "ready 0x%08X 0x%08X", unsigned(hwnd()), unsigned(Picture.hwnd()));
        Say(line);
    }
    void PaintBackground(toolkit::PaintContext& pc) override
    {
        toolkit::Painter(pc.hdc, pc.clip).FillRect(pc.bounds, SysColor::ButtonFace);
    }
    void KeyDown(std::int16_t& code, std::int16_t) override
    {
        Say("Form KeyDown " + std::to_string(code));
    }

private:
    // Diagonal bands in the picture box, drawn once into its persistent image.
    void DrawPattern()
    {
        const int w = Picture.PixelWidth();
        const int h = Picture.PixelHeight();
        toolkit::Painter painter(Picture.hdc(), { 0, 0, w, h });
        for (int x = -h; x < w; x += 8) {
            for (int y = 0; y < h; ++y) {
                const win32::COLORREF c = ((x / 8) & 1) ? 0x00A06030 : 0x00D0A060;
                painter.FillRect({ x + y, y, x + y + 8, y + 1 }, c);
            }
        }
        Picture.Refresh();
    }

    bool m_ready = false;
};

toolkit::FormRef<SampleForm> Sample;

} // namespace

int main()
{
    if (!platform::UseX11Backend())
        return 1;
    Sample.Load();
    toolkit::RunUntilNoFormLoaded();
    return 0;
}
