// backend.cpp: the display backend in use, and the headless one's selection call.
#include "platform/backend.h"

#include "platform/headless.h"
#include "platform/internal.h"

#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {
std::unique_ptr<DisplayBackend> g_backend;
bool g_inputGrabbed = false;
bool g_serverHeld = false;
} // namespace

bool ServerHeld() { return g_serverHeld; }

void SetServerHeld(bool held) { g_serverHeld = held; }

bool InputGrabbed() { return g_inputGrabbed; }

void SetInputGrabbed(bool grabbed) { g_inputGrabbed = grabbed; }

DisplayBackend& Backend()
{
    if (!g_backend) {
        // A programmer error: every entry point selects a backend before any window call.
        std::fputs("vortel: no display backend selected\n", stderr);
        std::abort();
    }
    return *g_backend;
}

bool HasBackend() { return static_cast<bool>(g_backend); }

void SetBackend(std::unique_ptr<DisplayBackend> backend)
{
    g_backend = std::move(backend);
    g_inputGrabbed = false;
    g_serverHeld = false;
    detail::ResetCursorCount();
}

HeadlessBackend& UseHeadlessBackend(int screenWidth, int screenHeight)
{
    auto backend = std::make_unique<HeadlessBackend>(screenWidth, screenHeight);
    HeadlessBackend& result = *backend;
    SetBackend(std::move(backend));
    return result;
}

} // namespace platform
