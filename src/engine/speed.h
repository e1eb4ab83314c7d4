// speed.h: the draw speed as the engine and the dialog read it. The values are the
// program's, kept by its top (app/speed.h), which hands the engine a SpeedSource before
// anything runs: the engine and the layers above it include nothing of the top.
#pragma once

#include <cstdint>

namespace engine {

class SpeedSource {
public:
    // Reads the stored setting (repairing it), or takes the process's own speed.
    virtual void Load() = 0;
    // 1 (slowest) to 9 (fastest) once loaded, 0 before.
    virtual std::int16_t DrawSpeed() const = 0;
    // The animation's delay unit in milliseconds; 0 before loading.
    virtual std::int32_t Delay() const = 0;
    // The speed the dialog shows (stored or not), with its delay, at once.
    virtual void Show(std::int16_t drawSpeed) = 0;

protected:
    ~SpeedSource() = default;
};

// The source that Speed() answers; the program's top sets it once, at its start.
void SetSpeedSource(SpeedSource* source);
// The source set; none set is a programmer error (VERIFY).
SpeedSource& Speed();

} // namespace engine
