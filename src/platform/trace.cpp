// trace.cpp: the trace sink and the outermost-call counter.
#include "platform/trace.h"

#include <cstdarg>
#include <cstdio>

namespace platform::trace {
namespace {
// Keeps one sink and one nesting depth that all scopes share: a Scope raises the depth while it
// lives, and the one that found it at zero with a sink set is the outer one.
Sink g_sink;
int g_depth = 0;
} // namespace

void SetSink(Sink sink) { g_sink = std::move(sink); }

bool Enabled() { return static_cast<bool>(g_sink); }

Scope::Scope()
    : m_outer(g_depth == 0 && g_sink)
{
    ++g_depth;
}

Scope::~Scope() { --g_depth; }

void Line(const char* format, ...)
{
    if (!g_sink)
        return;
    // Longer text is cut to 511 characters; the sink gets a view of this local buffer, valid only
    // during the call.
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    g_sink(buffer);
}

std::string Hex(std::uint32_t value)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08X", value);
    return buffer;
}

std::string Quote(const char* text)
{
    if (!text)
        return "0";
    return '"' + std::string(text) + '"';
}

} // namespace platform::trace
