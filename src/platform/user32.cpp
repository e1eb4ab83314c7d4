// user32.cpp: the window calls of win32.h over the display backend (GetDC and ReleaseDC
// live with the raster). Each call writes one trace line when it is the outermost call.
#include "platform/backend.h"
#include "platform/internal.h"
#include "platform/trace.h"
#include "platform/win32.h"

#include <string>

namespace platform::detail {
namespace {
// The Win32 cursor display count: the pointer is shown while it is >= 0.
int g_cursorCount = 0;
} // namespace

// Sets only the count; the backend is not told, so a pointer hidden before stays as the backend
// has it.
void ResetCursorCount() { g_cursorCount = 0; }

} // namespace platform::detail

namespace win32 {
namespace {

using platform::Backend;
using platform::trace::Hex;
using platform::trace::Line;
using platform::trace::Quote;
using platform::trace::Scope;

std::string RectText(const RECT& r)
{
    return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right)
        + " " + std::to_string(r.bottom);
}

} // namespace

HWND FindWindowA(const char* className, const char* windowName)
{
    Scope scope;
    // Windows here have no classes to search by: a class name matches nothing.
    HWND found = 0;
    // With a class name, or without a caption, the backend is not asked and the answer is 0.
    if (!className && windowName)
        found = Backend().FindWindowByCaption(windowName);
    // The line is written after the backend call because it carries the result; the same order
    // holds in the calls below.
    if (scope.Outer())
        Line("FindWindowA %s %s -> %s", Quote(className).c_str(), Quote(windowName).c_str(),
            Hex(found).c_str());
    return found;
}

BOOL BringWindowToTop(HWND hwnd)
{
    Scope scope;
    BOOL result = hwnd != 0 && Backend().RaiseWindow(hwnd);
    if (scope.Outer())
        Line("BringWindowToTop %s -> %d", Hex(hwnd).c_str(), result);
    return result;
}

// Raises the window first, then activates it. Only the activation decides the result; what
// RaiseWindow answers is dropped.
BOOL SetForegroundWindow(HWND hwnd)
{
    Scope scope;
    BOOL result = FALSE;
    if (hwnd != 0 && Backend().IsWindow(hwnd)) {
        Backend().RaiseWindow(hwnd);
        result = Backend().ActivateWindow(hwnd);
    }
    if (scope.Outer())
        Line("SetForegroundWindow %s -> %d", Hex(hwnd).c_str(), result);
    return result;
}

BOOL IsWindow(HWND hwnd)
{
    Scope scope;
    BOOL result = hwnd != 0 && Backend().IsWindow(hwnd);
    if (scope.Outer())
        Line("IsWindow %s -> %d", Hex(hwnd).c_str(), result);
    return result;
}

// On failure, a null rect included, the caller's rectangle is left as it was. On success its
// corner is 0, 0, so right and bottom are the width and height.
BOOL GetClientRect(HWND hwnd, RECT* rect)
{
    Scope scope;
    int width = 0, height = 0;
    BOOL result = rect && hwnd != 0 && Backend().GetClientSize(hwnd, &width, &height);
    if (result)
        *rect = RECT { 0, 0, width, height };
    // The rectangle is read only when result is true, since rect may be null otherwise. The
    // temporary string lives until the Line call has returned, which keeps its c_str() valid.
    if (scope.Outer())
        Line("GetClientRect %s -> %d%s", Hex(hwnd).c_str(), result,
            result ? (" {" + RectText(*rect) + "}").c_str() : "");
    return result;
}

