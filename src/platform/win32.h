// win32.h: the Win32-named calls the program makes, with their own names and argument
// order, implemented by this folder on Linux: a software raster (gdi32), windows over a
// display backend (user32), time and version (kernel32), a per-user registry file
// (advapi32) and the two built-in screen-saver password services.
//
// Handles are 32-bit values. Results follow Win32: 0 for failure, a handle or nonzero
// for success. Every declaration here is our own.
#pragma once

#include <cstdint>

namespace win32 {

// ---- Types -------------------------------------------------------------------------
using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using UINT = std::uint32_t;
using HANDLE = std::uint32_t;
using HWND = std::uint32_t;
using HDC = std::uint32_t;
using HBITMAP = std::uint32_t;
using HGDIOBJ = std::uint32_t;
using HKEY = std::uint32_t;
using HMODULE = std::uint32_t;
using COLORREF = std::uint32_t; // 0x00BBGGRR
using FARPROC = void (*)();

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

struct POINT {
    LONG x;
    LONG y;
};

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct WINDOWPLACEMENT {
    UINT length;
    UINT flags;
    UINT showCmd;
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition;
};

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFOA) == 148);

constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b)
{
    return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16);
}

// ---- Constants ---------------------------------------------------------------------
// Raster operations, recognised by their whole 32-bit value.
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr DWORD SRCAND = 0x008800C6;
constexpr DWORD SRCPAINT = 0x00EE0086;
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD DSNA = 0x00220326; // destination AND NOT source

constexpr UINT DIB_RGB_COLORS = 0;
constexpr DWORD BI_RGB = 0;
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

constexpr UINT SPI_GETSCREENSAVETIMEOUT = 14; // pvParam: an int, the timeout in seconds
constexpr UINT SPI_SETSCREENSAVETIMEOUT = 15; // uiParam: the timeout in seconds
constexpr UINT SPI_SETSCREENSAVEACTIVE = 17;
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CYCAPTION = 4;

constexpr UINT SW_HIDE = 0;
constexpr UINT SW_SHOWNORMAL = 1;

// Virtual key codes of KeyDown/KeyUp events; letters and digits are their upper-case ASCII.
constexpr UINT VK_BACK = 0x08;
constexpr UINT VK_TAB = 0x09;
constexpr UINT VK_CLEAR = 0x0C; // keypad 5 without Num Lock
constexpr UINT VK_RETURN = 0x0D;
constexpr UINT VK_SHIFT = 0x10;
constexpr UINT VK_CONTROL = 0x11;
constexpr UINT VK_MENU = 0x12; // Alt
constexpr UINT VK_PAUSE = 0x13;
constexpr UINT VK_CAPITAL = 0x14;
constexpr UINT VK_ESCAPE = 0x1B;
constexpr UINT VK_SPACE = 0x20;
constexpr UINT VK_PRIOR = 0x21; // Page Up
constexpr UINT VK_NEXT = 0x22; // Page Down
constexpr UINT VK_END = 0x23;
constexpr UINT VK_HOME = 0x24;
constexpr UINT VK_LEFT = 0x25;
constexpr UINT VK_UP = 0x26;
constexpr UINT VK_RIGHT = 0x27;
constexpr UINT VK_DOWN = 0x28;
constexpr UINT VK_SNAPSHOT = 0x2C; // Print Screen
constexpr UINT VK_INSERT = 0x2D;
constexpr UINT VK_DELETE = 0x2E;
constexpr UINT VK_LWIN = 0x5B;
constexpr UINT VK_RWIN = 0x5C;
constexpr UINT VK_APPS = 0x5D; // the menu key
constexpr UINT VK_NUMPAD0 = 0x60; // to VK_NUMPAD9 = 0x69
constexpr UINT VK_MULTIPLY = 0x6A;
constexpr UINT VK_ADD = 0x6B;
constexpr UINT VK_SUBTRACT = 0x6D;
constexpr UINT VK_DECIMAL = 0x6E;
constexpr UINT VK_DIVIDE = 0x6F;
constexpr UINT VK_F1 = 0x70; // to VK_F24 = 0x87
constexpr UINT VK_NUMLOCK = 0x90;
constexpr UINT VK_SCROLL = 0x91;
// Punctuation keys, named by their place on a US keyboard.
constexpr UINT VK_OEM_1 = 0xBA; // ; :
constexpr UINT VK_OEM_PLUS = 0xBB;
constexpr UINT VK_OEM_COMMA = 0xBC;
constexpr UINT VK_OEM_MINUS = 0xBD;
constexpr UINT VK_OEM_PERIOD = 0xBE;
constexpr UINT VK_OEM_2 = 0xBF; // / ?
constexpr UINT VK_OEM_3 = 0xC0; // ` ~
constexpr UINT VK_OEM_4 = 0xDB; // [ {
constexpr UINT VK_OEM_5 = 0xDC; // \ |
constexpr UINT VK_OEM_6 = 0xDD; // ] }
constexpr UINT VK_OEM_7 = 0xDE; // ' "
constexpr UINT VK_OEM_102 = 0xE2; // < > beside the left Shift of ISO keyboards
// A key that has no virtual key code of its own (media keys and the like).
constexpr UINT VK_UNMAPPED = 0xFF;

constexpr HKEY HKEY_CURRENT_USER = 0x80000001;
constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

// ---- user32 ------------------------------------------------------------------------
HWND FindWindowA(const char* className, const char* windowName);
BOOL BringWindowToTop(HWND hwnd);
BOOL SetForegroundWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
BOOL GetClientRect(HWND hwnd, RECT* rect);
HWND SetParent(HWND child, HWND newParent);
BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement);
int GetSystemMetrics(int index);
BOOL EnableWindow(HWND hwnd, BOOL enable);
int ShowCursor(BOOL show);
BOOL SystemParametersInfoA(UINT action, UINT param, void* pvParam, UINT winIni);
HWND GetDesktopWindow();
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);

// ---- gdi32 -------------------------------------------------------------------------
HDC CreateCompatibleDC(HDC hdc);
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitCount, const void* bits);
HBITMAP CreateDIBSection(
    HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
BOOL DeleteDC(HDC hdc);
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop);
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY,
    int srcWidth, int srcHeight, DWORD rop);
COLORREF GetPixel(HDC hdc, int x, int y);
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);

// ---- kernel32 ----------------------------------------------------------------------
DWORD GetTickCount();
BOOL GetVersionExA(OSVERSIONINFOA* info);
HMODULE LoadLibraryA(const char* name);
FARPROC GetProcAddress(HMODULE module, const char* name);

// ---- advapi32 ----------------------------------------------------------------------
LONG RegOpenKeyA(HKEY key, const char* subKey, HKEY* result);
LONG RegQueryValueExA(
    HKEY key, const char* valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* dataSize);
LONG RegSetValueExA(
    HKEY key, const char* valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);
LONG RegCloseKey(HKEY key);

// ---- password.cpl and mpr, found with LoadLibraryA / GetProcAddress ----------------
using VerifyScreenSavePwdProc = BOOL (*)(HWND hwnd);
using PwdChangePasswordAProc
    = DWORD (*)(const char* provider, HWND owner, DWORD reserved1, DWORD reserved2);

} // namespace win32
