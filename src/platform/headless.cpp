// headless.cpp: the display backend without a display (see headless.h).
//
// Sections: the window table; screen and present; events and test access; the built-in
// desktop picture.
#include "platform/headless.h"

#include "platform/bmp.h"
#include "platform/gdi.h"
#include "platform/rect.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {
namespace {

} // namespace

// Both sizes are clamped to at least 1, so a 0x0 request becomes a 1x1 screen and the picture
// buffer is never empty.
HeadlessBackend::HeadlessBackend(int screenWidth, int screenHeight)
    : m_screenWidth(std::max(1, screenWidth))
    , m_screenHeight(std::max(1, screenHeight))
{
    // Needs the clamped sizes, since the picture is generated to fit them exactly; ReadScreen
    // indexes it by m_screenWidth.
    UseBuiltInScreenImage();
}

// ---- The window table ----------------------------------------------------------------

HeadlessBackend::Window* HeadlessBackend::Find(HWND hwnd)
{
    // kRoot has no entry in the table, so looking it up gives null. The walks up the parent chain
    // rely on that to stop, and callers that accept the root test for it separately. A pointer
    // into the std::map stays valid while other windows come and go, until this window is erased.
    auto it = m_windows.find(hwnd);
    return it == m_windows.end() ? nullptr : &it->second;
}

const HeadlessBackend::Window* HeadlessBackend::Find(HWND hwnd) const
{
    auto it = m_windows.find(hwnd);
    return it == m_windows.end() ? nullptr : &it->second;
}

// Shared by both public creators; `own` decides whether the window gets events queued. Returns 0
// when the parent is not a known window. A new window starts hidden and enabled.
HWND HeadlessBackend::Create(const WindowDesc& desc, bool own)
{
    // Drawing straight into another window is the X11 backend's alone.
    if (desc.drawInto != 0)
        return 0;
    HWND parent = desc.parent == 0 ? kRoot : desc.parent;
    if (parent != kRoot && !Find(parent))
        return 0;
    // Handles only count up from kRoot + 1, so a destroyed window's handle is not given out again
    // and a stale one simply fails Find.
    HWND hwnd = m_nextHandle++;
    Window& window = m_windows[hwnd];
    window.parent = parent;
    window.own = own;
    window.overrideRedirect = desc.overrideRedirect;
    window.caption = desc.caption;
    // Keeps the description as asked for, including a width or height that Resize raises to 1 in
    // the live fields.
    window.made = desc;
    window.x = desc.x;
    window.y = desc.y;
    Resize(window, desc.width, desc.height);
    // On top of its siblings. Each window has exactly one entry here and one in m_windows; the
    // loops over m_stacking use at(), which throws if the two ever disagree.
    m_stacking.push_back(hwnd);
    return hwnd;
}

HWND HeadlessBackend::CreateWindow(const WindowDesc& desc) { return Create(desc, true); }

HWND HeadlessBackend::CreateForeignWindow(const WindowDesc& desc) { return Create(desc, false); }

// The handle must be in the table, which DestroyWindow checks first. Recursion removes the whole
// subtree, so the Destroyed event of an own window is queued after those of its descendants.
void HeadlessBackend::Destroy(HWND hwnd)
{
    // Children go first, as the server reports them.
    std::vector<HWND> children;
    // The children are collected before any is destroyed because each recursive call erases from
    // m_stacking, which would invalidate this loop's iterators.
    for (HWND h : m_stacking)
        if (m_windows.at(h).parent == hwnd)
            children.push_back(h);
    for (HWND child : children)
        Destroy(child);
    // Read before the erase, as the event decision below comes after the entry is gone.
    bool own = m_windows.at(hwnd).own;
    m_windows.erase(hwnd);
    m_stacking.erase(std::find(m_stacking.begin(), m_stacking.end(), hwnd));
    // Handles left in m_grabbed or m_active would name a window that no longer exists. No
    // Deactivate is queued here.
    if (m_grabbed == hwnd)
        m_grabbed = 0;
    if (m_active == hwnd)
        m_active = 0;
    if (own)
        m_events.push_back(Event { .type = EventType::Destroyed, .hwnd = hwnd });
}

void HeadlessBackend::DestroyWindow(HWND hwnd)
{
    if (Find(hwnd))
        Destroy(hwnd);
}

bool HeadlessBackend::IsWindow(HWND hwnd) { return hwnd == kRoot || Find(hwnd); }

