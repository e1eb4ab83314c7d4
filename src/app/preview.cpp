// preview.cpp: RunPreview and the hidden form VortelPreview.
#include "app/preview.h"

#include "app/speed.h"
#include "app/switches.h"
#include "engine/animate.h"
#include "platform/backend.h"
#include "platform/names.h"
#include "platform/win32.h"
#include "toolkit/command_line.h"
#include "toolkit/screen.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace app {

toolkit::FormRef<VortelPreviewForm> VortelPreview;

VortelPreviewForm::VortelPreviewForm()
    : Form("VortelPreview")
{
    SetCaption(names::kPreviewCaption);
    SetBorderStyle(toolkit::BorderStyle::None);
    SetShowInTaskbar(false);
    PreviewPic.SetScaleMode(toolkit::ScaleMode::Pixels);
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The handle argument's text without the blanks around it.
std::string_view HandleText(std::string_view argumentText)
{
    std::string_view text = argumentText.size() > 3 ? argumentText.substr(3) : std::string_view();
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Splits " -speed N" (or " --speed N") off the end of an argument text: the rest, and N's text
// (empty when there is no such option).
std::pair<std::string_view, std::string_view> SplitSpeed(std::string_view text)
{
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    const size_t blank = text.find_last_of(" \t");
    if (blank == std::string_view::npos || blank < 3)
        return { text, {} };
    std::string_view rest = text.substr(0, blank);
    while (!rest.empty() && IsBlank(rest.back()))
        rest.remove_suffix(1);
    constexpr std::string_view option = "-speed";
    if (rest.size() < option.size() || rest.substr(rest.size() - option.size()) != option)
        return { text, {} };
    const std::string_view value = text.substr(blank + 1);
    rest.remove_suffix(option.size());
    if (!rest.empty() && rest.back() == '-')
        rest.remove_suffix(1); // "--speed" too
    if (rest.size() < 3 || !IsBlank(rest.back()))
        return { text, {} };
    return { rest, value };
}

bool IsEnvWord(std::string_view text)
{
    if (text.size() != 3)
        return false;
    for (size_t i = 0; i < 3; ++i) {
        if ((text[i] | 0x20) != "env"[i])
            return false;
    }
    return true;
}

// Unloads the hidden form and empties its reference.
void UnloadPreview()
{
    if (VortelPreview)
        toolkit::Unload(*VortelPreview);
    VortelPreview.Reset();
    platform::Backend().UseDesktopPictureOf(0);
    platform::Backend().HonourPowerSaving(false);
}

bool CoversScreen(win32::HWND host)
{
    platform::DisplayBackend& backend = platform::Backend();
    win32::RECT rect {};
    return backend.GetRootRect(host, &rect) && rect.left <= 0 && rect.top <= 0
        && rect.right >= backend.ScreenWidth() && rect.bottom >= backend.ScreenHeight();
}

} // namespace

std::optional<win32::HWND> PreviewHostArgument(
    std::string_view argumentText, const char* environmentWindow)
{
    argumentText = SplitSpeed(argumentText).first;
    std::optional<std::int32_t> handle;
    if (IsEnvWord(HandleText(argumentText))) {
        // The variable's value is read as a handle argument of its own.
        if (environmentWindow)
            handle = toolkit::HandleArgument(std::string("/p ") + environmentWindow);
    } else {
        handle = toolkit::HandleArgument(argumentText);
    }
    if (!handle || *handle <= 0)
        return std::nullopt;
    return win32::HWND(*handle);
}

std::int16_t PreviewSpeedArgument(std::string_view argumentText)
{
    const std::string_view value = SplitSpeed(argumentText).second;
    return value.size() == 1 && value[0] >= '1' && value[0] <= '9' ? std::int16_t(value[0] - '0')
                                                                   : 0;
}

namespace {

void Say(const std::string& line) { std::fprintf(stderr, "vortel: %s\n", line.c_str()); }

std::string Hex(win32::HWND hwnd)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", unsigned(hwnd));
    return text;
}

// A host that is gone by now: it was destroyed while we started, a normal end (0).
// Otherwise it cannot hold the picture: said, and BadHostStatus.
int CannotDrawIn(win32::HWND host, const char* why)
{
    if (!win32::IsWindow(host))
        return 0;
    Say("cannot draw in the window " + Hex(host) + ": " + why);
    return BadHostStatus;
}

} // namespace

