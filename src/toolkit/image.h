// image.h: the persistent image of a form or picture box.
//
// A memory DC holding a 32 bpp bitmap the size of the window's drawing area, made with the
// Win32-named calls, so everything drawn through hdc() lands in it. Present() shows the
// parts written since the last present (the raster keeps that damage per bitmap, as a few
// rectangles); PresentRect() shows any part again, for Expose.
//
// The background picture: SetBackground() keeps a copy of a bitmap (assigning the image to
// Picture makes the current image the background). The image never gets lost, so the
// window always repaints from the image itself; the background is what Cls() and a
// growing window fill with. With no background those fill black.
#pragma once

#include "platform/damage.h"
#include "platform/win32.h"

namespace toolkit {

class PersistentImage {
public:
    PersistentImage() = default;
    ~PersistentImage();
    PersistentImage(const PersistentImage&) = delete;
    PersistentImage& operator=(const PersistentImage&) = delete;

    // Makes the DC and a black bitmap width x height (at least 1 x 1). False on failure.
    bool Create(int width, int height);
    // Releases the DC, the bitmap and the background copy.
    void Destroy();
    // New size; the old pixels stay at the top left, new ones come from the background.
    bool Resize(int width, int height);

    bool Exists() const { return m_dc != 0; }
    win32::HDC hdc() const { return m_dc; }
    win32::HBITMAP bitmap() const { return m_bitmap; }
    int width() const { return m_width; }
    int height() const { return m_height; }

    // Shows in `hwnd` what was drawn since the last present; nothing when nothing was.
    void Present(win32::HWND hwnd);
    // Shows a rectangle of the image (window coordinates, half-open), clipped to it.
    void PresentRect(win32::HWND hwnd, const win32::RECT& rect);
    // Shows the listed parts, each clipped to the image.
    void PresentDamage(win32::HWND hwnd, const platform::DamageList& damage);
    // Shows all of it and forgets the pending damage.
    void PresentAll(win32::HWND hwnd);

    // Keeps a copy of `picture` as the background (0: no background). When `picture` is
    // not the image itself the copy is also drawn into the image.
    void SetBackground(win32::HBITMAP picture);
    // Whether the image itself made the background is copied (the default). A window that
    // is never cleared and never changes size never reads that copy (a full-screen image
    // of its own): with false it keeps none, and Cls, Restore and growth fill black.
    void SetKeepsCopyOfItself(bool keep) { m_keepsCopyOfItself = keep; }
    win32::HBITMAP background() const { return m_background; }
    // Fills the image from the background (black where it has none).
    void Cls();
    // The same for a rectangle of the image (half-open, clipped to the image).
    void Restore(const win32::RECT& rect);

private:
    void FillFromBackground(int left, int top, int right, int bottom);

    win32::HDC m_dc = 0;
    win32::HBITMAP m_bitmap = 0;
    win32::HGDIOBJ m_stock = 0; // what the bitmap replaced in the DC
    win32::HBITMAP m_background = 0;
    bool m_keepsCopyOfItself = true;
    int m_width = 0;
    int m_height = 0;
};

} // namespace toolkit