bool HeadlessBackend::IsOwnWindow(HWND hwnd)
{
    const Window* window = Find(hwnd);
    return window && window->own;
}

void HeadlessBackend::SetCaption(HWND hwnd, std::string_view caption)
{
    if (Window* window = Find(hwnd))
        window->caption = caption;
}

std::string HeadlessBackend::Caption(HWND hwnd) const
{
    const Window* window = Find(hwnd);
    return window ? window->caption : std::string();
}

WindowDesc HeadlessBackend::MadeAs(HWND hwnd) const
{
    const Window* window = Find(hwnd);
    return window ? window->made : WindowDesc {};
}

// Exact match over own and foreign windows alike, hidden ones included. With duplicate captions
// the one lowest in m_stacking wins.
HWND HeadlessBackend::FindWindowByCaption(std::string_view caption)
{
    for (HWND hwnd : m_stacking)
        if (m_windows.at(hwnd).caption == caption)
            return hwnd;
    return 0;
}

bool HeadlessBackend::GetClientSize(HWND hwnd, int* width, int* height)
{
    // The screen size is the answer for the root; either output pointer may be null. For an
    // unknown window nothing is written.
    int w = m_screenWidth, h = m_screenHeight;
    if (hwnd != kRoot) {
        const Window* window = Find(hwnd);
        if (!window)
            return false;
        w = window->width;
        h = window->height;
    }
    if (width)
        *width = w;
    if (height)
        *height = h;
    return true;
}

bool HeadlessBackend::GetRootRect(HWND hwnd, RECT* rect)
{
    if (!IsWindow(hwnd) || !rect || (hwnd == m_failRootRect && hwnd != 0))
        return false;
    int x = 0, y = 0, w = 0, h = 0;
    GetClientSize(hwnd, &w, &h);
    // Positions are relative to the parent, so they are summed up to the root. A 30x20 child at
    // (10, 5) in a top-level window at (100, 50) gives left 110, top 55, right 140, bottom 75. For
    // the root itself the loop does not run and the rectangle starts at (0, 0).
    for (const Window* window = Find(hwnd); window; window = Find(window->parent)) {
        x += window->x;
        y += window->y;
    }
    *rect = RECT { x, y, x + w, y + h };
    return true;
}

// Strict: a window is not its own ancestor. kRoot counts as an ancestor of every window in the
// table.
bool HeadlessBackend::IsAncestor(HWND ancestor, HWND hwnd) const
{
    for (const Window* window = Find(hwnd); window; window = Find(window->parent))
        if (window->parent == ancestor)
            return true;
    return false;
}

HWND HeadlessBackend::SetParent(HWND child, HWND parent)
{
    Window* window = Find(child);
    if (parent == 0)
        parent = kRoot;
    // A window cannot go under itself or one of its own descendants.
    if (!window || !IsWindow(parent) || parent == child || IsAncestor(child, parent))
        return 0;
    // The position is left alone, so the same x and y now count from the new parent's corner. The
    // returned handle is the old parent, 0 meaning refusal.
    HWND previous = window->parent;
    window->parent = parent;
    // A reparented window goes on top of its new siblings.
    m_stacking.erase(std::find(m_stacking.begin(), m_stacking.end(), child));
    m_stacking.push_back(child);
    if (window->own && Viewable(child))
        m_events.push_back(Event { .type = EventType::Expose,
            .hwnd = child,
            .width = window->width,
            .height = window->height });
    return previous;
}

HWND HeadlessBackend::Parent(HWND hwnd)
{
    const Window* window = Find(hwnd);
    return window ? window->parent : 0;
}

// Reallocates the presented pixels, keeping the top-left part both sizes share and leaving the
// rest black. Going from 4x3 to 6x2 keeps 4x2 pixels and adds two black columns.
void HeadlessBackend::Resize(Window& window, int width, int height)
{
    width = std::max(1, width);
    height = std::max(1, height);
    std::vector<std::uint32_t> shown(size_t(width) * size_t(height), 0);
    int keepW = std::min(width, window.width), keepH = std::min(height, window.height);
    // A window just created has a default size of 1x1 but no pixels yet, so without this test the
    // copy would read from an empty vector.
    if (!window.shown.empty())
        for (int y = 0; y < keepH; ++y)
            std::memcpy(&shown[size_t(y) * width], &window.shown[size_t(y) * window.width],
                size_t(keepW) * 4);
    // Pixels and size change together: shown must hold width * height entries, as presenting and
    // composing index it by width.
    window.shown = std::move(shown);
    window.width = width;
    window.height = height;
}