std::optional<win32::HWND> ChooseHost(
    std::string_view argumentText, const char* environmentWindow, int* status)
{
    *status = BadHostStatus;
    argumentText = SplitSpeed(argumentText).first;
    const std::string_view text = HandleText(argumentText);
    const bool fromEnvironment = IsEnvWord(text);
    const std::optional<win32::HWND> host = PreviewHostArgument(argumentText, environmentWindow);
    if (fromEnvironment && !environmentWindow) {
        Say("/p env takes the window from XSCREENSAVER_WINDOW, which is not set");
        return std::nullopt;
    }
    constexpr const char* forms = " (decimal, or 0x hex as xwininfo prints it)";
    if (text.empty()) {
        Say(std::string("/p needs the id of the window to draw in") + forms);
        return std::nullopt;
    }
    if (!host) {
        if (fromEnvironment)
            Say(std::string("XSCREENSAVER_WINDOW=\"") + environmentWindow
                + "\" is not a window id");
        else
            Say("\"" + std::string(text) + "\" is not a window id" + forms);
        return std::nullopt;
    }
    // The desktop itself belongs to no program and never goes: the run would have no end.
    if (*host == win32::GetDesktopWindow()) {
        Say(Hex(*host) + " is the root window, which never goes away; vortel -root draws there");
        return std::nullopt;
    }
    if (!win32::IsWindow(*host)) {
        // A daemon's window that went before we looked: it no longer wants a saver.
        if (fromEnvironment) {
            *status = 0;
            return std::nullopt;
        }
        Say("there is no window " + Hex(*host));
        return std::nullopt;
    }
    *status = 0;
    return host;
}

int RunPreview(std::string_view argumentText)
{
    const std::string_view speedText = SplitSpeed(argumentText).second;
    const std::int16_t speed = PreviewSpeedArgument(argumentText);
    if (!speedText.empty() && speed == 0) {
        Say(BadSpeedLine("-speed", speedText));
        return BadHostStatus;
    }
    return RunPreview(argumentText, speed);
}

int RunPreview(std::string_view argumentText, std::int16_t speed)
{
    // A display without other programs' windows to draw in says so and shows nothing.
    if (const char* refusal = platform::Backend().ForeignParentRefusal()) {
        std::fputs(refusal, stderr);
        return BadHostStatus;
    }
    // 1. The host. A handle that names no window (or the desktop itself) ends the mode at
    // once: the run would have no end.
    int status = 0;
    const std::optional<win32::HWND> hostArgument
        = ChooseHost(argumentText, std::getenv(names::kDaemonWindowVariable), &status);
    if (!hostArgument)
        return status;
    const win32::HWND host = *hostArgument;
    // The landscape is the user's desktop even where a daemon has blanked the screen for
    // its window: its picture of the desktop, or the screen before the window shows.
    platform::Backend().UseDesktopPictureOf(host);
    // A host that covers the screen is a daemon's window: while it shows the saver the
    // monitor keeps its power-saving times.
    platform::Backend().HonourPowerSaving(CoversScreen(host));

    SetSpeedForThisProcess(speed);

    // 2. The hidden form, never shown.
    VortelPreview.Load();
    if (!VortelPreview->IsLoaded() || !VortelPreview->PreviewPic.hwnd()) {
        UnloadPreview();
        return 1;
    }
    toolkit::PictureBox& picture = VortelPreview->PreviewPic;

    // 3. The host's client area; an empty one leaves nothing to draw in.
    win32::RECT client {};
    if (!win32::GetClientRect(host, &client) || client.right <= 0 || client.bottom <= 0) {
        UnloadPreview();
        return CannotDrawIn(host, "it has no area");
    }

    // 4. The picture box as large as that area, in the form's twips.
    picture.Move(0, 0, float(double(client.right) * toolkit::Screen::TwipsPerPixelX()),
        float(double(client.bottom) * toolkit::Screen::TwipsPerPixelY()));

    // 5. Into the host. A host that went meanwhile (or cannot hold a picture) ends the mode.
    const win32::HWND previousParent = win32::SetParent(picture.hwnd(), host);
    if (previousParent == 0) {
        UnloadPreview();
        return CannotDrawIn(host, "it takes no child window (an input-only window?)");
    }

    // 6. The animation, until the host and the picture box with it are destroyed.
    engine::AnimateTornadoes(picture);

    // 7 to 9. The picture box back to the form (nothing when it is gone), then the form.
    if (picture.hwnd())
        win32::SetParent(picture.hwnd(), previousParent);
    UnloadPreview();
    return 0;
}

} // namespace app
