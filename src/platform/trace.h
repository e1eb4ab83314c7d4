// trace.h: one line per call, for vortel-trace.
//
// Every Win32-named call of this layer, and every toolkit call the engine makes, opens a
// trace::Scope; only the outermost scope writes its line, so calls that the platform or
// the toolkit make inside another call stay out of the trace. With no sink set (the
// program, the tests) a scope costs one counter increment.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform::trace {

using Sink = std::function<void(std::string_view line)>;

// Sets where lines go; an empty sink switches tracing off.
void SetSink(Sink sink);
bool Enabled();

class Scope {
public:
    Scope();
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    // True when tracing is on and this is the outermost call.
    bool Outer() const { return m_outer; }

private:
    bool m_outer;
};

// Writes one line (printf-style, no newline needed) to the sink.
void Line(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Handles are written as 0x%08X.
std::string Hex(std::uint32_t value);

// A string argument: in double quotes, as it is; a null pointer is written as 0.
std::string Quote(const char* text);

} // namespace platform::trace
