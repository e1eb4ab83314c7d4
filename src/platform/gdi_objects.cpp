// gdi_objects.cpp: the gdi32 objects: the handle table, bitmaps, memory DCs and screen DCs,
// selection, deletion, GetPixel/SetPixel, and the query calls of gdi.h.
//
// Sections: handle table; bitmap storage; gdi.h queries; creating; selecting and deleting;
// screen DCs (GetDC/ReleaseDC); single pixels.
//
// Handles are 32-bit: the slot index in the low 16 bits, the slot's generation in the high
// 16 bits. A slot's generation changes when it is freed, so a stale handle never finds the
// object that reused its slot. DCs and bitmaps share the table; 0 is never a handle.
#include "platform/backend.h"
#include "platform/gdi_internal.h"
#include "platform/trace.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <sys/mman.h>

namespace platform::gdi {
namespace detail {

void FreeStorage::operator()(std::uint32_t* p) const
{
    if (mapped)
        munmap(p, mapped);
    else
        std::free(p);
}

namespace {

using namespace win32;

// ---- Handle table ------------------------------------------------------------------
enum class SlotKind : std::uint8_t { Free, Dc, Bitmap };

struct Slot {
    std::uint16_t generation = 1;
    SlotKind kind = SlotKind::Free;
    Dc dc;
    std::unique_ptr<Bitmap> bitmap; // heap-held, so pointers survive table growth
};

constexpr std::uint32_t kMaxSlots = 0xFFFF;

struct Table {
    std::vector<Slot> slots; // slot 0 is never used: handle 0 means failure
    std::vector<std::uint32_t> freeSlots;
    int liveDcs = 0;
    int liveBitmaps = 0;
    HBITMAP stock = 0;
};

Table& State();

Slot* Find(std::uint32_t handle, SlotKind kind)
{
    Table& table = State();
    const std::uint32_t index = handle & 0xFFFF;
    if (index == 0 || index >= table.slots.size())
        return nullptr;
    Slot& slot = table.slots[index];
    if (slot.kind != kind || slot.generation != (handle >> 16))
        return nullptr;
    return &slot;
}

std::uint32_t HandleOf(const Table& table, const Slot& slot)
{
    const auto index = std::uint32_t(&slot - table.slots.data());
    return (std::uint32_t(slot.generation) << 16) | index;
}

Slot* Allocate(SlotKind kind)
{
    Table& table = State();
    std::uint32_t index;
    if (!table.freeSlots.empty()) {
        index = table.freeSlots.back();
        table.freeSlots.pop_back();
    } else {
        if (table.slots.size() > kMaxSlots)
            return nullptr;
        if (table.slots.empty())
            table.slots.emplace_back();
        index = std::uint32_t(table.slots.size());
        table.slots.emplace_back();
    }
    Slot& slot = table.slots[index];
    slot.kind = kind;
    return &slot;
}

void Free(Slot& slot)
{
    Table& table = State();
    slot.kind = SlotKind::Free;
    slot.dc = Dc {};
    // Blits that wait for these pixels, or read them, run first; a present may still be
    // owed from them: the backend shows it before they go.
    if (slot.bitmap)
        BeforeWrite(*slot.bitmap);
    if (slot.bitmap && slot.bitmap->storage && HasBackend())
        Backend().ReleaseImage(slot.bitmap->Bits(),
            std::size_t(slot.bitmap->stride) * std::size_t(slot.bitmap->height));
    slot.bitmap.reset();
    slot.generation = std::uint16_t(slot.generation + 1);
    if (slot.generation == 0)
        slot.generation = 1;
    table.freeSlots.push_back(std::uint32_t(&slot - table.slots.data()));
}

// ---- Bitmap storage ----------------------------------------------------------------

constexpr int kMaxSide = 32767;
constexpr std::int64_t kMaxBytes = std::int64_t(1) << 30;

// A zero-filled (black) bitmap, or nullptr when the size is out of range or memory is short.
std::unique_ptr<Bitmap> NewBitmap(Format format, int width, int height, bool topDown)
{
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        return nullptr;
    const int stride = RowBytes(format, width);
    const std::int64_t bytes = std::int64_t(stride) * height;
    if (bytes > kMaxBytes)
        return nullptr;
    auto bitmap = std::make_unique<Bitmap>();
    bitmap->format = format;
    bitmap->width = width;
    bitmap->height = height;
    bitmap->stride = stride;
    bitmap->topDown = topDown;
    constexpr std::size_t kPage = 4096;
    const std::size_t size = (std::size_t(bytes) + 4 + kPage - 1) / kPage * kPage;
    // A large bitmap's pages are fresh and zero: a surface the caller writes only a corner
    // of (the engine's work surfaces) takes only that corner's memory.
    constexpr std::size_t kMapFrom = 256 * 1024;
    if (size >= kMapFrom) {
        void* pages
            = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED)
            return nullptr;
        bitmap->storage = std::unique_ptr<std::uint32_t, FreeStorage>(
            static_cast<std::uint32_t*>(pages), FreeStorage { size });
        return bitmap;
    }
    bitmap->storage.reset(static_cast<std::uint32_t*>(std::aligned_alloc(kPage, size)));
    if (!bitmap->storage)
        return nullptr;
    std::memset(bitmap->storage.get(), 0, size);
    return bitmap;
}

HBITMAP AddBitmap(std::unique_ptr<Bitmap> bitmap)
{
    if (!bitmap)
        return 0;
    Slot* slot = Allocate(SlotKind::Bitmap);
    if (!slot)
        return 0;
    slot->bitmap = std::move(bitmap);
    ++State().liveBitmaps;
    return HandleOf(State(), *slot);
}

Table& State()
{
    static Table table = [] {
        Table t;
        t.slots.resize(2);
        Slot& slot = t.slots[1];
        slot.kind = SlotKind::Bitmap;
        slot.bitmap = NewBitmap(Format::Mono1, 1, 1, true);
        slot.bitmap->stock = true;
        t.stock = HandleOf(t, slot);
        return t;
    }();
    return table;
}

HDC AddDc(const Dc& dc)
{
    Slot* slot = Allocate(SlotKind::Dc);
    if (!slot)
        return 0;
    slot->dc = dc;
    ++State().liveDcs;
    return HandleOf(State(), *slot);
}

} // namespace

int RowBytes(Format format, int width)
{
    switch (format) {
    case Format::Mono1:
        return (width + 15) / 16 * 2;
    case Format::Xrgb32:
        return width * 4;
    case Format::Bgr24:
        return (width * 3 + 3) & ~3;
    case Format::Coverage8:
        return width;
    }
    return 0;
}

Bitmap* FindBitmap(HBITMAP handle)
{
    Slot* slot = Find(handle, SlotKind::Bitmap);
    return slot ? slot->bitmap.get() : nullptr;
}

Dc* FindDc(HDC handle)
{
    Slot* slot = Find(handle, SlotKind::Dc);
    return slot ? &slot->dc : nullptr;
}

Bitmap* DcBitmap(HDC handle)
{
    Dc* dc = FindDc(handle);
    if (!dc || dc->kind != DcKind::Memory)
        return nullptr;
    return FindBitmap(dc->bitmap);
}

namespace {
void (*g_guardHook)() = nullptr;
} // namespace

Bitmap* DcBitmapToWrite(HDC handle)
{
    Bitmap* bitmap = DcBitmapToBlit(handle);
    if (bitmap)
        BeforeWrite(*bitmap);
    return bitmap;
}

Bitmap* DcBitmapToBlit(HDC handle)
{
    Bitmap* bitmap = DcBitmap(handle);
    if (bitmap && bitmap->guarded) {
        // The hook moves the pixels (MoveStorage, which ends the guard) or gives the bitmap
        // memory of its own; either way they may be written once it returns.
        if (g_guardHook)
            g_guardHook();
        bitmap->guarded = false;
    }
    return bitmap;
}

void AddDamage(Bitmap& bitmap, int left, int top, int right, int bottom)
{
    bitmap.damage.Add(RECT { left, top, right, bottom });
    if (bitmap.lazy)
        bitmap.written.Add(RECT { left, top, right, bottom });
}

} // namespace detail

