// vortel-test-desktop [PICTURE.bmp]: the desktop of the wayland tests. A background layer
// surface on every output shows DesktopPixel of the screen (the outputs' bounding box, as
// vortel lays them out), or the picture (a 24 bpp BMP, from the screen's corner; black
// beyond it). Prints "ready" once every output has shown it, then runs until it is killed.
#include "wayland/desktop_pattern.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>
#include <wayland-client.h>

namespace {

// Binds the compositor's globals, learns where each output lies and how it is scaled, then paints
// one surface per output from shared memory. Event handlers fill the Output records and the global
// State, and Draw turns these into pixels when a configure event arrives. The order matters: a
// first roundtrip collects the globals, a second the positions, sizes and scales, and only then
// are the layer surfaces made, because one output's pixels depend on the origin and the largest
// scale of the whole set. A frame callback marks an output as shown, which the main loop waits for
// before it reports.
struct Output {
    wl_output* output = nullptr;
    zxdg_output_v1* xdg = nullptr;
    // In logical units, as xdg-output gives them; Draw multiplies by a scale to get pixels.
    int x = 0, y = 0, width = 0, height = 0;
    int scale = 1;
    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;
    bool shown = false;
};

struct State {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    zwlr_layer_shell_v1* shell = nullptr;
    zxdg_output_manager_v1* xdgOutputs = nullptr;
    std::vector<std::unique_ptr<Output>> outputs;
    int left = 0, top = 0; // the screen's origin
} g;

// The picture to show instead of the pattern (XRGB rows, top first), when one was given.
struct {
    int width = 0, height = 0;
    // Empty means no picture was given, which ScreenPixel takes as the sign to use the pattern.
    std::vector<std::uint32_t> pixels;
} g_picture;

// Reads an uncompressed 24 bpp BMP (bottom-up or top-down); false when it is none.
bool ReadBmp(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> d((std::istreambuf_iterator<char>(in)), {});
    auto u32 = [&](size_t at) {
        return std::uint32_t(d[at]) | std::uint32_t(d[at + 1]) << 8 | std::uint32_t(d[at + 2]) << 16
            | std::uint32_t(d[at + 3]) << 24;
    };
    // The size test comes first, so the header reads up to byte 33 stay inside the data. A file
    // that cannot be opened gives no bytes and fails here too.
    if (d.size() < 54 || d[0] != 'B' || d[1] != 'M' || d[28] != 24 || u32(30) != 0)
        return false;
    const size_t offset = u32(10);
    const int width = int(u32(18)), rawHeight = int(u32(22));
    // A negative height marks rows stored top first.
    const int height = rawHeight < 0 ? -rawHeight : rawHeight;
    // Rows are padded to a multiple of 4 bytes: a width of 5 has 15 bytes of colour and a stride
    // of 16.
    const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
    // The limits on width and height are tested before the product, which keeps it small enough to
    // compare with the file's size.
    if (width <= 0 || width > 8192 || height <= 0 || height > 8192
        || offset + stride * height > d.size())
        return false;
    g_picture.width = width;
    g_picture.height = height;
    g_picture.pixels.resize(size_t(width) * height);
    for (int y = 0; y < height; ++y) {
        // With 3 rows stored bottom-up, y = 0 reads stored row 2; stored top-down it reads row 0.
        const unsigned char* row
            = d.data() + offset + stride * size_t(rawHeight < 0 ? y : height - 1 - y);
        // The file holds blue, green, red; the result is 0x00RRGGBB.
        for (int x = 0; x < width; ++x)
            g_picture.pixels[size_t(y) * width + x] = std::uint32_t(row[3 * x + 2]) << 16
                | std::uint32_t(row[3 * x + 1]) << 8 | row[3 * x];
    }
    return true;
}

// Only the upper bounds are tested, so x and y must not be negative. Draw ensures that by
// subtracting the screen's origin.
std::uint32_t ScreenPixel(int x, int y)
{
    if (g_picture.pixels.empty())
        return wayland_session::DesktopPixel(x, y);
    return x < g_picture.width && y < g_picture.height
        ? g_picture.pixels[size_t(y) * g_picture.width + x]
        : 0;
}

void OnGeometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
    std::int32_t, const char*, const char*, std::int32_t)
{
}
void OnMode(void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) { }
void OnDone(void*, wl_output*) { }
// At least 1, since Draw divides by it.
void OnScale(void* data, wl_output*, std::int32_t scale)
{
    static_cast<Output*>(data)->scale = std::max(1, scale);
}
void OnName(void*, wl_output*, const char*) { }
void OnDescription(void*, wl_output*, const char*) { }

