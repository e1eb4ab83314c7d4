// placement.cpp: the dialog's position over its host, with the exact rounding of each step.
#include "config/placement.h"

#include "engine/numeric.h"

namespace config {

Placement PlaceOverHost(const PlacementInput& in)
{
    using engine::Round;
    // Centred over the host: double precision, halves to even.
    std::int32_t x = Round(((double(in.left) + double(in.right)) * in.tx - in.width) / 2.0);
    std::int32_t y = Round((double(in.top) + double(in.caption) + 35.0) * in.ty);
    if (x < 0)
        x = 0;
    // The right and bottom corrections compare and subtract in single precision.
    if (float(x) + in.width > in.screenWidth)
        x = Round(in.screenWidth - in.width);
    if (y < 0)
        y = 0;
    if (float(y) + in.height > in.screenHeight)
        y = Round(in.screenHeight - in.height);
    return { x, y };
}

} // namespace config
