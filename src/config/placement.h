// placement.h: where the configuration dialog opens over the display settings window.
//
// The dialog's centre goes over the centre of the host's normal rectangle, its top edge one
// caption height plus 35 pixels below the host's top edge; then it is pushed back onto the
// screen, left and top first, right and bottom after, so a dialog larger than the screen ends
// with a negative coordinate. Results are twips.
#pragma once

#include <cstdint>

namespace config {

struct PlacementInput {
    // The host's normal rectangle (left, top, right) in screen pixels, as it comes.
    std::int32_t left = 0, top = 0, right = 0;
    // The caption height in pixels.
    std::int32_t caption = 0;
    // Twips per pixel.
    float tx = 15, ty = 15;
    // The dialog's outer size and the screen's size, twips.
    float width = 0, height = 0;
    float screenWidth = 0, screenHeight = 0;
};

struct Placement {
    std::int32_t x = 0, y = 0; // twips
    bool operator==(const Placement&) const = default;
};

Placement PlaceOverHost(const PlacementInput& in);

} // namespace config