// ---- gdi.h queries -----------------------------------------------------------------
using namespace detail;
using namespace win32;

bool GetBitmapInfo(HBITMAP handle, BitmapInfo* info)
{
    Bitmap* bitmap = FindBitmap(handle);
    if (!bitmap || !info)
        return false;
    BeforeReadAll(*bitmap);
    *info = BitmapInfo { bitmap->format, bitmap->width, bitmap->height, bitmap->stride,
        bitmap->Bits(), bitmap->topDown };
    return true;
}

bool PeekBitmapInfo(HBITMAP handle, BitmapInfo* info)
{
    Bitmap* bitmap = FindBitmap(handle);
    if (!bitmap || !info)
        return false;
    *info = BitmapInfo { bitmap->format, bitmap->width, bitmap->height, bitmap->stride,
        bitmap->Bits(), bitmap->topDown };
    return true;
}

bool KeepStorageLazy(const void* bits)
{
    for (Slot& slot : State().slots) {
        Bitmap* bitmap = slot.kind == SlotKind::Bitmap ? slot.bitmap.get() : nullptr;
        if (bitmap && !bitmap->stock && bitmap->Bits() == bits) {
            // What it held before is unknown to TakeWrittenStorage: all of it, once.
            if (!bitmap->lazy)
                bitmap->writtenAll = true;
            bitmap->lazy = true;
            return true;
        }
    }
    return false;
}

