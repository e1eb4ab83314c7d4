// image.cpp: the persistent image of a form or picture box.
#include "toolkit/image.h"

#include "platform/backend.h"
#include "platform/gdi.h"
#include "platform/rect.h"

#include <algorithm>

namespace toolkit {
namespace {

bool ViewOf(win32::HBITMAP bitmap, platform::PixelView* view)
{
    // The backend brings the pixels up to date when it reads them (gdi.h, SettleStorage).
    platform::gdi::BitmapInfo info;
    if (!platform::gdi::PeekBitmapInfo(bitmap, &info)
        || info.format != platform::gdi::Format::Xrgb32)
        return false;
    view->pixels = reinterpret_cast<const std::uint32_t*>(info.bits);
    view->stride = info.stride / 4;
    view->width = info.width;
    view->height = info.height;
    return true;
}

// Copies `source` (drawn by `sourceDc` when it is selected there, else selected into a
// DC of its own for the copy) into a new colour bitmap of the same size.
win32::HBITMAP CopyBitmap(win32::HBITMAP source, win32::HDC sourceDc)
{
    platform::gdi::BitmapInfo info;
    if (!platform::gdi::GetBitmapInfo(source, &info))
        return 0;
    const win32::HDC screenCompatible = win32::CreateCompatibleDC(0);
    if (!screenCompatible)
        return 0;
    win32::HBITMAP copy = win32::CreateCompatibleBitmap(0, info.width, info.height);
    const win32::HGDIOBJ stock = copy ? win32::SelectObject(screenCompatible, copy) : 0;
    bool copied = false;
    if (stock) {
        // A bitmap can be selected into only one DC at a time, so the image's own bitmap is read
        // through the DC that already holds it.
        if (sourceDc) {
            copied = win32::BitBlt(screenCompatible, 0, 0, info.width, info.height, sourceDc, 0, 0,
                         win32::SRCCOPY)
                != 0;
        } else if (const win32::HDC from = win32::CreateCompatibleDC(0)) {
            if (const win32::HGDIOBJ old = win32::SelectObject(from, source)) {
                copied = win32::BitBlt(screenCompatible, 0, 0, info.width, info.height, from, 0, 0,
                             win32::SRCCOPY)
                    != 0;
                win32::SelectObject(from, old);
            }
            win32::DeleteDC(from);
        }
        // The copy has to leave the DC before either is deleted, and the caller needs it free to
        // select elsewhere.
        win32::SelectObject(screenCompatible, stock);
    }
    win32::DeleteDC(screenCompatible);
    // The caller gets a complete copy or 0, never a half-made bitmap.
    if (!copied && copy) {
        win32::DeleteObject(copy);
        copy = 0;
    }
    return copy;
}

} // namespace

PersistentImage::~PersistentImage() { Destroy(); }

bool PersistentImage::Create(int width, int height)
{
    // This drops the background copy too, so a recreated image starts without one.
    Destroy();
    width = std::max(width, 1);
    height = std::max(height, 1);
    m_dc = win32::CreateCompatibleDC(0);
    if (!m_dc)
        return false;
    m_bitmap = win32::CreateCompatibleBitmap(0, width, height);
    if (m_bitmap)
        m_stock = win32::SelectObject(m_dc, m_bitmap);
    // Destroy left m_stock at 0, so this one test catches both a failed bitmap and a failed
    // select.
    if (!m_stock) {
        Destroy();
        return false;
    }
    m_width = width;
    m_height = height;
    // Discards the damage of the fresh bitmap, so the first Present sends only what is drawn from
    // here on.
    platform::gdi::TakeDamage(m_bitmap);
    return true;
}

void PersistentImage::Destroy()
{
    // A bitmap still selected into a DC cannot be deleted, so the stock one goes back first.
    if (m_dc && m_stock)
        win32::SelectObject(m_dc, m_stock);
    if (m_bitmap)
        win32::DeleteObject(m_bitmap);
    if (m_dc)
        win32::DeleteDC(m_dc);
    if (m_background)
        win32::DeleteObject(m_background);
    m_dc = 0;
    m_bitmap = 0;
    m_stock = 0;
    m_background = 0;
    m_width = 0;
    m_height = 0;
}

bool PersistentImage::Resize(int width, int height)
{
    // Clamped before the comparison below, so asking for 0 x 0 on a 1 x 1 image counts as no
    // change.
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (!m_dc)
        return Create(width, height);
    if (width == m_width && height == m_height)
        return true;
    const win32::HBITMAP bigger = win32::CreateCompatibleBitmap(0, width, height);
    const win32::HDC scratch = bigger ? win32::CreateCompatibleDC(0) : 0;
    const win32::HGDIOBJ scratchStock = scratch ? win32::SelectObject(scratch, bigger) : 0;
    // Nothing of the image has been touched yet, so a failure here leaves the old picture and size
    // intact.
    if (!scratchStock) {
        if (scratch)
            win32::DeleteDC(scratch);
        if (bigger)
            win32::DeleteObject(bigger);
        return false;
    }
    win32::BitBlt(scratch, 0, 0, m_width, m_height, m_dc, 0, 0, win32::SRCCOPY);
    win32::SelectObject(scratch, scratchStock);
    win32::DeleteDC(scratch);
    // The DC itself stays, so handles taken from hdc() remain good, while those from bitmap() do
    // not. Selecting the new bitmap releases the old one for deletion.
    win32::SelectObject(m_dc, bigger);
    win32::DeleteObject(m_bitmap);
    const int oldWidth = m_width;
    const int oldHeight = m_height;
    m_bitmap = bigger;
    m_width = width;
    m_height = height;
    // Two strips cover the new area without overlap: from 100 x 80 to 150 x 120 they are (100,
    // 0)-(150, 120) and (0, 80)-(100, 120). When a side shrinks, its strip is empty and the fill
    // returns at once.
    FillFromBackground(oldWidth, 0, width, height);
    FillFromBackground(0, oldHeight, std::min(oldWidth, width), height);
    // The next Present will not show the resized picture; the caller does that with PresentAll or
    // PresentRect.
    platform::gdi::TakeDamage(m_bitmap);
    return true;
}

void PersistentImage::Present(win32::HWND hwnd)
{
    if (!m_bitmap)
        return;
    // Taking the list also clears it, so a second Present with no drawing between sends nothing.
    const platform::DamageList damage = platform::gdi::TakeDamageList(m_bitmap);
    if (!damage.Empty())
        PresentDamage(hwnd, damage);
}

void PersistentImage::PresentRect(win32::HWND hwnd, const win32::RECT& rect)
{
    PresentDamage(hwnd, platform::DamageList(rect));
}

void PersistentImage::PresentDamage(win32::HWND hwnd, const platform::DamageList& damage)
{
    platform::PixelView view;
    if (!hwnd || !m_bitmap || !ViewOf(m_bitmap, &view))
        return;
    platform::DamageList inside;
    for (const win32::RECT& rect : damage)
        inside.Add(win32::RECT { std::max<win32::LONG>(rect.left, 0),
            std::max<win32::LONG>(rect.top, 0), std::min<win32::LONG>(rect.right, view.width),
            std::min<win32::LONG>(rect.bottom, view.height) });
    if (!inside.Empty())
        platform::Backend().PresentDamage(hwnd, view, inside);
}

void PersistentImage::PresentAll(win32::HWND hwnd)
{
    if (!m_bitmap)
        return;
    platform::gdi::TakeDamage(m_bitmap);
    PresentRect(hwnd, { 0, 0, m_width, m_height });
}

void PersistentImage::SetBackground(win32::HBITMAP picture)
{
    if (!m_dc)
        return;
    if (m_background) {
        win32::DeleteObject(m_background);
        m_background = 0;
    }
    // Removing the background leaves the pixels as they are; black appears only with the next Cls,
    // Restore or growth.
    if (!picture)
        return;
    const bool own = picture == m_bitmap;
    if (own && !m_keepsCopyOfItself)
        return;
    m_background = CopyBitmap(picture, own ? m_dc : 0);
    // The image's own pixels already show the picture, so only a foreign one has to be drawn in.
    if (!own)
        Cls();
}

void PersistentImage::Cls() { FillFromBackground(0, 0, m_width, m_height); }

void PersistentImage::Restore(const win32::RECT& rect)
{
    const win32::RECT inside = platform::Intersect(rect, { 0, 0, m_width, m_height });
    FillFromBackground(inside.left, inside.top, inside.right, inside.bottom);
}

void PersistentImage::FillFromBackground(int left, int top, int right, int bottom)
{
    if (!m_dc || right <= left || bottom <= top)
        return;
    // Black goes down first, so the area is cleared even where the background does not reach or
    // its DC cannot be made.
    win32::BitBlt(m_dc, left, top, right - left, bottom - top, 0, 0, 0, win32::BLACKNESS);
    if (!m_background)
        return;
    const win32::HDC from = win32::CreateCompatibleDC(0);
    if (!from)
        return;
    if (const win32::HGDIOBJ old = win32::SelectObject(from, m_background)) {
        // Source and destination share coordinates, which pins the background to the image's top
        // left and makes a partial Restore line up with a full Cls.
        win32::BitBlt(m_dc, left, top, right - left, bottom - top, from, left, top, win32::SRCCOPY);
        win32::SelectObject(from, old);
    }
    win32::DeleteDC(from);
}

} // namespace toolkit