void HeadlessBackend::MoveWindow(HWND hwnd, int x, int y, int width, int height)
{
    Window* window = Find(hwnd);
    if (!window)
        return;
    window->x = x;
    window->y = y;
    // Compared after the same clamping as in Resize, so asking for width 0 on a window 1 wide is
    // no change. A pure move queues no event.
    if (std::max(1, width) == window->width && std::max(1, height) == window->height)
        return;
    Resize(*window, width, height);
    if (window->own)
        m_events.push_back(Event { .type = EventType::Resized,
            .hwnd = hwnd,
            .x = x,
            .y = y,
            .width = window->width,
            .height = window->height });
}

void HeadlessBackend::ShowWindow(HWND hwnd, bool show)
{
    Window* window = Find(hwnd);
    if (!window || window->visible == show)
        return;
    window->visible = show;
    // The flag is set even under a hidden parent, but Expose is queued only when every ancestor is
    // visible too.
    if (show && window->own && Viewable(hwnd))
        m_events.push_back(Event { .type = EventType::Expose,
            .hwnd = hwnd,
            .width = window->width,
            .height = window->height });
}

bool HeadlessBackend::IsVisible(HWND hwnd)
{
    if (hwnd == kRoot)
        return true;
    const Window* window = Find(hwnd);
    return window && window->visible;
}

// True when the window and all its ancestors are visible. The root passes through the final test,
// while an unknown handle skips the loop and fails there.
bool HeadlessBackend::Viewable(HWND hwnd) const
{
    for (const Window* window = Find(hwnd); window; window = Find(window->parent))
        if (!window->visible)
            return false;
    return hwnd == kRoot || Find(hwnd);
}

bool HeadlessBackend::EnableWindow(HWND hwnd, bool enable)
{
    Window* window = Find(hwnd);
    if (!window)
        return false;
    // The result is the previous state, not success: true means the window was disabled before. An
    // unknown window also gives false.
    bool wasDisabled = !window->enabled;
    window->enabled = enable;
    return wasDisabled;
}

bool HeadlessBackend::IsWindowEnabled(HWND hwnd)
{
    const Window* window = Find(hwnd);
    return window && window->enabled;
}

bool HeadlessBackend::RaiseWindow(HWND hwnd)
{
    if (!Find(hwnd))
        return false;
    m_stacking.erase(std::find(m_stacking.begin(), m_stacking.end(), hwnd));
    m_stacking.push_back(hwnd);
    return true;
}

bool HeadlessBackend::ActivateWindow(HWND hwnd)
{
    // Like the server's input focus: only a window that is on the screen can take it.
    if (hwnd == kRoot || !Viewable(hwnd))
        return false;
    if (m_active == hwnd)
        return true;
    // The old window's Deactivate is queued before the new one's Activate. With no active window
    // m_active is 0, which is not in the table, so nothing is queued; a foreign window can be
    // active but gets no event.
    if (IsOwnWindow(m_active))
        m_events.push_back(Event { .type = EventType::Deactivate, .hwnd = m_active });
    m_active = hwnd;
    if (IsOwnWindow(hwnd))
        m_events.push_back(Event { .type = EventType::Activate, .hwnd = hwnd });
    return true;
}

bool HeadlessBackend::GrabInput(HWND hwnd, bool grab)
{
    // Releasing succeeds whatever hwnd is, even while grabs are refused.
    if (!grab) {
        SetInputGrabbed(false);
        m_grabbed = 0;
        return true;
    }
    // A refused grab leaves an earlier one in place; a successful one replaces it.
    if (m_grabsRefused || !Viewable(hwnd))
        return false;
    SetInputGrabbed(true);
    m_grabbed = hwnd;
    return true;
}

void HeadlessBackend::SetIcon(HWND hwnd, const std::uint32_t* argb, int width, int height)
{
    Window* window = Find(hwnd);
    if (!window || !argb || width <= 0 || height <= 0)
        return;
    // Takes a copy of width * height pixels, read as rows with no gap between them.
    window->icon.assign(argb, argb + size_t(width) * size_t(height));
    window->iconWidth = width;
    window->iconHeight = height;
}

