// speed.cpp: the draw speed setting.
#include "app/speed.h"

namespace app {

std::int16_t DrawSpeed = 0;
std::int32_t SpeedDelay = 0;

}  // namespace app
