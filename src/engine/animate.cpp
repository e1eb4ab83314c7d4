// animate.cpp: AnimateTornadoes, one Run on the canvas from set-up to teardown.
#include "engine/animate.h"

#include "engine/run.h"

namespace engine {

void AnimateTornadoes(Canvas& canvas)
{
    Run run(canvas); // the set-up
    run.Animate(); // clouds, then tornadoes while the canvas window exists
} // the teardown

} // namespace engine
