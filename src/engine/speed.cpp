// speed.cpp: the engine's handle on the program's draw speed.
#include "engine/speed.h"

#include "platform/verify.h"

namespace engine {
namespace {
SpeedSource* g_source = nullptr;
}

void SetSpeedSource(SpeedSource* source) { g_source = source; }

SpeedSource& Speed()
{
    VERIFY(g_source);
    return *g_source;
}

} // namespace engine