bool TakeWrittenStorage(const void* bits, DamageList* written)
{
    for (Slot& slot : State().slots) {
        Bitmap* bitmap = slot.kind == SlotKind::Bitmap ? slot.bitmap.get() : nullptr;
        if (!bitmap || !bitmap->lazy || bitmap->Bits() != bits)
            continue;
        SettleStorage(bits);
        *written = bitmap->writtenAll ? DamageList(RECT { 0, 0, bitmap->width, bitmap->height })
                                      : bitmap->written;
        bitmap->written.Clear();
        bitmap->writtenAll = false;
        return true;
    }
    return false;
}

bool MappedStorage(const void* bits, std::size_t* mappedBytes, DamageList* untaken)
{
    if (!bits)
        return false;
    for (Slot& slot : State().slots) {
        Bitmap* bitmap = slot.kind == SlotKind::Bitmap ? slot.bitmap.get() : nullptr;
        if (!bitmap || bitmap->Bits() != bits)
            continue;
        BeforeReadAll(*bitmap);
        const std::size_t mapped = bitmap->storage.get_deleter().mapped;
        if (!mapped || !bitmap->topDown || bitmap->format != Format::Xrgb32)
            return false;
        if (mappedBytes)
            *mappedBytes = mapped;
        if (untaken)
            *untaken = bitmap->damage;
        return true;
    }
    return false;
}

bool MoveStorage(const void* bits, void* pixels)
{
    std::size_t mapped = 0;
    if (!pixels || !MappedStorage(bits, &mapped, nullptr))
        return false;
    for (Slot& slot : State().slots) {
        Bitmap* bitmap = slot.kind == SlotKind::Bitmap ? slot.bitmap.get() : nullptr;
        if (!bitmap || bitmap->Bits() != bits)
            continue;
        // The old memory is the caller's now, and the new one may be written.
        (void)bitmap->storage.release();
        bitmap->guarded = false;
        bitmap->storage = std::unique_ptr<std::uint32_t, FreeStorage>(
            static_cast<std::uint32_t*>(pixels), FreeStorage { mapped });
        return true;
    }
    return false;
}

bool GuardStorage(const void* bits, bool guard)
{
    if (!MappedStorage(bits, nullptr, nullptr))
        return false;
    for (Slot& slot : State().slots) {
        Bitmap* bitmap = slot.kind == SlotKind::Bitmap ? slot.bitmap.get() : nullptr;
        if (bitmap && bitmap->Bits() == bits) {
            bitmap->guarded = guard;
            return true;
        }
    }
    return false;
}

