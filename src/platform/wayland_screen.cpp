// wayland_screen.cpp: the Wayland backend's screen picture (wlr screencopy), its overlay
// surfaces and the presents into their wl_shm buffers (see wayland.h).
#include "ext-session-lock-v1-client-protocol.h"
#include "keyboard-shortcuts-inhibit-unstable-v1-client-protocol.h"
#include "platform/gdi.h"
#include "platform/rect.h"
#include "platform/wayland.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

namespace platform {
namespace {

// Buffers of more pixels than surface units came with wl_surface version 3.
void SetBufferScale(wl_surface* surface, int scale)
{
    if (wl_surface_get_version(surface) >= WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION)
        wl_surface_set_buffer_scale(surface, scale);
}

// Copies a rectangle of pixels (rows of `width`) between two row-strided images.
void CopyRows(std::uint32_t* dst, int dstStride, const std::uint32_t* src, int srcStride, int width,
    int height)
{
    for (int j = 0; j < height; ++j)
        std::memcpy(dst + size_t(j) * dstStride, src + size_t(j) * srcStride,
            size_t(width) * sizeof(std::uint32_t));
}

void DropBuffer(WaylandBackend::Buffer& buffer)
{
    if (buffer.buffer)
        wl_buffer_destroy(buffer.buffer);
    if (buffer.pixels && buffer.bytes) // no bytes: memory of another's, not ours to unmap
        munmap(buffer.pixels, buffer.bytes);
    if (buffer.fd >= 0)
        close(buffer.fd);
    buffer.buffer = nullptr;
    buffer.pixels = nullptr;
    buffer.bytes = 0;
    buffer.busy = false;
    buffer.missing.Clear();
    buffer.fd = -1;
}

// Shared memory the compositor can map: its descriptor, -1 when none can be had.
int SharedMemory(size_t bytes)
{
    const int fd = memfd_create("vortel-shm", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return -1;
    if (ftruncate(fd, off_t(bytes)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Makes a buffer of this size and layout (format: a wl_shm format); false when it cannot.
bool MakeBuffer(wl_shm* shm, WaylandBackend::Buffer& buffer, int width, int height, int strideBytes,
    std::uint32_t format, const wl_buffer_listener* listener)
{
    const size_t bytes = size_t(strideBytes) * size_t(height);
    const int fd = SharedMemory(bytes);
    if (fd < 0)
        return false;
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        close(fd);
        return false;
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, std::int32_t(bytes));
    buffer.buffer = wl_shm_pool_create_buffer(pool, 0, width, height, strideBytes, format);
    wl_shm_pool_destroy(pool);
    close(fd);
    buffer.pixels = static_cast<std::uint32_t*>(memory);
    buffer.bytes = bytes;
    buffer.width = width;
    buffer.height = height;
    buffer.stride = strideBytes / 4;
    buffer.busy = false;
    if (listener)
        wl_buffer_add_listener(buffer.buffer, listener, &buffer);
    return true;
}

// A buffer for a window's image to be drawn straight into: `mapped` bytes of shared memory
// (the image mapping's length), kept as its memfd and not mapped here (see wayland.h).
bool MakeImageBuffer(wl_shm* shm, WaylandBackend::Buffer& buffer, int width, int height,
    int strideBytes, size_t mapped, const wl_buffer_listener* listener)
{
    const int fd = SharedMemory(mapped);
    if (fd < 0)
        return false;
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, std::int32_t(mapped));
    buffer.buffer
        = wl_shm_pool_create_buffer(pool, 0, width, height, strideBytes, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    buffer.fd = fd;
    buffer.pixels = nullptr;
    buffer.bytes = mapped;
    buffer.width = width;
    buffer.height = height;
    buffer.stride = strideBytes / 4;
    buffer.busy = false;
    buffer.missing.Clear();
    wl_buffer_add_listener(buffer.buffer, listener, &buffer);
    return true;
}

// Writes `bytes` of memory into the start of a file. False when a write fails.
bool WriteToFile(int fd, const void* data, size_t bytes)
{
    const char* from = static_cast<const char*>(data);
    for (size_t done = 0; done < bytes;) {
        const ssize_t n = pwrite(fd, from + done, bytes - done, off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// A mapping of the buffer's memfd, its pages touched when used; nullptr when none can be had.
std::uint32_t* MapBuffer(const WaylandBackend::Buffer& buffer)
{
    void* memory = mmap(nullptr, buffer.bytes, PROT_READ | PROT_WRITE, MAP_SHARED, buffer.fd, 0);
    return memory != MAP_FAILED ? static_cast<std::uint32_t*>(memory) : nullptr;
}

void OnBufferRelease(void* data, wl_buffer*)
{
    auto* buffer = static_cast<WaylandBackend::Buffer*>(data);
    buffer->backend->BufferReleased(*buffer);
}

const wl_buffer_listener kBufferListener = { OnBufferRelease };

// ---- Layer surfaces -----------------------------------------------------------------------

void OnLayerConfigure(void* data, zwlr_layer_surface_v1*, std::uint32_t serial, std::uint32_t width,
    std::uint32_t height)
{
    auto* surface = static_cast<WaylandBackend::Surface*>(data);
    surface->backend->SurfaceConfigured(*surface, serial, int(width), int(height));
}

void OnLayerClosed(void* data, zwlr_layer_surface_v1*)
{
    auto* surface = static_cast<WaylandBackend::Surface*>(data);
    surface->backend->SurfaceClosed(*surface);
}

const zwlr_layer_surface_v1_listener kLayerListener = { OnLayerConfigure, OnLayerClosed };

// ---- Top-level surfaces ---------------------------------------------------------------------

void OnXdgSurfaceConfigure(void* data, xdg_surface*, std::uint32_t serial)
{
    auto* surface = static_cast<WaylandBackend::Surface*>(data);
    surface->backend->ToplevelConfigured(*surface, serial);
}

const xdg_surface_listener kXdgSurfaceListener = { OnXdgSurfaceConfigure };

// The size the compositor suggests is not taken: the window keeps the size it has. Whether
// the window is active shows in a frame of ours.
void OnToplevelConfigure(void* data, xdg_toplevel*, std::int32_t, std::int32_t, wl_array* states)
{
    bool activated = false;
    const auto* state = static_cast<const std::uint32_t*>(states->data);
    for (size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i)
        activated = activated || state[i] == XDG_TOPLEVEL_STATE_ACTIVATED;
    auto* surface = static_cast<WaylandBackend::Surface*>(data);
    surface->backend->ToplevelActivated(*surface, activated);
}

void OnToplevelClose(void* data, xdg_toplevel*)
{
    auto* surface = static_cast<WaylandBackend::Surface*>(data);
    surface->backend->ToplevelClosed(*surface);
}

void OnToplevelBounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) { }
void OnToplevelCapabilities(void*, xdg_toplevel*, wl_array*) { }

const xdg_toplevel_listener kToplevelListener
    = { OnToplevelConfigure, OnToplevelClose, OnToplevelBounds, OnToplevelCapabilities };

// Who draws the window's decorations; it takes effect at the next configure.
void OnDecorationConfigure(void* data, zxdg_toplevel_decoration_v1*, std::uint32_t mode)
{
    static_cast<WaylandBackend::Surface*>(data)->wantFrame
        = mode == ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE;
}

const zxdg_toplevel_decoration_v1_listener kDecorationListener = { OnDecorationConfigure };

void OnFrameDone(void* data, wl_callback*, std::uint32_t)
{
    auto* surface = static_cast<WaylandBackend::Surface*>(data);
    surface->backend->FrameDone(*surface);
}

const wl_callback_listener kFrameListener = { OnFrameDone };

void OnMoveSync(void* data, wl_callback*, std::uint32_t)
{
    auto* surface = static_cast<WaylandBackend::Surface*>(data);
    surface->backend->MoveSynced(*surface);
}

const wl_callback_listener kMoveSyncListener = { OnMoveSync };

// ---- Screencopy ---------------------------------------------------------------------------

void OnCopyBuffer(void* data, zwlr_screencopy_frame_v1*, std::uint32_t format, std::uint32_t width,
    std::uint32_t height, std::uint32_t stride)
{
    auto* capture = static_cast<WaylandBackend::Capture*>(data);
    capture->backend->CaptureBuffer(*capture, format, int(width), int(height), int(stride));
}

void OnCopyFlags(void* data, zwlr_screencopy_frame_v1*, std::uint32_t flags)
{
    static_cast<WaylandBackend::Capture*>(data)->yInvert
        = (flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0;
}

void OnCopyReady(void* data, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t)
{
    auto* capture = static_cast<WaylandBackend::Capture*>(data);
    capture->backend->CaptureReady(*capture);
}

void OnCopyFailed(void* data, zwlr_screencopy_frame_v1*)
{
    auto* capture = static_cast<WaylandBackend::Capture*>(data);
    capture->backend->CaptureFailed(*capture);
}

void OnCopyDamage(
    void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t)
{
}

void OnCopyDmabuf(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) { }

void OnCopyBufferDone(void* data, zwlr_screencopy_frame_v1*)
{
    auto* capture = static_cast<WaylandBackend::Capture*>(data);
    capture->backend->CaptureBufferDone(*capture);
}

const zwlr_screencopy_frame_v1_listener kCopyListener = { OnCopyBuffer, OnCopyFlags, OnCopyReady,
    OnCopyFailed, OnCopyDamage, OnCopyDmabuf, OnCopyBufferDone };

// A pixel of a captured buffer as XRGB, by the buffer's format (little-endian words).
std::uint32_t ToXrgb(std::uint32_t pixel, std::uint32_t format)
{
    if (format == WL_SHM_FORMAT_XBGR8888 || format == WL_SHM_FORMAT_ABGR8888)
        return ((pixel & 0xFF) << 16) | (pixel & 0xFF00) | ((pixel >> 16) & 0xFF);
    return pixel & 0xFFFFFF;
}

bool Readable(std::uint32_t format)
{
    return format == WL_SHM_FORMAT_XRGB8888 || format == WL_SHM_FORMAT_ARGB8888
        || format == WL_SHM_FORMAT_XBGR8888 || format == WL_SHM_FORMAT_ABGR8888;
}

} // namespace

WaylandBackend::Capture::~Capture()
{
    if (frame)
        zwlr_screencopy_frame_v1_destroy(static_cast<zwlr_screencopy_frame_v1*>(frame));
    DropBuffer(buffer);
}

// ---- The screen -------------------------------------------------------------------------------

int WaylandBackend::Scale() const
{
    // Without buffer scales (wl_compositor before version 3) the compositor scales us up.
    if (!m_compositor || wl_compositor_get_version(m_compositor) < 3)
        return 1;
    int scale = 1;
    for (const auto& [name, output] : m_outputs)
        if (output->ready)
            scale = std::max(scale, output->scale);
    return scale;
}

RECT WaylandBackend::OutputRect(const Output& output) const
{
    const int s = Scale();
    return RECT { output.x * s, output.y * s, (output.x + output.width) * s,
        (output.y + output.height) * s };
}

RECT WaylandBackend::ScreenBounds() const
{
    RECT bounds {};
    bool first = true;
    for (const auto& [name, output] : m_outputs) {
        if (!output->ready)
            continue;
        const RECT r = OutputRect(*output);
        if (first) {
            bounds = r;
            first = false;
        } else {
            bounds = RECT { std::min(bounds.left, r.left), std::min(bounds.top, r.top),
                std::max(bounds.right, r.right), std::max(bounds.bottom, r.bottom) };
        }
    }
    if (first)
        return RECT { 0, 0, 1, 1 };
    return bounds;
}

int WaylandBackend::ScreenWidth()
{
    const RECT b = ScreenBounds();
    return b.right - b.left;
}

int WaylandBackend::ScreenHeight()
{
    const RECT b = ScreenBounds();
    return b.bottom - b.top;
}

void WaylandBackend::CaptureBuffer(
    Capture& capture, std::uint32_t format, int width, int height, int stride)
{
    if (capture.haveBuffer || !Readable(format) || width <= 0 || height <= 0 || stride < width * 4
        || width > 16384 || height > 16384)
        return;
    capture.buffer.backend = this;
    const auto it = m_outputs.find(capture.outputName);
    const RECT place = it != m_outputs.end() ? OutputRect(*it->second) : RECT {};
    const bool fits = it != m_outputs.end() && m_screenPool && width == place.right - place.left
        && height == place.bottom - place.top && stride == m_screenWidth * 4 && capture.x >= 0
        && capture.y >= 0 && capture.x + width <= m_screenWidth
        && capture.y + height <= m_screenHeight;
    if (fits) {
        // Straight into the screen's picture: no second copy of the output's pixels.
        const size_t at = size_t(capture.y) * m_screenWidth + capture.x;
        capture.buffer.buffer = wl_shm_pool_create_buffer(
            m_screenPool, std::int32_t(at * 4), width, height, stride, format);
        capture.buffer.pixels = m_screen.pixels + at;
        capture.buffer.bytes = 0;
        capture.buffer.width = width;
        capture.buffer.height = height;
        capture.buffer.stride = m_screenWidth;
        capture.inPlace = true;
    } else if (!MakeBuffer(m_shm, capture.buffer, width, height, stride, format, nullptr)) {
        return;
    }
    capture.format = format;
    capture.haveBuffer = true;
    // Before version 3 no buffer_done follows: the one buffer kind is all there is.
    if (zwlr_screencopy_frame_v1_get_version(static_cast<zwlr_screencopy_frame_v1*>(capture.frame))
        < 3)
        CaptureBufferDone(capture);
}

void WaylandBackend::CaptureBufferDone(Capture& capture)
{
    if (capture.copying || capture.done)
        return;
    if (!capture.haveBuffer) {
        CaptureFailed(capture);
        return;
    }
    capture.copying = true;
    zwlr_screencopy_frame_v1_copy(
        static_cast<zwlr_screencopy_frame_v1*>(capture.frame), capture.buffer.buffer);
}

void WaylandBackend::CaptureReady(Capture& capture) { capture.done = true; }

void WaylandBackend::CaptureFailed(Capture& capture)
{
    capture.done = true;
    capture.failed = true;
}

void WaylandBackend::CaptureScreen()
{
    if (m_screencopy)
        CommitToplevelsNow();
    // A screen read runs inside a blit that may be writing into an image drawn into the
    // buffers: no commit moves it meanwhile; they go at the next present or wait.
    struct Hold {
        bool& held;
        explicit Hold(bool& flag)
            : held(flag)
        {
            held = true;
        }
        ~Hold() { held = false; }
    } hold(m_holdCommits);
    const RECT bounds = ScreenBounds();
    ReleaseScreenPicture();
    m_screenWidth = bounds.right - bounds.left;
    m_screenHeight = bounds.bottom - bounds.top;
    m_screenTaken = true;
    const size_t bytes = size_t(m_screenWidth) * size_t(m_screenHeight) * 4;
    const int fd = SharedMemory(bytes);
    void* memory
        = fd >= 0 ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (memory == MAP_FAILED)
        memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        if (fd >= 0)
            close(fd);
        m_screenWidth = m_screenHeight = 0;
        return;
    }
    m_screen.pixels = static_cast<std::uint32_t*>(memory);
    m_screen.bytes = bytes;
    m_screen.width = m_screenWidth;
    m_screen.height = m_screenHeight;
    m_screen.stride = m_screenWidth;
    if (fd >= 0) {
        if (m_screen.pixels && bytes <= size_t(INT32_MAX))
            m_screenPool = wl_shm_create_pool(m_shm, fd, std::int32_t(bytes));
        close(fd);
    }
    if (!m_screencopy) {
        if (!m_saidNoCapture)
            std::fputs("vortel: the compositor offers no screencopy (zwlr_screencopy_manager_v1): "
                       "the landscape is black\n",
                stderr);
        m_saidNoCapture = true;
        return;
    }
    m_captures.clear();
    for (auto& [name, output] : m_outputs) {
        if (!output->ready)
            continue;
        auto capture = std::make_unique<Capture>();
        capture->backend = this;
        capture->outputName = name;
        const RECT place = OutputRect(*output);
        capture->x = place.left - bounds.left;
        capture->y = place.top - bounds.top;
        auto* frame = zwlr_screencopy_manager_v1_capture_output(m_screencopy, 0, output->output);
        capture->frame = frame;
        zwlr_screencopy_frame_v1_add_listener(frame, &kCopyListener, capture.get());
        m_captures.push_back(std::move(capture));
    }
    // The compositor answers at its next frame; a few seconds at most.
    const std::int64_t deadline = MonotonicNs() + 5 * std::int64_t(1000000000);
    auto allDone = [&] {
        return std::all_of(m_captures.begin(), m_captures.end(),
            [](const auto& capture) { return capture->done; });
    };
    while (!allDone() && MonotonicNs() < deadline) {
        Flush();
        ReadEventsWithin(100);
        Dispatch();
    }
    bool failed = false;
    for (const auto& capture : m_captures) {
        const auto it = m_outputs.find(capture->outputName);
        if (!capture->done || capture->failed || it == m_outputs.end()) {
            failed = true;
            continue;
        }
        const Output& output = *it->second;
        const Buffer& b = capture->buffer;
        if (capture->inPlace) {
            // In its place already: rows the right way up, colours as XRGB.
            if (capture->yInvert)
                for (int j = 0; j < b.height / 2; ++j)
                    std::swap_ranges(b.pixels + size_t(j) * b.stride,
                        b.pixels + size_t(j) * b.stride + b.width,
                        b.pixels + size_t(b.height - 1 - j) * b.stride);
            for (int j = 0; j < b.height; ++j)
                for (std::uint32_t *p = b.pixels + size_t(j) * b.stride, *end = p + b.width;
                     p < end; ++p)
                    *p = ToXrgb(*p, capture->format);
            continue;
        }
        // The buffer has the output's pixels; the screen has them at its own scale.
        const RECT place = OutputRect(output);
        const int ox = place.left - bounds.left, oy = place.top - bounds.top;
        const int width = place.right - place.left, height = place.bottom - place.top;
        for (int j = 0; j < height; ++j) {
            const int y = oy + j;
            if (y < 0 || y >= m_screenHeight)
                continue;
            int sy = int(std::int64_t(j) * b.height / height);
            if (capture->yInvert)
                sy = b.height - 1 - sy;
            const std::uint32_t* src = b.pixels + size_t(sy) * b.stride;
            std::uint32_t* dst = m_screen.pixels + size_t(y) * m_screenWidth;
            for (int i = 0; i < width; ++i) {
                const int x = ox + i;
                if (x >= 0 && x < m_screenWidth)
                    dst[x] = ToXrgb(src[std::int64_t(i) * b.width / width], capture->format);
            }
        }
    }
    m_captures.clear();
    DestroyOnce(m_screenPool, wl_shm_pool_destroy);
    if (failed && !m_saidNoCapture) {
        std::fputs("vortel: the compositor gave no picture of an output: it stays black\n", stderr);
        m_saidNoCapture = true;
    }
}

void WaylandBackend::CommitToplevelsNow()
{
    // What our dialogs were last given to show goes to the compositor now, without waiting
    // for their frame callbacks: the copy shows the screen as the program drew it, as a
    // read of the X screen does.
    for (auto& [hwnd, window] : m_windows) {
        if (window.overlay || window.surfaces.empty())
            continue;
        WritePending(hwnd);
        for (auto& surface : window.surfaces) {
            Surface& s = *surface;
            // (A window drawn straight into its buffers is left to its own pace.)
            if (!s.configured || s.drawn < 0 || s.image)
                continue;
            DestroyOnce(s.frame, wl_callback_destroy);
            Commit(s);
        }
    }
}

void WaylandBackend::ReleaseScreenPicture()
{
    DestroyOnce(m_screenPool, wl_shm_pool_destroy);
    DropBuffer(m_screen);
    m_screen = Buffer {};
    m_screenWidth = m_screenHeight = 0;
    m_screenTaken = false;
}

WaylandBackend::Window* WaylandBackend::CoveringOverlay()
{
    for (auto& [hwnd, window] : m_windows)
        if (window.overlay && window.coversScreen && !window.surfaces.empty()) {
            // What it was given to show is what the screen shows.
            WritePending(hwnd);
            return &window;
        }
    return nullptr;
}

void WaylandBackend::ReadFromSurfaces(
    const Window& window, int x, int y, int width, int height, std::uint32_t* dst, int dstStride)
{
    for (int j = 0; j < height; ++j)
        std::fill_n(dst + size_t(j) * dstStride, width, 0u);
    const RECT bounds = ScreenBounds();
    const RECT wanted { x, y, x + width, y + height };
    for (const auto& surface : window.surfaces) {
        const Surface& s = *surface;
        int stride = 0;
        const std::uint32_t* pixels = Newest(s, &stride);
        if (!pixels)
            continue;
        // The surface's place on the screen.
        const int sx = window.originX + window.x + s.area.left - bounds.left;
        const int sy = window.originY + window.y + s.area.top - bounds.top;
        const RECT r = Intersect(wanted,
            RECT { sx, sy, sx + s.area.right - s.area.left, sy + s.area.bottom - s.area.top });
        if (IsEmpty(r))
            continue;
        CopyRows(dst + size_t(r.top - y) * dstStride + (r.left - x), dstStride,
            pixels + size_t(r.top - sy) * stride + (r.left - sx), stride, r.right - r.left,
            r.bottom - r.top);
    }
}

bool WaylandBackend::ReadScreen(
    int x, int y, int width, int height, std::uint32_t* dst, int dstStride)
{
    if (width <= 0 || height <= 0 || !dst)
        return false;
    // The screen shows our window: what it shows is what its surfaces hold.
    if (const Window* cover = CoveringOverlay()) {
        ReadFromSurfaces(*cover, x, y, width, height, dst, dstStride);
        return true;
    }
    if (!m_screenTaken || m_screenWidth != ScreenWidth() || m_screenHeight != ScreenHeight())
        CaptureScreen();
    for (int j = 0; j < height; ++j) {
        std::uint32_t* row = dst + size_t(j) * dstStride;
        const int sy = y + j;
        for (int i = 0; i < width; ++i) {
            const int sx = x + i;
            row[i] = sx >= 0 && sy >= 0 && sx < m_screenWidth && sy < m_screenHeight
                ? m_screen.pixels[size_t(sy) * m_screenWidth + sx]
                : 0;
        }
    }
    return true;
}

bool WaylandBackend::ReadScreenView(int x, int y, int width, int height, PixelView* view)
{
    if (!view || width <= 0 || height <= 0)
        return false;
    if (const Window* cover = CoveringOverlay()) {
        // Within one surface's newest buffer: a view of it.
        const RECT bounds = ScreenBounds();
        for (const auto& surface : cover->surfaces) {
            const Surface& s = *surface;
            int stride = 0;
            const std::uint32_t* pixels = Newest(s, &stride);
            if (!pixels)
                continue;
            const int sx = cover->originX + cover->x + s.area.left - bounds.left;
            const int sy = cover->originY + cover->y + s.area.top - bounds.top;
            if (x >= sx && y >= sy && x + width <= sx + s.area.right - s.area.left
                && y + height <= sy + s.area.bottom - s.area.top) {
                *view = PixelView { pixels + size_t(y - sy) * stride + (x - sx), stride, width,
                    height };
                return true;
            }
        }
        return false;
    }
    if (!m_screenTaken || m_screenWidth != ScreenWidth() || m_screenHeight != ScreenHeight())
        CaptureScreen();
    if (!m_screen.pixels || x < 0 || y < 0 || x + width > m_screenWidth
        || y + height > m_screenHeight)
        return false;
    *view = PixelView { m_screen.pixels + size_t(y) * m_screenWidth + x, m_screenWidth, width,
        height };
    return true;
}

// ---- Overlay surfaces -----------------------------------------------------------------------

void WaylandBackend::MapOverlay(HWND hwnd, Window& window)
{
    if (window.host && !window.surfaces.empty())
        return; // a guest shows in its host's surface alone
    if (window.surfaces.empty()) {
        window.host = 0;
        if (Window* host = HostFor(hwnd, window); host && MapGuest(hwnd, window, *host))
            return;
        if (window.holdsSession)
            StartHolding(hwnd, window);
        const RECT bounds = ScreenBounds();
        window.mapOrder = ++m_mapCount;
        window.originX = bounds.left;
        window.originY = bounds.top;
        window.coversScreen = window.x <= 0 && window.y <= 0
            && window.x + window.width >= bounds.right - bounds.left
            && window.y + window.height >= bounds.bottom - bounds.top;
        // From now on the screen is what the window shows: the picture is not needed.
        if (window.coversScreen)
            ReleaseScreenPicture();
    }
    // The window's rectangle in compositor coordinates.
    const RECT placed { window.originX + window.x, window.originY + window.y,
        window.originX + window.x + window.width, window.originY + window.y + window.height };
    for (auto& [name, output] : m_outputs) {
        if (!output->ready)
            continue;
        // Clang 14 (the sanitizer build's) captures no structured binding in a lambda.
        const auto& outputName = name;
        const bool shown = std::any_of(window.surfaces.begin(), window.surfaces.end(),
            [&](const auto& s) { return s->outputName == outputName; });
        if (shown)
            continue;
        const int scale = Scale();
        const RECT o = OutputRect(*output);
        // A window that covered the screen covers every output, black beyond its own area.
        RECT part = window.coversScreen ? o : Intersect(placed, o);
        if (IsEmpty(part))
            continue;
        // Whole logical units: out to the next multiple of the scale (within the output).
        auto down = [&](int v) { return v - ((v % scale) + scale) % scale; };
        part = Intersect(RECT { down(part.left), down(part.top), down(part.right + scale - 1),
                             down(part.bottom + scale - 1) },
            o);
        auto surface = std::make_unique<Surface>();
        Surface& s = *surface;
        s.backend = this;
        s.hwnd = hwnd;
        s.outputName = name;
        s.area = Offset(part, -placed.left, -placed.top);
        for (Buffer& b : s.buffers)
            b.backend = this;
        s.surface = wl_compositor_create_surface(m_compositor);
        SetBufferScale(s.surface, scale);
        if (Locking(hwnd)) {
            MakeLockSurface(s, *output);
            window.surfaces.push_back(std::move(surface));
            continue;
        }
        s.layer = zwlr_layer_shell_v1_get_layer_surface(
            m_layerShell, s.surface, output->output, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "vortel");
        const bool whole = part.left == o.left && part.top == o.top && part.right == o.right
            && part.bottom == o.bottom;
        if (whole) {
            zwlr_layer_surface_v1_set_anchor(s.layer,
                ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM
                    | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
            zwlr_layer_surface_v1_set_size(s.layer, 0, 0);
        } else {
            zwlr_layer_surface_v1_set_anchor(
                s.layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
            zwlr_layer_surface_v1_set_margin(
                s.layer, (part.top - o.top) / scale, 0, 0, (part.left - o.left) / scale);
            zwlr_layer_surface_v1_set_size(s.layer, std::uint32_t(part.right - part.left) / scale,
                std::uint32_t(part.bottom - part.top) / scale);
        }
        zwlr_layer_surface_v1_set_exclusive_zone(s.layer, -1);
        zwlr_layer_surface_v1_set_keyboard_interactivity(
            s.layer, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
        zwlr_layer_surface_v1_add_listener(s.layer, &kLayerListener, &s);
        if (m_lockHolder == hwnd)
            InhibitShortcuts(s);
        wl_surface_commit(s.surface);
        window.surfaces.push_back(std::move(surface));
    }
    RestackOverlays();
    ApplyCursor();
    ExposeTree(hwnd);
    Flush();
}

void WaylandBackend::RestackOverlays()
{
    std::uint64_t top = 0;
    for (const auto& [hwnd, window] : m_windows)
        if (window.overlay && !window.host && !window.surfaces.empty())
            top = std::max(top, window.mapOrder);
    for (auto& [hwnd, window] : m_windows) {
        if (!window.overlay)
            continue;
        const std::uint32_t layer = window.mapOrder == top ? ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY
                                                           : ZWLR_LAYER_SHELL_V1_LAYER_TOP;
        for (auto& s : window.surfaces) {
            if (!s->layer || s->layerNow == layer
                || zwlr_layer_surface_v1_get_version(s->layer)
                    < ZWLR_LAYER_SURFACE_V1_SET_LAYER_SINCE_VERSION)
                continue;
            zwlr_layer_surface_v1_set_layer(s->layer, layer);
            s->layerNow = layer;
            wl_surface_commit(s->surface);
        }
    }
}

void WaylandBackend::MapToplevel(HWND hwnd, Window& window)
{
    if (!m_wmBase || !window.surfaces.empty())
        return;
    auto surface = std::make_unique<Surface>();
    Surface& s = *surface;
    s.backend = this;
    s.hwnd = hwnd;
    const int scale = Scale();
    for (Buffer& b : s.buffers)
        b.backend = this;
    s.surface = wl_compositor_create_surface(m_compositor);
    SetBufferScale(s.surface, scale);
    s.xdgSurface = xdg_wm_base_get_xdg_surface(m_wmBase, s.surface);
    xdg_surface_add_listener(s.xdgSurface, &kXdgSurfaceListener, &s);
    s.toplevel = xdg_surface_get_toplevel(s.xdgSurface);
    xdg_toplevel_add_listener(s.toplevel, &kToplevelListener, &s);
    xdg_toplevel_set_title(s.toplevel, window.caption.c_str());
    xdg_toplevel_set_app_id(s.toplevel, "vortel");
    // Our frame round it where the compositor draws none (it may say otherwise later).
    SetFramed(s, !m_decorations);
    if (Window* owner = Find(window.owner))
        for (auto& o : owner->surfaces)
            if (o->toplevel)
                xdg_toplevel_set_parent(s.toplevel, o->toplevel);
    if (m_decorations) {
        s.decoration
            = zxdg_decoration_manager_v1_get_toplevel_decoration(m_decorations, s.toplevel);
        zxdg_toplevel_decoration_v1_add_listener(s.decoration, &kDecorationListener, &s);
        zxdg_toplevel_decoration_v1_set_mode(
            s.decoration, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    }
    wl_surface_commit(s.surface);
    window.surfaces.push_back(std::move(surface));
    // What this window shows on the desktop is no longer the desktop of a later read.
    m_screenTaken = false;
    ExposeTree(hwnd);
    Flush();
}

void WaylandBackend::ToplevelConfigured(Surface& surface, std::uint32_t serial)
{
    xdg_surface_ack_configure(surface.xdgSurface, serial);
    // Decorations of the compositor's or a frame of ours, as its last word said: a change
    // takes new buffers, and the window draws itself into them again.
    const bool reframed = surface.decoration && surface.wantFrame != surface.framed;
    if (reframed)
        SetFramed(surface, surface.wantFrame);
    if (surface.configured && !reframed) {
        // The acknowledgement counts with the next commit, which the compositor may wait
        // for before it shows its new layout (sway does, up to a timeout): one goes now, or
        // after the frame callback we wait for.
        surface.ackOwed = true;
        if (!surface.frame)
            CommitAck(surface);
        return;
    }
    if (surface.configured)
        ExposeTree(surface.hwnd);
    surface.configured = true;
    // The first commit shows what was presented so far; black where nothing was.
    WritePending(surface.hwnd);
    if (surface.drawn < 0 && surface.front < 0)
        PrepareDrawing(surface);
    DrawFrame(surface);
    SendPending(surface.hwnd);
    Commit(surface);
}

void WaylandBackend::CommitAck(Surface& s)
{
    if (!s.ackOwed)
        return;
    s.ackOwed = false;
    wl_surface_commit(s.surface);
    Flush();
}

void WaylandBackend::ResetBuffers(Surface& s)
{
    StopDrawingIntoBuffers(s, false); // the image keeps its pixels in memory of its own
    for (Buffer& b : s.buffers)
        DropBuffer(b);
    s.front = s.drawn = -1;
    s.dirty.Clear();
    s.heldRects.clear();
    s.heldPixels.clear();
}

void WaylandBackend::ToplevelClosed(Surface& surface)
{
    PushEvent(Event { .type = EventType::CloseRequest, .hwnd = surface.hwnd });
}

void WaylandBackend::ExposeTree(HWND hwnd)
{
    Window* window = Find(hwnd);
    if (!window || !window->visible)
        return;
    PushEvent(Event { .type = EventType::Expose,
        .hwnd = hwnd,
        .x = 0,
        .y = 0,
        .width = window->width,
        .height = window->height });
    for (auto& [id, child] : m_windows)
        if (child.parent == hwnd)
            ExposeTree(id);
}

HWND WaylandBackend::ChildAt(HWND hwnd, int* x, int* y)
{
    // Later windows lie above earlier ones, as siblings stack in the order they were made.
    for (auto it = m_windows.rbegin(); it != m_windows.rend(); ++it) {
        const Window& child = it->second;
        if (child.parent != hwnd || !child.visible)
            continue;
        if (*x >= child.x && *y >= child.y && *x < child.x + child.width
            && *y < child.y + child.height) {
            *x -= child.x;
            *y -= child.y;
            return ChildAt(it->first, x, y);
        }
    }
    return hwnd;
}

void WaylandBackend::DestroySurface(Surface& surface)
{
    if (m_pointerSurface == &surface)
        m_pointerSurface = nullptr;
    // An image drawn into the buffers keeps the memory it is on, its own from now on; one on
    // the buffer the compositor holds gets memory of its own first.
    if (surface.image && surface.moveOwed)
        StopDrawingIntoBuffers(surface, false);
    if (surface.image)
        surface.buffers[surface.drawn].pixels = nullptr; // its bitmap frees that mapping
    surface.image = nullptr;
    DestroyOnce(surface.moveSync, wl_callback_destroy);
    DestroyOnce(surface.frame, wl_callback_destroy);
    DestroyOnce(surface.shortcuts, zwp_keyboard_shortcuts_inhibitor_v1_destroy);
    DestroyOnce(surface.layer, zwlr_layer_surface_v1_destroy);
    DestroyOnce(surface.lockSurface, ext_session_lock_surface_v1_destroy);
    DestroyOnce(surface.subsurface, wl_subsurface_destroy);
    DestroyOnce(surface.decoration, zxdg_toplevel_decoration_v1_destroy);
    DestroyOnce(surface.toplevel, xdg_toplevel_destroy);
    DestroyOnce(surface.xdgSurface, xdg_surface_destroy);
    DestroyOnce(surface.surface, wl_surface_destroy);
    for (Buffer& b : surface.buffers)
        DropBuffer(b);
}

void WaylandBackend::UnmapSurfaces(Window& window)
{
    if (window.surfaces.empty())
        return;
    // An image on a buffer the compositor holds moves off it first (its answer to the
    // commit is a moment away), rather than being copied into memory of its own.
    if (std::any_of(window.surfaces.begin(), window.surfaces.end(),
            [](const auto& s) { return s->image && s->moveOwed; }))
        FinishMoves(true);
    // Its guests lose their parent surfaces: they find new ones after the next dispatch.
    for (auto& [hwnd, other] : m_windows)
        if (&other == &window)
            DropGuests(hwnd, 0);
    for (auto& surface : window.surfaces)
        DestroySurface(*surface);
    window.surfaces.clear();
    RestackOverlays();
    Flush();
    // With no overlay left the screen shows the desktop again: the next read takes it anew.
    const bool overlayLeft = std::any_of(m_windows.begin(), m_windows.end(),
        [](const auto& entry) { return !entry.second.surfaces.empty(); });
    if (!overlayLeft)
        m_screenTaken = false;
}

WaylandBackend::Surface* WaylandBackend::SurfaceOf(wl_surface* surface)
{
    if (!surface)
        return nullptr;
    for (auto& [hwnd, window] : m_windows)
        for (auto& s : window.surfaces)
            if (s->surface == surface)
                return s.get();
    return nullptr;
}

void WaylandBackend::SurfaceConfigured(
    Surface& surface, std::uint32_t serial, int width, int height)
{
    if (surface.lockSurface)
        LockSurfaceConfigured(surface, serial, width, height);
    else
        zwlr_layer_surface_v1_ack_configure(surface.layer, serial);
    if (surface.configured)
        return;
    surface.configured = true;
    // The first commit shows what was presented so far; black where nothing was.
    WritePending(surface.hwnd);
    if (surface.drawn < 0 && surface.front < 0)
        PrepareDrawing(surface);
    SendPending(surface.hwnd);
    Commit(surface);
}

void WaylandBackend::SurfaceClosed(Surface& surface)
{
    // The compositor took it away (its output went): the window stays, without it.
    for (auto& [hwnd, window] : m_windows) {
        auto& surfaces = window.surfaces;
        for (auto s = surfaces.begin(); s != surfaces.end(); ++s) {
            if (s->get() != &surface)
                continue;
            DropGuests(hwnd, surface.outputName);
            DestroySurface(**s);
            surfaces.erase(s);
            return;
        }
    }
}

// ---- Presenting -------------------------------------------------------------------------------

int WaylandBackend::FreeBuffer(Surface& s)
{
    // The last shown one when the compositor gave it back (it is up to date), else the other.
    if (s.front >= 0 && !s.buffers[s.front].busy)
        return s.front;
    for (int i = 0; i < 2; ++i)
        if (i != s.front && !s.buffers[i].busy)
            return i;
    return -1;
}

bool WaylandBackend::PrepareDrawing(Surface& s)
{
    if (s.drawn >= 0)
        return true;
    if (s.image) // the image moves to a buffer of its own (FinishMoves)
        return false;
    const int i = FreeBuffer(s);
    if (i < 0)
        return false;
    Buffer& b = s.buffers[i];
    const int width = s.area.right - s.area.left, height = s.area.bottom - s.area.top;
    if (!b.buffer) {
        if (!MakeBuffer(
                m_shm, b, width, height, width * 4, WL_SHM_FORMAT_XRGB8888, &kBufferListener))
            return false;
        // A new buffer lacks everything the other one shows.
        if (s.front >= 0)
            b.missing.Add(RECT { 0, 0, width, height });
    }
    if (s.front >= 0 && s.front != i) {
        const Buffer& from = s.buffers[s.front];
        for (const RECT& r : b.missing)
            CopyRows(b.pixels + size_t(r.top) * b.stride + r.left, b.stride,
                from.pixels + size_t(r.top) * from.stride + r.left, from.stride, r.right - r.left,
                r.bottom - r.top);
    }
    b.missing.Clear();
    s.drawn = i;
    // What waited for a free buffer.
    const std::uint32_t* held = s.heldPixels.data();
    for (const RECT& r : s.heldRects) {
        const int w = r.right - r.left, h = r.bottom - r.top;
        CopyRows(b.pixels + size_t(r.top) * b.stride + r.left, b.stride, held, w, w, h);
        held += size_t(w) * h;
        s.dirty.Add(r);
        if (s.buffers[1 - i].buffer)
            s.buffers[1 - i].missing.Add(r);
    }
    s.heldRects.clear();
    s.heldPixels.clear();
    s.heldPixels.shrink_to_fit();
    return true;
}

void WaylandBackend::WriteRect(Surface& s, const std::uint32_t* pixels, int stride, const RECT& r)
{
    if (s.image) {
        // Drawn into the buffer already when these are the image's own pixels in place.
        const int at = s.drawn >= 0 ? s.drawn : s.front;
        const Buffer& b = s.buffers[at];
        if (stride == b.stride && pixels == s.image + size_t(r.top) * b.stride + r.left) {
            s.dirty.Add(r);
            if (s.buffers[1 - at].buffer)
                s.buffers[1 - at].missing.Add(r);
            return;
        }
        StopDrawingIntoBuffers(s, false);
    }
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (!PrepareDrawing(s)) {
        s.heldRects.push_back(r);
        const size_t at = s.heldPixels.size();
        s.heldPixels.resize(at + size_t(w) * h);
        CopyRows(s.heldPixels.data() + at, w, pixels, stride, w, h);
        return;
    }
    Buffer& b = s.buffers[s.drawn];
    CopyRows(b.pixels + size_t(r.top) * b.stride + r.left, b.stride, pixels, stride, w, h);
    s.dirty.Add(r);
    if (s.buffers[1 - s.drawn].buffer)
        s.buffers[1 - s.drawn].missing.Add(r);
}

void WaylandBackend::Commit(Surface& s)
{
    // Nothing new since the last commit: nothing to send (an image drawn into the buffers
    // is on one all the time).
    if (!s.configured || s.frame || s.drawn < 0 || (s.front >= 0 && s.dirty.Empty()))
        return;
    if (m_holdCommits) {
        m_commitsHeld = true;
        return;
    }
    Buffer& b = s.buffers[s.drawn];
    wl_surface_attach(s.surface, b.buffer, 0, 0);
    // Damage in buffer pixels where the compositor takes it so, else in whole surface units.
    const bool inPixels
        = wl_surface_get_version(s.surface) >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION;
    const int scale = Scale();
    auto damage = [&](const RECT& r) {
        if (inPixels) {
            wl_surface_damage_buffer(s.surface, r.left, r.top, r.right - r.left, r.bottom - r.top);
            return;
        }
        const int left = r.left / scale, top = r.top / scale;
        wl_surface_damage(s.surface, left, top, (r.right + scale - 1) / scale - left,
            (r.bottom + scale - 1) / scale - top);
    };
    if (s.front < 0) {
        damage(RECT { 0, 0, b.width, b.height });
    } else {
        for (const RECT& r : s.dirty)
            damage(r);
    }
    s.frame = wl_surface_frame(s.surface);
    wl_callback_add_listener(s.frame, &kFrameListener, &s);
    wl_surface_commit(s.surface);
    s.ackOwed = false;
    // A dialog's new picture is on the desktop now: a later read takes the screen anew.
    if (s.toplevel)
        m_screenTaken = false;
    s.committedNs = MonotonicNs();
    m_committedInWait = true;
    b.busy = true;
    s.front = s.drawn;
    s.drawn = -1;
    s.dirty.Clear();
    if (s.image) {
        // The image is on the buffer the compositor has now: it moves before the next
        // drawing, to this buffer once released or to the other; while there is no other,
        // the compositor's answer to a sync says whether it keeps this one.
        s.moveOwed = true;
        s.moveSynced = false;
        s.moveSinceNs = s.committedNs;
        gdi::GuardStorage(s.image, true); // until then, a write into it moves it first
        DestroyOnce(s.moveSync, wl_callback_destroy);
        if (!s.buffers[1 - s.front].buffer) {
            s.moveSync = wl_display_sync(m_display);
            wl_callback_add_listener(s.moveSync, &kMoveSyncListener, &s);
        }
    }
}

void WaylandBackend::MoveSynced(Surface& s)
{
    DestroyOnce(s.moveSync, wl_callback_destroy);
    s.moveSynced = true;
}

const std::uint32_t* WaylandBackend::Newest(const Surface& s, int* stride) const
{
    const int newest = s.drawn >= 0 ? s.drawn : s.front;
    if (newest < 0)
        return nullptr;
    *stride = s.buffers[newest].stride;
    return s.image ? s.image : s.buffers[newest].pixels;
}

bool WaylandBackend::DrawIntoBuffers(Surface& s, const PixelView& image)
{
    const int width = s.area.right - s.area.left, height = s.area.bottom - s.area.top;
    size_t mapped = 0;
    if (s.image || s.buffers[0].buffer || s.buffers[1].buffer || s.area.left != 0 || s.area.top != 0
        || image.width != width || image.height != height || image.stride < width
        || !gdi::MappedStorage(image.pixels, &mapped, nullptr)
        || mapped < size_t(image.stride) * size_t(height) * 4 || mapped > size_t(INT32_MAX))
        return false;
    // The first buffer: the image's pixels written into its memfd, its mapping the image's
    // memory from now on.
    Buffer& b = s.buffers[0];
    if (!MakeImageBuffer(m_shm, b, width, height, image.stride * 4, mapped, &kBufferListener))
        return false;
    b.pixels = WriteToFile(b.fd, image.pixels, size_t(image.stride) * height * 4) ? MapBuffer(b)
                                                                                  : nullptr;
    if (!b.pixels || !gdi::MoveStorage(image.pixels, b.pixels)) {
        DropBuffer(b);
        return false;
    }
    munmap(const_cast<std::uint32_t*>(image.pixels), mapped);
    MovedImage(image.pixels, b.pixels, mapped);
    s.image = b.pixels;
    s.imageMapped = mapped;
    s.drawn = 0;
    return true;
}

void WaylandBackend::MovedImage(const void* from, const void* to, size_t length)
{
    const auto* begin = static_cast<const std::uint8_t*>(from);
    for (auto& [hwnd, pending] : m_pending) {
        const auto* at = reinterpret_cast<const std::uint8_t*>(pending.image.pixels);
        if (at >= begin && at < begin + length)
            pending.image.pixels = reinterpret_cast<const std::uint32_t*>(
                static_cast<const std::uint8_t*>(to) + (at - begin));
    }
}

bool WaylandBackend::MoveImage(Surface& s)
{
    Buffer& front = s.buffers[s.front];
    auto moved = [&](int to) {
        s.drawn = to;
        s.moveOwed = false;
        DestroyOnce(s.moveSync, wl_callback_destroy);
        return true;
    };
    // Given back already: the image is on it still, and may be written there.
    if (!front.busy) {
        gdi::GuardStorage(s.image, false);
        return moved(s.front);
    }
    const int to = 1 - s.front;
    Buffer& b = s.buffers[to];
    if (!b.buffer) {
        // The compositor took the commit and keeps the buffer: a second one is needed, a
        // copy of the whole image (written into its memfd: its pages are mapped here as
        // they are used).
        if (!s.moveSynced)
            return false;
        const bool made = MakeImageBuffer(m_shm, b, front.width, front.height, front.stride * 4,
                              s.imageMapped, &kBufferListener)
            && WriteToFile(b.fd, s.image, size_t(front.stride) * front.height * 4);
        b.pixels = made ? MapBuffer(b) : nullptr;
        if (!b.pixels) {
            DropBuffer(b);
            StopDrawingIntoBuffers(s, false);
            return true;
        }
    } else if (b.busy) {
        return false;
    } else {
        // What it lacks: the frames since it was drawn into, and what the image holds that
        // was not presented yet.
        DamageList untaken;
        gdi::MappedStorage(s.image, nullptr, &untaken);
        for (const DamageList* list : { &b.missing, &untaken })
            for (const RECT& r : *list)
                CopyRows(b.pixels + size_t(r.top) * b.stride + r.left, b.stride,
                    s.image + size_t(r.top) * b.stride + r.left, b.stride, r.right - r.left,
                    r.bottom - r.top);
    }
    if (!gdi::MoveStorage(s.image, b.pixels)) {
        StopDrawingIntoBuffers(s, false);
        return true;
    }
    MovedImage(s.image, b.pixels, s.imageMapped);
    s.image = b.pixels;
    b.missing.Clear();
    return moved(to);
}

void WaylandBackend::StopDrawingIntoBuffers(Surface& s, bool imageGoes)
{
    if (!s.image)
        return;
    // The image keeps the pixels it has in memory of its own; one that goes keeps the
    // buffer's mapping, which its bitmap frees.
    const int on = s.drawn >= 0 ? s.drawn : s.front;
    Buffer& b = s.buffers[on];
    const size_t bytes = size_t(b.stride) * b.height * 4;
    if (!imageGoes) {
        void* memory = mmap(
            nullptr, s.imageMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            std::fputs("vortel: a window's image could not be kept in memory\n", stderr);
            std::abort();
        }
        std::memcpy(memory, s.image, bytes);
        if (!gdi::MoveStorage(s.image, memory)) {
            munmap(memory, s.imageMapped);
            b.pixels = nullptr; // the image is gone: its bitmap frees that mapping
        } else {
            MovedImage(s.image, memory, s.imageMapped);
        }
    } else {
        b.pixels = nullptr;
    }
    s.image = nullptr;
    DestroyOnce(s.moveSync, wl_callback_destroy);
    if (s.moveOwed)
        s.drawn = -1; // the next drawing takes a released buffer, as copies do
    s.moveOwed = false;
    s.imageMapped = 0;
    // The buffers are copies from now on, mapped here.
    bool lost = false;
    for (int i = 0; i < 2; ++i) {
        Buffer& c = s.buffers[i];
        if (c.fd < 0)
            continue;
        if (!c.pixels)
            c.pixels = MapBuffer(c);
        close(c.fd);
        c.fd = -1;
        if (c.pixels)
            continue;
        DropBuffer(c);
        lost = true;
        if (s.front == i)
            s.front = -1;
        if (s.drawn == i)
            s.drawn = -1;
    }
    // A buffer that could not be kept: the window is drawn again.
    if (lost)
        ExposeTree(s.hwnd);
}

void WaylandBackend::SendHeldCommits()
{
    if (!m_commitsHeld || m_holdCommits)
        return;
    m_commitsHeld = false;
    for (auto& [hwnd, window] : m_windows)
        for (auto& surface : window.surfaces)
            Commit(*surface);
}

void WaylandBackend::FinishMoves(bool wait)
{
    if (m_moving || m_holdCommits)
        return;
    m_moving = true;
    // A compositor answers a commit at once; one that keeps both buffers this long gets
    // copies instead.
    constexpr std::int64_t LongestWaitNs = 250 * std::int64_t(1000000);
    for (;;) {
        bool owed = false;
        const std::int64_t now = MonotonicNs();
        for (auto& [hwnd, window] : m_windows)
            for (auto& surface : window.surfaces) {
                Surface& s = *surface;
                if (!s.moveOwed || MoveImage(s))
                    continue;
                if (now - s.moveSinceNs > LongestWaitNs)
                    StopDrawingIntoBuffers(s, false);
                else
                    owed = true;
            }
        if (!owed || !wait)
            break;
        Flush();
        ReadEventsWithin(10);
        if (wl_display_dispatch_pending(m_display) < 0)
            ConnectionLost();
    }
    m_moving = false;
}

void WaylandBackend::ReadEventsWithin(int timeoutMs)
{
    if (wl_display_prepare_read(m_display) != 0)
        return;
    pollfd fd { wl_display_get_fd(m_display), POLLIN, 0 };
    if (poll(&fd, 1, timeoutMs) > 0) {
        if (wl_display_read_events(m_display) < 0)
            ConnectionLost();
    } else {
        wl_display_cancel_read(m_display);
    }
}

void WaylandBackend::FrameDone(Surface& s)
{
    DestroyOnce(s.frame, wl_callback_destroy);
    if (s.drawn < 0 && !s.heldRects.empty())
        PrepareDrawing(s);
    SendPending(s.hwnd);
    Commit(s);
    CommitAck(s);
}

void WaylandBackend::BufferReleased(Buffer& buffer)
{
    buffer.busy = false;
    for (auto& [hwnd, window] : m_windows)
        for (auto& s : window.surfaces)
            if ((&s->buffers[0] == &buffer || &s->buffers[1] == &buffer) && !s->heldRects.empty()
                && s->drawn < 0) {
                PrepareDrawing(*s);
                Commit(*s);
            }
}

void WaylandBackend::PresentDamage(HWND hwnd, const PixelView& image, const DamageList& damage)
{
    if (!image.pixels || !Viewable(hwnd))
        return;
    int ox = 0, oy = 0;
    const HWND top = TopLevelOf(hwnd, &ox, &oy);
    Window* topWindow = Find(top);
    if (!topWindow || topWindow->surfaces.empty())
        return;
    // Noted, and copied once the surfaces can show it: the image stays readable until the
    // window's next present (backend.h), so the presents of the frames a display refresh
    // holds cost one copy of their merged damage.
    SendHeldCommits();
    Pending& pending = m_pending[hwnd];
    pending.image = image;
    for (const RECT& r : damage)
        pending.damage.Add(r);
    const bool waiting = std::any_of(topWindow->surfaces.begin(), topWindow->surfaces.end(),
        [](const auto& s) { return s->frame != nullptr || !s->configured; });
    if (!waiting)
        SendPending(top);
    // An image the commit left on a buffer the compositor holds moves once a released one
    // is there, or before the program writes it (gdi's guard), whichever comes first: the
    // compositor's answer takes a moment, and the program mostly waits next.
    FinishMoves(false);
}

void WaylandBackend::ImageToBeWritten()
{
    FinishMoves(true);
    // One that could not move (no answer yet within the quarter second, which ends it as
    // well, or a move that is running) gets memory of its own: never written where it is.
    if (m_moving)
        return;
    for (auto& [hwnd, window] : m_windows)
        for (auto& surface : window.surfaces)
            if (surface->image && surface->moveOwed)
                StopDrawingIntoBuffers(*surface, false);
}

void WaylandBackend::SendPending(HWND top)
{
    WritePending(top);
    if (Window* topWindow = Find(top))
        for (auto& surface : topWindow->surfaces)
            Commit(*surface);
}

void WaylandBackend::WritePending(HWND top)
{
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        int ox = 0, oy = 0;
        if (TopLevelOf(it->first, &ox, &oy) != top) {
            ++it;
            continue;
        }
        const Pending pending = it->second;
        const HWND hwnd = it->first;
        it = m_pending.erase(it);
        WriteDamage(hwnd, pending.image, pending.damage);
    }
}

void WaylandBackend::ReleaseImage(const void* pixels, std::size_t bytes)
{
    const auto* begin = static_cast<const std::uint8_t*>(pixels);
    std::vector<HWND> tops;
    for (const auto& [hwnd, pending] : m_pending) {
        const auto* at = reinterpret_cast<const std::uint8_t*>(pending.image.pixels);
        int ox = 0, oy = 0;
        if (at >= begin && at < begin + bytes)
            tops.push_back(TopLevelOf(hwnd, &ox, &oy));
    }
    // What is owed from that memory goes into the buffers now (held where none is free).
    for (HWND top : tops)
        SendPending(top);
    // An image drawn into the buffers leaves them: what it showed stays in them.
    for (auto& [hwnd, window] : m_windows)
        for (auto& s : window.surfaces) {
            const auto* at = reinterpret_cast<const std::uint8_t*>(s->image);
            if (at && at >= begin && at < begin + bytes)
                StopDrawingIntoBuffers(*s, true);
        }
    FinishMoves(true);
}

void WaylandBackend::WriteDamage(HWND hwnd, const PixelView& image, const DamageList& damage)
{
    if (!image.pixels || !Viewable(hwnd))
        return;
    // The window's place in its top-level window, clipped by every ancestor.
    int ox = 0, oy = 0;
    const HWND top = TopLevelOf(hwnd, &ox, &oy);
    Window* topWindow = Find(top);
    if (!topWindow || topWindow->surfaces.empty())
        return;
    Window* window = Find(hwnd);
    RECT clip { ox, oy, ox + std::min(window->width, image.width),
        oy + std::min(window->height, image.height) };
    {
        int ax = ox, ay = oy;
        for (Window* w = window; w && w->parent != kRoot;) {
            ax -= w->x;
            ay -= w->y;
            Window* parent = Find(w->parent);
            if (!parent)
                break;
            clip = Intersect(clip, RECT { ax, ay, ax + parent->width, ay + parent->height });
            w = parent;
        }
    }
    if (IsEmpty(clip))
        return;
    // A top-level window without child windows, on one surface: drawn straight into its
    // buffers where it can be.
    PixelView view = image;
    if (hwnd == top && topWindow->surfaces.size() == 1 && !topWindow->surfaces[0]->image) {
        const bool children = std::any_of(m_windows.begin(), m_windows.end(),
            [&](const auto& entry) { return entry.second.parent == top; });
        if (!children && DrawIntoBuffers(*topWindow->surfaces[0], image))
            view.pixels = topWindow->surfaces[0]->image; // the image's pixels moved there
    }
    for (const RECT& d : damage) {
        const RECT r = Intersect(Offset(d, ox, oy), clip);
        if (IsEmpty(r))
            continue;
        for (auto& surface : topWindow->surfaces) {
            Surface& s = *surface;
            const RECT part = Intersect(r, s.area);
            if (IsEmpty(part))
                continue;
            const std::uint32_t* src
                = view.pixels + size_t(part.top - oy) * view.stride + (part.left - ox);
            WriteRect(s, src, view.stride, Offset(part, -s.area.left, -s.area.top));
        }
    }
}

} // namespace platform