// Each slot has a handler, even an empty one, because libwayland aborts on an event whose handler
// is null.
const wl_output_listener kOutput = { OnGeometry, OnMode, OnDone, OnScale, OnName, OnDescription };

void OnGlobal(
    void*, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t)
{
    if (!std::strcmp(interface, wl_compositor_interface.name))
        g.compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    else if (!std::strcmp(interface, wl_shm_interface.name))
        g.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (!std::strcmp(interface, zwlr_layer_shell_v1_interface.name))
        g.shell = static_cast<zwlr_layer_shell_v1*>(
            wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, 1));
    else if (!std::strcmp(interface, zxdg_output_manager_v1_interface.name))
        g.xdgOutputs = static_cast<zxdg_output_manager_v1*>(
            wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, 2));
    else if (!std::strcmp(interface, wl_output_interface.name)) {
        // The listener keeps a pointer to the Output, so it lives on the heap, where it stays put
        // as the vector grows.
        auto output = std::make_unique<Output>();
        // Version 2 is the first that sends the scale event.
        output->output
            = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 2));
        wl_output_add_listener(output->output, &kOutput, output.get());
        g.outputs.push_back(std::move(output));
    }
}

void OnGlobalRemove(void*, wl_registry*, std::uint32_t) { }

const wl_registry_listener kRegistry = { OnGlobal, OnGlobalRemove };

void OnPosition(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y)
{
    static_cast<Output*>(data)->x = x;
    static_cast<Output*>(data)->y = y;
}

void OnSize(void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height)
{
    static_cast<Output*>(data)->width = width;
    static_cast<Output*>(data)->height = height;
}

void OnXdgDone(void*, zxdg_output_v1*) { }
void OnXdgName(void*, zxdg_output_v1*, const char*) { }
void OnXdgDescription(void*, zxdg_output_v1*, const char*) { }

const zxdg_output_v1_listener kXdgOutput
    = { OnPosition, OnSize, OnXdgDone, OnXdgName, OnXdgDescription };

// A frame callback fires once, so it is destroyed here. The flag stays set through later redraws.
void OnFrame(void* data, wl_callback* callback, std::uint32_t)
{
    static_cast<Output*>(data)->shown = true;
    wl_callback_destroy(callback);
}

const wl_callback_listener kFrame = { OnFrame };

// Runs for every configure, so a new size gets a new buffer.
void Draw(Output& o, std::uint32_t serial, int width, int height)
{
    // The acknowledgement has to precede the commit that answers this configure.
    zwlr_layer_surface_v1_ack_configure(o.layer, serial);
    // Pixels at the output's scale, the picture in the screen's pixels at the largest scale
    // (as vortel lays the screen out).
    const int scale = o.scale;
    // A zero size leaves the choice to the client, so the output's own is used: 0 with an output
    // 1280 wide at scale 2 gives 2560 pixels.
    width = (width > 0 ? width : o.width) * scale;
    height = (height > 0 ? height : o.height) * scale;
    // The largest scale of the outputs, not to be confused with g.top, the origin.
    int top = 1;
    for (auto& other : g.outputs)
        top = std::max(top, other->scale);
    const size_t bytes = size_t(width) * height * 4;
    const int fd = memfd_create("desktop", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, off_t(bytes)) != 0)
        return;
    auto* pixels = static_cast<std::uint32_t*>(
        mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    // With a largest scale of 2 and an origin of 0, column 10 of a scale 1 output at x = 1920
    // shows screen column 1920 * 2 + 10 * 2 / 1 = 3860. At scale 2 the same column shows 3850.
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i)
            pixels[size_t(j) * width + i] = ScreenPixel(
                (o.x - g.left) * top + i * top / scale, (o.y - g.top) * top + j * top / scale);
    wl_shm_pool* pool = wl_shm_create_pool(g.shm, fd, int(bytes));
    wl_buffer* buffer
        = wl_shm_pool_create_buffer(pool, 0, width, height, width * 4, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive, so the pool and the descriptor can go now.
    wl_shm_pool_destroy(pool);
    close(fd);
    wl_surface_set_buffer_scale(o.surface, scale);
    wl_surface_attach(o.surface, buffer, 0, 0);
    wl_surface_damage(o.surface, 0, 0, width, height);
    // The callback has to be requested before the commit, as it belongs to the state the commit
    // applies.
    wl_callback_add_listener(wl_surface_frame(o.surface), &kFrame, &o);
    wl_surface_commit(o.surface);
}