void SetStorageGuardHook(void (*hook)()) { g_guardHook = hook; }

HBITMAP SelectedBitmap(HDC hdc)
{
    Dc* dc = FindDc(hdc);
    return dc && dc->kind == DcKind::Memory ? dc->bitmap : 0;
}

RECT TakeDamage(HBITMAP handle) { return TakeDamageList(handle).Bounds(); }

DamageList TakeDamageList(HBITMAP handle)
{
    Bitmap* bitmap = FindBitmap(handle);
    if (!bitmap)
        return DamageList {};
    const DamageList damage = bitmap->damage;
    bitmap->damage.Clear();
    return damage;
}

int LiveDCs() { return State().liveDcs; }

int LiveBitmaps() { return State().liveBitmaps; }

} // namespace platform::gdi

// ---- The Win32-named calls ---------------------------------------------------------
namespace win32 {

using namespace platform::gdi;
using namespace platform::gdi::detail;
using platform::trace::Line;
using platform::trace::Scope;

// ---- Creating ----
HDC CreateCompatibleDC(HDC hdc)
{
    Scope scope;
    HDC result = 0;
    if (hdc == 0 || FindDc(hdc))
        result = AddDc(Dc { DcKind::Memory, State().stock, 0 });
    if (scope.Outer())
        Line("CreateCompatibleDC 0x%08X -> 0x%08X", hdc, result);
    return result;
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height)
{
    Scope scope;
    HBITMAP result = 0;
    Dc* dc = hdc ? FindDc(hdc) : nullptr;
    if (hdc == 0 || dc) {
        // A memory DC draws on its bitmap; the screen is colour.
        Bitmap* current = dc ? DcBitmap(hdc) : nullptr;
        const bool mono = current && current->format == Format::Mono1;
        result = AddBitmap(NewBitmap(mono ? Format::Mono1 : Format::Xrgb32, width, height, true));
    }
    if (scope.Outer())
        Line("CreateCompatibleBitmap 0x%08X %d %d -> 0x%08X", hdc, width, height, result);
    return result;
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitCount, const void* bits)
{
    Scope scope;
    HBITMAP result = 0;
    std::unique_ptr<Bitmap> bitmap;
    if (planes == 1 && bitCount == 1)
        bitmap = NewBitmap(Format::Mono1, width, height, true);
    else if (planes == 1 && bitCount == 32)
        bitmap = NewBitmap(Format::Xrgb32, width, height, true);
    if (bitmap && bits) {
        // Our storage has the caller's layout: mono rows padded to 16 bits, 32 bpp rows of
        // whole words. The X byte of colour pixels is cleared.
        std::memcpy(bitmap->Bits(), bits, std::size_t(bitmap->stride) * bitmap->height);
        if (bitmap->format == Format::Xrgb32) {
            std::uint32_t* words = bitmap->storage.get();
            const std::size_t count = std::size_t(width) * height;
            for (std::size_t i = 0; i < count; ++i)
                words[i] &= 0xFFFFFFu;
        }
    }
    result = AddBitmap(std::move(bitmap));
    if (scope.Outer())
        Line("CreateBitmap %d %d %u %u -> 0x%08X", width, height, planes, bitCount, result);
    return result;
}

// Only 24 bpp BI_RGB sections in process memory are made; the DC is not consulted (with
// DIB_RGB_COLORS the colours come from the header, not from a palette).
HBITMAP CreateDIBSection(
    HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset)
{
    Scope scope;
    HBITMAP result = 0;
    if (bits)
        *bits = nullptr;
    const BITMAPINFOHEADER header = info ? info->bmiHeader : BITMAPINFOHEADER {};
    const bool supported = info && header.biSize >= sizeof(BITMAPINFOHEADER) && header.biPlanes == 1
        && header.biBitCount == 24 && header.biCompression == BI_RGB && usage == DIB_RGB_COLORS
        && section == 0 && offset == 0 && header.biWidth > 0 && header.biHeight != 0
        && header.biHeight >= -kMaxSide;
    if (supported) {
        const bool topDown = header.biHeight < 0;
        const int height = topDown ? -header.biHeight : header.biHeight;
        std::unique_ptr<Bitmap> bitmap = NewBitmap(Format::Bgr24, header.biWidth, height, topDown);
        std::uint8_t* pixels = bitmap ? bitmap->Bits() : nullptr;
        result = AddBitmap(std::move(bitmap));
        if (result && bits)
            *bits = pixels;
    }
    if (scope.Outer())
        Line("CreateDIBSection 0x%08X %u %d %d %u %u %u %u -> 0x%08X", hdc, header.biSize,
            header.biWidth, header.biHeight, unsigned(header.biPlanes), unsigned(header.biBitCount),
            header.biCompression, header.biSizeImage, result);
    return result;
}

// ---- Selecting and deleting ----
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object)
{
    Scope scope;
    HGDIOBJ result = 0;
    Dc* dc = FindDc(hdc);
    Bitmap* bitmap = FindBitmap(object);
    if (dc && dc->kind == DcKind::Memory && bitmap) {
        if (dc->bitmap == object) {
            result = object;
        } else if (bitmap->stock || bitmap->selectedIn == 0) {
            result = dc->bitmap;
            if (Bitmap* previous = FindBitmap(dc->bitmap); previous && !previous->stock)
                previous->selectedIn = 0;
            dc->bitmap = object;
            if (!bitmap->stock)
                bitmap->selectedIn = hdc;
        }
    }
    if (scope.Outer())
        Line("SelectObject 0x%08X 0x%08X -> 0x%08X", hdc, object, result);
    return result;
}