void HeadlessBackend::SetOwner(HWND hwnd, HWND owner)
{
    // Changes only what MadeAs reports; parent and stacking stay as they are.
    if (Window* window = Find(hwnd))
        window->made.owner = owner;
}

std::vector<std::uint32_t> HeadlessBackend::Icon(HWND hwnd, int* width, int* height) const
{
    const Window* window = Find(hwnd);
    *width = window ? window->iconWidth : 0;
    *height = window ? window->iconHeight : 0;
    return window ? window->icon : std::vector<std::uint32_t>();
}

// ---- Screen and present --------------------------------------------------------------

void HeadlessBackend::SetScreenImage(const std::uint32_t* pixels, int width, int height, int stride)
{
    // Cleared first, so a picture smaller than the screen leaves black around it and a null one
    // gives an all-black screen.
    std::fill(m_screen.begin(), m_screen.end(), 0);
    int w = std::min(width, m_screenWidth), h = std::min(height, m_screenHeight);
    if (!pixels || w <= 0 || h <= 0)
        return;
    // The top byte is dropped, leaving plain 0xRRGGBB values that tests can compare directly.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            m_screen[size_t(y) * m_screenWidth + x] = pixels[size_t(y) * stride + x] & 0xFFFFFF;
}

std::string HeadlessBackend::SetScreenImageFromFile(const std::string& path)
{
    bmp::ReadResult file = bmp::ReadFile(path);
    // A refused file leaves the current screen picture untouched.
    if (!file.ok())
        return file.error;
    const bmp::Image& image = file.image;
    std::vector<std::uint32_t> rgb(image.pixels.size());
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            rgb[size_t(y) * image.width + x] = image.Rgb(x, y);
    SetScreenImage(rgb.data(), image.width, image.height, image.width);
    return {};
}

void HeadlessBackend::UseBuiltInScreenImage()
{
    m_screen = BuiltInDesktop(m_screenWidth, m_screenHeight);
}

// Draws the visible children of `parent` into dst, each followed by its own subtree before the
// next sibling, so a higher sibling also covers the descendants of a lower one. `clip` shrinks at
// each level, while `area` stays the rectangle that dst stands for.
void HeadlessBackend::ComposeChildren(HWND parent, int originX, int originY, const RECT& clip,
    const RECT& area, std::uint32_t* dst, int dstStride) const
{
    for (HWND hwnd : m_stacking) {
        const Window& window = m_windows.at(hwnd);
        // Skipping a hidden window skips its descendants as well, whatever their own flags say.
        if (window.parent != parent || !window.visible)
            continue;
        RECT frame { originX + window.x, originY + window.y, originX + window.x + window.width,
            originY + window.y + window.height };
        RECT part = Intersect(frame, clip);
        if (IsEmpty(part))
            continue;
        // Screen coordinates are turned into offsets in both buffers. With area.left 50,
        // frame.left 40 and part.left 60, the copy reads from column 20 of the window and writes
        // to column 10 of dst.
        for (int y = part.top; y < part.bottom; ++y)
            std::memcpy(dst + size_t(y - area.top) * dstStride + (part.left - area.left),
                &window.shown[size_t(y - frame.top) * window.width + (part.left - frame.left)],
                size_t(part.right - part.left) * 4);
        // Passing `part` rather than `clip` keeps children inside their parent's visible area.
        ComposeChildren(hwnd, frame.left, frame.top, part, area, dst, dstStride);
    }
}

bool HeadlessBackend::ReadScreen(
    int x, int y, int width, int height, std::uint32_t* dst, int dstStride)
{
    if (!dst || width <= 0 || height <= 0 || dstStride < width)
        return false;
    RECT area { x, y, x + width, y + height };
    // The area may lie partly or wholly off the screen; those pixels come out black and the call
    // still succeeds.
    RECT clip = Intersect(area, RECT { 0, 0, m_screenWidth, m_screenHeight });
    for (int j = 0; j < height; ++j) {
        std::uint32_t* row = dst + size_t(j) * dstStride;
        std::fill(row, row + width, 0);
        int sy = y + j;
        if (sy < clip.top || sy >= clip.bottom || IsEmpty(clip))
            continue;
        // With x = -10, width 30 and a wide enough screen, clip runs from 0 to 20: the first 10
        // pixels stay black and 20 are copied behind them.
        std::memcpy(row + (clip.left - x), &m_screen[size_t(sy) * m_screenWidth + clip.left],
            size_t(clip.right - clip.left) * 4);
    }
    if (!IsEmpty(clip))
        ComposeChildren(kRoot, 0, 0, clip, area, dst, dstStride);
    return true;
}

