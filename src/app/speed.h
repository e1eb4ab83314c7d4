// speed.h: the draw speed, the one user setting, and the two values derived from it. The
// engine and the dialog read and set them through SpeedForTheEngine() (engine/speed.h).
#pragma once

#include "engine/speed.h"

#include <cstdint>

namespace app {

// 1 (slowest) to 9 (fastest) once loaded, 0 before.
extern std::int16_t DrawSpeed;
// The animation's delay unit in milliseconds, (10 - DrawSpeed)^2; 0 before loading.
extern std::int32_t SpeedDelay;

// (10 - speed)^2: the delay unit of a draw speed.
std::int32_t SpeedDelayOf(std::int16_t speed);

// Reads "Feldane"/"Vortel"/"Speed", rewrites an invalid value as "9", sets both values.
// With a speed given for this process (a daemon's settings on the command line), sets
// both values from it instead and neither reads nor writes the store.
void LoadSpeedSetting();

// The speed for this process, 1 to 9; 0 goes back to the stored setting.
void SetSpeedForThisProcess(std::int16_t speed);

// The two values above as the engine's SpeedSource: Load is LoadSpeedSetting, Show sets
// both values from a speed.
engine::SpeedSource& SpeedForTheEngine();

} // namespace app