// Deletes a bitmap that no DC holds. DCs are deleted with DeleteDC or ReleaseDC, and the
// stock bitmap is never deleted: all of these fail.
BOOL DeleteObject(HGDIOBJ object)
{
    Scope scope;
    BOOL result = FALSE;
    Bitmap* bitmap = FindBitmap(object);
    if (bitmap && !bitmap->stock && bitmap->selectedIn == 0) {
        Free(*Find(object, SlotKind::Bitmap));
        --State().liveBitmaps;
        result = TRUE;
    }
    if (scope.Outer())
        Line("DeleteObject 0x%08X -> %d", object, result);
    return result;
}

// Deletes a memory DC; its bitmap stays alive and can be selected elsewhere. A screen DC
// is given back with ReleaseDC instead.
BOOL DeleteDC(HDC hdc)
{
    Scope scope;
    BOOL result = FALSE;
    Dc* dc = FindDc(hdc);
    if (dc && dc->kind == DcKind::Memory) {
        if (Bitmap* bitmap = FindBitmap(dc->bitmap); bitmap && !bitmap->stock)
            bitmap->selectedIn = 0;
        Free(*Find(hdc, SlotKind::Dc));
        --State().liveDcs;
        result = TRUE;
    }
    if (scope.Outer())
        Line("DeleteDC 0x%08X -> %d", hdc, result);
    return result;
}

// ---- Screen DCs ----
// Only the desktop has a DC of its own (its pixels come from the display backend when the
// DC is a blit source); the program's windows draw into memory DCs of their images.
HDC GetDC(HWND hwnd)
{
    Scope scope;
    HDC result = 0;
    if (platform::HasBackend() && (hwnd == 0 || hwnd == platform::Backend().Root()))
        result = AddDc(Dc { DcKind::Screen, 0, hwnd });
    if (scope.Outer())
        Line("GetDC 0x%08X -> 0x%08X", hwnd, result);
    return result;
}

int ReleaseDC(HWND hwnd, HDC hdc)
{
    Scope scope;
    int result = 0;
    Dc* dc = FindDc(hdc);
    if (dc && dc->kind == DcKind::Screen && dc->window == hwnd) {
        Free(*Find(hdc, SlotKind::Dc));
        --State().liveDcs;
        result = 1;
    }
    if (scope.Outer())
        Line("ReleaseDC 0x%08X 0x%08X -> %d", hwnd, hdc, result);
    return result;
}