// Copies the damaged parts of the image into the window's stored pixels, which ReadScreen and
// PresentedPixel then show. Later changes to the image stay unseen until they are presented.
void HeadlessBackend::PresentDamage(HWND hwnd, const PixelView& image, const DamageList& noted)
{
    Window* window = Find(hwnd);
    if (!window)
        return;
    DamageList damage = noted;
    if (m_showEvery > 1) {
        // Called only when the pixel storage differs from that of the previous present, not on
        // each present.
        if (window->heldImage.pixels != image.pixels)
            gdi::KeepStorageLazy(image.pixels);
        window->heldImage = image;
        for (const RECT& r : noted)
            window->held.Add(r);
        // With m_showEvery 3, presents 1 and 2 only add to `held` and return; the third goes on
        // with the damage of all three. The count is kept per window.
        if (++window->presentsNoted % m_showEvery != 0)
            return;
        damage = window->held;
        window->held.Clear();
    }
    // Must come before the pixels are read, since blits into a lazily kept image may still be
    // waiting.
    gdi::SettleStorage(image.pixels);
    // The image and the window can differ in size, so damage is cut to what both have; this bounds
    // the indexing below on both sides.
    const RECT inside { 0, 0, std::min(window->width, image.width),
        std::min(window->height, image.height) };
    DamageList shown;
    for (const RECT& r : damage) {
        const RECT part = Intersect(r, inside);
        if (!image.pixels || IsEmpty(part))
            continue;
        for (int y = part.top; y < part.bottom; ++y)
            for (int x = part.left; x < part.right; ++x)
                window->shown[size_t(y) * window->width + x]
                    = image.pixels[size_t(y) * image.stride + x] & 0xFFFFFF;
        shown.Add(part);
    }
    // Counts presents that showed, even with empty damage; those held back returned earlier.
    ++window->presentCount;
    window->lastDamage = shown.Bounds();
    if (m_showEvery > 1) {
        std::uint64_t hash = 0xcbf29ce484222325ull;
        // Hashes the whole window, not just the damage. Bytes are taken by shifting, lowest first,
        // so the digest does not depend on the machine's byte order.
        for (const std::uint32_t pixel : window->shown)
            for (int byte = 0; byte < 4; ++byte) {
                hash ^= (pixel >> (8 * byte)) & 0xFF;
                hash *= 0x100000001b3ull;
            }
        m_shownDigests.push_back(hash);
    }
}

int HeadlessBackend::PresentCount(HWND hwnd) const
{
    const Window* window = Find(hwnd);
    return window ? window->presentCount : 0;
}

RECT HeadlessBackend::LastDamage(HWND hwnd) const
{
    const Window* window = Find(hwnd);
    return window ? window->lastDamage : RECT {};
}

std::uint32_t HeadlessBackend::PresentedPixel(HWND hwnd, int x, int y) const
{
    const Window* window = Find(hwnd);
    if (!window || x < 0 || y < 0 || x >= window->width || y >= window->height)
        return 0;
    return window->shown[size_t(y) * window->width + x];
}

// ---- Events --------------------------------------------------------------------------

bool HeadlessBackend::NextEvent(Event* event, int)
{
    // The timeout is ignored, and *event is left as it was when the queue is empty.
    if (m_events.empty())
        return false;
    *event = m_events.front();
    m_events.pop_front();
    return true;
}

// ---- The built-in desktop picture ----------------------------------------------------

namespace {

// Blends a towards b by num/den, one channel at a time so that no carry crosses into the next. The
// arithmetic is signed because a channel may fall: from 0x4C (76) to 0x23 (35) at 1/2 gives 76 -
// 20 = 56. den must not be 0, and num from 0 to den keeps the result in range.
std::uint32_t Mix(std::uint32_t a, std::uint32_t b, int num, int den)
{
    auto channel = [&](int shift) {
        int ca = int(a >> shift) & 0xFF, cb = int(b >> shift) & 0xFF;
        return std::uint32_t(ca + (cb - ca) * num / den) << shift;
    };
    return channel(16) | channel(8) | channel(0);
}

void FillRect(std::vector<std::uint32_t>& px, int w, int h, int x0, int y0, int x1, int y1,
    std::uint32_t colour)
{
    // x1 and y1 are exclusive. Clamping to the picture lets callers pass rectangles that hang over
    // an edge or are empty.
    for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(w, x1); ++x)
            px[size_t(y) * w + x] = colour;
}

