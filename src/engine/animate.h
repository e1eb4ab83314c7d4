// animate.h: the engine's entry points.
#pragma once

#include "engine/canvas.h"

namespace engine {

// Runs the tornado animation on the canvas and returns only when the canvas's window no
// longer exists. Pumps messages after every frame and during every wait; every device
// context and bitmap it made is released before it returns.
void AnimateTornadoes(Canvas& canvas);

// Copies the whole screen, scaled to the canvas's outer size, into its persistent image.
// Neither refreshes the canvas nor pumps.
void CaptureDesktop(Canvas& canvas);

} // namespace engine