// ---- Single pixels ----
namespace {

COLORREF FromXrgb(std::uint32_t v)
{
    return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
}

std::uint32_t ToXrgb(COLORREF c) { return FromXrgb(c & 0xFFFFFF); }

std::uint32_t ReadPixel(Bitmap& bitmap, int x, int y)
{
    const std::uint8_t* row = bitmap.Row(y);
    switch (bitmap.format) {
    case Format::Mono1:
        return ConvertValue((row[x >> 3] >> (7 - (x & 7))) & 1u, Format::Mono1, Format::Xrgb32);
    case Format::Xrgb32: {
        std::uint32_t v;
        std::memcpy(&v, row + 4 * x, 4);
        return v & 0xFFFFFFu;
    }
    case Format::Bgr24:
        row += 3 * x;
        return row[0] | (row[1] << 8) | (std::uint32_t(row[2]) << 16);
    case Format::Coverage8: // never a bitmap's format
        break;
    }
    return 0;
}

void WritePixel(Bitmap& bitmap, int x, int y, std::uint32_t v)
{
    std::uint8_t* row = bitmap.Row(y);
    switch (bitmap.format) {
    case Format::Mono1: {
        const std::uint8_t bit = std::uint8_t(0x80 >> (x & 7));
        if (ConvertValue(v, Format::Xrgb32, Format::Mono1))
            row[x >> 3] |= bit;
        else
            row[x >> 3] &= std::uint8_t(~bit);
        break;
    }
    case Format::Xrgb32:
        std::memcpy(row + 4 * x, &v, 4);
        break;
    case Format::Bgr24:
        row += 3 * x;
        row[0] = std::uint8_t(v);
        row[1] = std::uint8_t(v >> 8);
        row[2] = std::uint8_t(v >> 16);
        break;
    case Format::Coverage8: // never a bitmap's format
        break;
    }
}

COLORREF GetPixelImpl(HDC hdc, int x, int y)
{
    Dc* dc = FindDc(hdc);
    if (!dc)
        return CLR_INVALID;
    if (dc->kind == DcKind::Screen) {
        if (!platform::HasBackend())
            return CLR_INVALID;
        auto& backend = platform::Backend();
        std::uint32_t v = 0;
        if (x < 0 || y < 0 || x >= backend.ScreenWidth() || y >= backend.ScreenHeight()
            || !backend.ReadScreen(x, y, 1, 1, &v, 1))
            return CLR_INVALID;
        return FromXrgb(v & 0xFFFFFFu);
    }
    Bitmap* bitmap = FindBitmap(dc->bitmap);
    if (!bitmap || x < 0 || y < 0 || x >= bitmap->width || y >= bitmap->height)
        return CLR_INVALID;
    BeforeRead(*bitmap, RECT { x, y, x + 1, y + 1 });
    return FromXrgb(ReadPixel(*bitmap, x, y));
}

} // namespace

COLORREF GetPixel(HDC hdc, int x, int y)
{
    Scope scope;
    const COLORREF result = GetPixelImpl(hdc, x, y);
    if (scope.Outer())
        Line("GetPixel 0x%08X %d %d -> 0x%08X", hdc, x, y, result);
    return result;
}

// Returns the colour the pixel got (black or white on a mono bitmap), CLR_INVALID when
// nothing was written: outside the bitmap, a screen DC, or the shared stock bitmap.
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color)
{
    Scope scope;
    COLORREF result = CLR_INVALID;
    Bitmap* bitmap = DcBitmapToWrite(hdc);
    if (bitmap && !bitmap->stock && x >= 0 && y >= 0 && x < bitmap->width && y < bitmap->height) {
        WritePixel(*bitmap, x, y, ToXrgb(color));
        AddDamage(*bitmap, x, y, x + 1, y + 1);
        result = FromXrgb(ReadPixel(*bitmap, x, y));
    }
    if (scope.Outer())
        Line("SetPixel 0x%08X %d %d 0x%08X -> 0x%08X", hdc, x, y, color, result);
    return result;
}

} // namespace win32