// A window as a desktop shows one: frame, title bar, white page with a few text lines.
void DrawWindow(std::vector<std::uint32_t>& px, int w, int h, int x0, int y0, int x1, int y1)
{
    // Scaled from the picture's height, not the window's: 27 rows at 1080.
    int title = std::max(2, h / 40);
    FillRect(px, w, h, x0, y0, x1, y1, 0xD4D0C8);
    FillRect(px, w, h, x0 + 2, y0 + 2, x1 - 2, y0 + 2 + title, 0x0A246A);
    FillRect(px, w, h, x0 + 4, y0 + 4 + title, x1 - 4, y1 - 4, 0xFFFFFF);
    // Line lengths vary with the row, from 3/8 to 7/8 of the inner width, without any random
    // source. A window too low for text gets none.
    for (int line = y0 + 8 + title; line + 2 < y1 - 8; line += std::max(4, title / 2 + 4))
        FillRect(px, w, h, x0 + 8, line, x0 + 8 + (x1 - x0 - 16) * (3 + line % 5) / 8, line + 2,
            0x404040);
}

} // namespace

std::vector<std::uint32_t> BuiltInDesktop(int w, int h)
{
    // Painted back to front, each step covering the earlier ones. Sizes derive from w and h, which
    // must both be positive, and nothing but w and h affects the result.
    std::vector<std::uint32_t> px(size_t(w) * size_t(h));
    int horizon = h * 11 / 20;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Rolling hills over the horizon line.
            double t = double(x) / w;
            // Rows count downwards, so subtracting raises the hill. The two waves add up to at
            // most 8% of the height, about 86 rows at 1080.
            int hill
                = horizon - int(h * (0.05 * std::sin(t * 7.0) + 0.03 * std::sin(t * 17.0 + 1)));
            std::uint32_t c;
            // Sky above the hill line, ground below. The ground's checks are counted from the hill
            // line instead of the top, so they follow its slope; at 1920x1080 each is 120 wide and
            // 45 high.
            if (y < hill)
                c = Mix(0x1E3C78, 0x9CC8F0, y, std::max(1, hill));
            else
                c = Mix(0x4C9A3A, 0x234F18, y - hill, std::max(1, h - hill))
                    ^ (((x / std::max(1, w / 16) + (y - hill) / std::max(1, h / 24)) & 1) ? 0x081008
                                                                                          : 0);
            px[size_t(y) * w + x] = c;
        }
    // The sun.
    int cx = w * 4 / 5, cy = h / 5, r = std::max(1, std::min(w, h) / 14);
    // Fills a disc by testing the squared distance. The bounds test matters on tiny pictures: at
    // 1x1 the radius is still 1 and the square reaches outside.
    for (int y = cy - r; y <= cy + r; ++y)
        for (int x = cx - r; x <= cx + r; ++x)
            if (x >= 0 && y >= 0 && x < w && y < h
                && (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
                px[size_t(y) * w + x] = 0xFFE07A;
    // Icons down the left side, two windows and a task bar.
    int icon = std::max(2, h / 24);
    // Squares one icon size high with a gap of the same size: at height 1080 they are 45 rows
    // each, starting at rows 22, 112, 202 and 292.
    for (int i = 0; i < 4; ++i)
        FillRect(px, w, h, icon / 2, icon / 2 + i * icon * 2, icon * 3 / 2,
            icon * 3 / 2 + i * icon * 2, 0xC8A000 + std::uint32_t(i) * 0x203040);
    DrawWindow(px, w, h, w / 8, h / 10, w / 8 + w * 3 / 10, h / 10 + h * 3 / 10);
    DrawWindow(px, w, h, w / 2, h / 3, w / 2 + w / 4, h / 3 + h / 4);
    // Drawn after the windows so the bar stays on top; 43 rows at height 1080, and at least one on
    // a tiny picture.
    FillRect(px, w, h, 0, h - std::max(1, h / 25), w, h, 0xC0C0C0);
    FillRect(px, w, h, 2, h - std::max(1, h / 25) + 2, w / 12, h - 2, 0x808080);
    return px;
}

} // namespace platform