// Returns the parent the backend reports from before the change. A child of 0 gives 0 without a
// backend call, while newParent is passed on as it is, 0 included.
HWND SetParent(HWND child, HWND newParent)
{
    Scope scope;
    HWND previous = child != 0 ? Backend().SetParent(child, newParent) : 0;
    if (scope.Outer())
        Line("SetParent %s %s -> %s", Hex(child).c_str(), Hex(newParent).c_str(),
            Hex(previous).c_str());
    return previous;
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement)
{
    Scope scope;
    RECT rect {};
    // The caller must have set length before the call, as in Win32; another value gives FALSE and
    // leaves the structure untouched.
    BOOL result = placement && placement->length == sizeof(WINDOWPLACEMENT) && hwnd != 0
        && Backend().GetRootRect(hwnd, &rect);
    if (result) {
        placement->flags = 0;
        // The state is reported as normal whatever the window's own is, and -1, -1 stands for no
        // minimized or maximized position.
        placement->showCmd = SW_SHOWNORMAL;
        placement->ptMinPosition = POINT { -1, -1 };
        placement->ptMaxPosition = POINT { -1, -1 };
        placement->rcNormalPosition = rect;
    }
    if (scope.Outer())
        Line("GetWindowPlacement %s -> %d%s", Hex(hwnd).c_str(), result,
            result ? (" {" + RectText(rect) + "}").c_str() : "");
    return result;
}

int GetSystemMetrics(int index)
{
    Scope scope;
    int value = 0;
    switch (index) {
    case SM_CXSCREEN:
        value = Backend().ScreenWidth();
        break;
    case SM_CYSCREEN:
        value = Backend().ScreenHeight();
        break;
    case SM_CYCAPTION:
        value = Backend().CaptionHeight();
        break;
    // An index not listed above answers 0, and the trace line still shows it.
    default:
        break;
    }
    if (scope.Outer())
        Line("GetSystemMetrics %d -> %d", index, value);
    return value;
}

BOOL EnableWindow(HWND hwnd, BOOL enable)
{
    Scope scope;
    // Win32 answers whether the window was disabled before the call.
    BOOL wasDisabled = hwnd != 0 && Backend().EnableWindow(hwnd, enable != FALSE);
    if (scope.Outer())
        Line("EnableWindow %s %d -> %d", Hex(hwnd).c_str(), enable, wasDisabled);
    return wasDisabled;
}

// Returns the count after the change. From 0, two hides give -1 and -2, and only the first hides
// the pointer; two shows then give -1 and 0, and only the second brings it back.
int ShowCursor(BOOL show)
{
    Scope scope;
    // A reference, so the change lands in the count that ResetCursorCount clears.
    int& count = platform::detail::g_cursorCount;
    // The pointer changes only when the count crosses from 0 to -1 or back.
    if (show) {
        if (++count == 0)
            Backend().SetCursorHidden(false);
    } else {
        if (--count == -1)
            Backend().SetCursorHidden(true);
    }
    if (scope.Outer())
        Line("ShowCursor %d -> %d", show, count);
    return count;
}

// Handles three actions; another one gives FALSE. winIni is only traced, and pvParam is traced as
// p or 0 rather than as an address, which would differ between runs.
BOOL SystemParametersInfoA(UINT action, UINT param, void* pvParam, UINT winIni)
{
    Scope scope;
    BOOL result = FALSE;
    if (action == SPI_SETSCREENSAVEACTIVE) {
        // A param of 0 switches the saver off, which here means suspending it; any other value
        // ends the suspension.
        Backend().SuspendScreenSaver(param == 0);
        result = TRUE;
    }
    if (action == SPI_GETSCREENSAVETIMEOUT && pvParam) {
        // Read into a local first, so the caller's int changes only when the backend has an
        // answer.
        int seconds = 0;
        if (Backend().ServerSaverTimeout(&seconds)) {
            *static_cast<int*>(pvParam) = seconds;
            result = TRUE;
        }
    }
    // The range is checked while param is still unsigned, so the conversion to int cannot turn
    // negative: 32767 is passed on, 32768 gives FALSE without a backend call.
    if (action == SPI_SETSCREENSAVETIMEOUT && param <= 32767)
        result = Backend().SetServerSaverTimeout(int(param)) ? TRUE : FALSE;
    if (scope.Outer())
        Line("SystemParametersInfoA %u %u %s %u -> %d", action, param, pvParam ? "p" : "0", winIni,
            result);
    return result;
}

HWND GetDesktopWindow()
{
    Scope scope;
    HWND root = Backend().Root();
    if (scope.Outer())
        Line("GetDesktopWindow -> %s", Hex(root).c_str());
    return root;
}

} // namespace win32
