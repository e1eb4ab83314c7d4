// canvas.h: the engine draws on a Canvas: a window with a persistent image.
#pragma once

#include "toolkit/canvas.h"

namespace engine {
using Canvas = toolkit::Canvas;
}
