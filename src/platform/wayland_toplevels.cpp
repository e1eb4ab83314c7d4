// wayland_toplevels.cpp: the Wayland backend's view of other programs' top-level windows,
// through wlr foreign-toplevel management where the compositor offers it (see wayland.h).
//
// FindWindowByCaption finds such a window by its title. What the protocol lets a client do
// to it is little: it cannot be placed over or disabled, but it can be brought forward. So
// a window of ours that another program's window owns brings its owner forward when it goes
// with the focus, as an owner comes back on a desktop when the window it owns closes.
#include "platform/names.h"
#include "platform/wayland.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <algorithm>
#include <wayland-client.h>

namespace platform {
namespace {

WaylandBackend::Foreign* Of(void* data) { return static_cast<WaylandBackend::Foreign*>(data); }

void OnTitle(void* data, zwlr_foreign_toplevel_handle_v1*, const char* title)
{
    Of(data)->newTitle = title ? title : "";
}

void OnAppId(void* data, zwlr_foreign_toplevel_handle_v1*, const char* appId)
{
    Of(data)->newAppId = appId ? appId : "";
}

void OnOutputEnter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) { }
void OnOutputLeave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) { }
void OnState(void*, zwlr_foreign_toplevel_handle_v1*, wl_array*) { }

void OnDone(void* data, zwlr_foreign_toplevel_handle_v1*)
{
    WaylandBackend::Foreign* foreign = Of(data);
    foreign->title = foreign->newTitle;
    foreign->appId = foreign->newAppId;
    foreign->ready = true;
}

void OnClosed(void* data, zwlr_foreign_toplevel_handle_v1*)
{
    WaylandBackend::Foreign* foreign = Of(data);
    foreign->backend->ForeignClosed(*foreign);
}

void OnParent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) { }

const zwlr_foreign_toplevel_handle_v1_listener kHandleListener
    = { OnTitle, OnAppId, OnOutputEnter, OnOutputLeave, OnState, OnDone, OnClosed, OnParent };

void OnToplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* h)
{
    static_cast<WaylandBackend*>(data)->ForeignAdded(h);
}

void OnFinished(void*, zwlr_foreign_toplevel_manager_v1*) { }

const zwlr_foreign_toplevel_manager_v1_listener kManagerListener = { OnToplevel, OnFinished };

} // namespace

void WaylandBackend::ForeignAdded(zwlr_foreign_toplevel_handle_v1* handle)
{
    auto foreign = std::make_unique<Foreign>();
    foreign->backend = this;
    foreign->handle = handle;
    foreign->hwnd = m_nextForeign++;
    if (m_nextForeign >= kOtherSaver)
        m_nextForeign = kForeignFirst; // after some sixteen million windows
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kHandleListener, foreign.get());
    m_foreign[foreign->hwnd] = std::move(foreign);
}

void WaylandBackend::ForeignClosed(Foreign& foreign)
{
    zwlr_foreign_toplevel_handle_v1_destroy(foreign.handle);
    m_foreign.erase(foreign.hwnd);
}

void WaylandBackend::ReleaseForeign()
{
    for (auto& [hwnd, foreign] : m_foreign)
        zwlr_foreign_toplevel_handle_v1_destroy(foreign->handle);
    m_foreign.clear();
    DestroyOnce(m_foreignManager, zwlr_foreign_toplevel_manager_v1_destroy);
}

HWND WaylandBackend::FindForeign(std::string_view caption)
{
    // Windows of ours, of this start or another, are found by their locks, not here.
    if (caption.empty() || caption == names::kSaverCaption || caption == names::kConfigureCaption)
        return 0;
    // The list is asked for the first time it is needed: a saver has no use for it.
    if (!m_foreignManager && m_foreignName) {
        m_foreignManager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
            wl_registry_bind(m_registry, m_foreignName, &zwlr_foreign_toplevel_manager_v1_interface,
                std::min<std::uint32_t>(m_foreignVersion, 2)));
        zwlr_foreign_toplevel_manager_v1_add_listener(m_foreignManager, &kManagerListener, this);
        // Every window and its details come at once after the bind.
        if (wl_display_roundtrip(m_display) < 0)
            ConnectionLost();
    }
    for (const auto& [hwnd, foreign] : m_foreign)
        if (foreign->ready && foreign->title == caption && foreign->appId != "vortel")
            return hwnd;
    return 0;
}

void WaylandBackend::ActivateForeign(HWND hwnd)
{
    const auto it = m_foreign.find(hwnd);
    if (it == m_foreign.end() || !m_seat)
        return;
    zwlr_foreign_toplevel_handle_v1_activate(it->second->handle, m_seat);
    // Seen before this goes on: a window closing is often the process ending, and a
    // compositor that sees the connection close drops what it has not read yet.
    if (wl_display_roundtrip(m_display) < 0)
        ConnectionLost();
}

} // namespace platform
