// internal.h: what the files of this folder share and nothing above it uses.
#pragma once

namespace platform::detail {

// A new backend is a new display session: the cursor display count starts again at 0.
void ResetCursorCount();

} // namespace platform::detail