void OnConfigure(void* data, zwlr_layer_surface_v1*, std::uint32_t serial, std::uint32_t width,
    std::uint32_t height)
{
    Draw(*static_cast<Output*>(data), serial, int(width), int(height));
}

void OnClosed(void*, zwlr_layer_surface_v1*) { }

const zwlr_layer_surface_v1_listener kLayer = { OnConfigure, OnClosed };

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && !ReadBmp(argv[1])) {
        std::fprintf(stderr, "vortel-test-desktop: %s is no 24 bpp BMP\n", argv[1]);
        return 1;
    }
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fputs("vortel-test-desktop: no Wayland display\n", stderr);
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistry, nullptr);
    wl_display_roundtrip(display);
    if (!g.compositor || !g.shm || !g.shell || !g.xdgOutputs || g.outputs.empty()) {
        std::fputs("vortel-test-desktop: the compositor lacks what it needs\n", stderr);
        return 1;
    }
    // Done after the roundtrip, not in OnGlobal, as the manager may be announced after the
    // outputs.
    for (auto& o : g.outputs) {
        o->xdg = zxdg_output_manager_v1_get_xdg_output(g.xdgOutputs, o->output);
        zxdg_output_v1_add_listener(o->xdg, &kXdgOutput, o.get());
    }
    wl_display_roundtrip(display);
    // Starts from a real output rather than 0: outputs at x = 1920 and 3840 have their origin at
    // 1920.
    g.left = g.outputs[0]->x;
    g.top = g.outputs[0]->y;
    for (auto& o : g.outputs) {
        g.left = std::min(g.left, o->x);
        g.top = std::min(g.top, o->y);
    }
    for (auto& o : g.outputs) {
        o->surface = wl_compositor_create_surface(g.compositor);
        o->layer = zwlr_layer_shell_v1_get_layer_surface(
            g.shell, o->surface, o->output, ZWLR_LAYER_SHELL_V1_LAYER_BACKGROUND, "desktop");
        // No size is set, which the protocol allows only when opposite edges are anchored; the
        // compositor then picks the size.
        zwlr_layer_surface_v1_set_anchor(o->layer,
            ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM
                | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
        // With -1 the surface also runs beneath panels that reserve space, so it fills the output.
        zwlr_layer_surface_v1_set_exclusive_zone(o->layer, -1);
        zwlr_layer_surface_v1_add_listener(o->layer, &kLayer, o.get());
        // Commits without a buffer to ask for the first configure; attaching one earlier is a
        // protocol error.
        wl_surface_commit(o->surface);
    }
    bool said = false;
    // Dispatching also sends queued requests and blocks until events come; it turns negative when
    // the connection is lost, which ends the program.
    while (wl_display_dispatch(display) >= 0) {
        if (!said
            && std::all_of(g.outputs.begin(), g.outputs.end(), [](auto& o) { return o->shown; })) {
            std::puts("ready");
            // Into a pipe stdout is buffered, so without the flush a waiting reader would not see
            // the line.
            std::fflush(stdout);
            said = true;
        }
    }
    return 0;
}
