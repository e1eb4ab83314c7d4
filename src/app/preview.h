// preview.h: the preview mode: the animation inside another program's window.
//
// The host is named by the handle argument ("/p 123", "/p:123", "/p 0x1a00003") or, with
// "/p env", by the XSCREENSAVER_WINDOW variable that screen-saver daemons set for the
// programs they run in their own window (decimal or 0x-hexadecimal). A daemon's settings
// dialog passes the draw speed after it, "/p env -speed 5": that run uses it instead of
// the stored setting (and stores nothing); a speed outside 1 to 9 is refused. RunPreview makes the
// picture box of the hidden form VortelPreview a child of the host, as large as the host's
// client area, and runs the animation in it until the host is destroyed (or the process is
// asked to end).
#pragma once

#include "toolkit/form.h"
#include "toolkit/picture_box.h"

#include <optional>
#include <string_view>

namespace app {

// The hidden form whose picture box is handed to the host. It is never shown.
class VortelPreviewForm : public toolkit::Form {
public:
    VortelPreviewForm();
    toolkit::PictureBox PreviewPic { *this };
};

// The process's one reference to the hidden preview form.
extern toolkit::FormRef<VortelPreviewForm> VortelPreview;

// The exit status of a preview whose host is missing, malformed, no window, or has an
// empty client area: nothing is shown then.
constexpr int BadHostStatus = 2;

// The host window an argument text names: the handle argument, or with "env" after the
// switch, the value of `environmentWindow` (XSCREENSAVER_WINDOW; null when unset) read the
// same way. Nothing when there is no number there or it cannot be a window id (0 or
// negative).
std::optional<win32::HWND> PreviewHostArgument(
    std::string_view argumentText, const char* environmentWindow);

// The speed after "-speed" at the end of a preview's argument text, 0 when there is none
// or it is not 1 to 9.
std::int16_t PreviewSpeedArgument(std::string_view argumentText);

// The host of a preview (see PreviewHostArgument), or nothing with the status to end
// with: BadHostStatus with one line on stderr that says why (a missing or malformed
// handle, an unset variable, the root window, a handle that names no window), or 0 without
// a word for a daemon's window (from the variable) that is gone already.
std::optional<win32::HWND> ChooseHost(
    std::string_view argumentText, const char* environmentWindow, int* status);

// The preview mode. Returns the process's exit status: 0 once the host has gone (also
// while the preview starts) or the process was asked to end; BadHostStatus at once, with
// one line on stderr, when there is no host to draw in or the speed after the handle is
// not 1 to 9.
int RunPreview(std::string_view argumentText);
// The same with the draw speed given apart (0: the stored one); a speed in the text is
// not read.
int RunPreview(std::string_view argumentText, std::int16_t speed);

} // namespace app
