// speed.cpp: the draw speed setting: reading, repairing and the two values derived from it.
#include "app/speed.h"

#include "platform/names.h"
#include "toolkit/settings.h"

#include <string>

namespace app {

std::int16_t DrawSpeed = 0;
std::int32_t SpeedDelay = 0;

namespace {
std::int16_t g_processSpeed = 0;
}

void SetSpeedForThisProcess(std::int16_t speed)
{
    g_processSpeed = speed >= 1 && speed <= 9 ? speed : 0;
}

std::int32_t SpeedDelayOf(std::int16_t speed) { return (10 - speed) * (10 - speed); }

void LoadSpeedSetting()
{
    if (g_processSpeed != 0) {
        DrawSpeed = g_processSpeed;
        SpeedDelay = SpeedDelayOf(g_processSpeed);
        return;
    }
    const std::string text = toolkit::GetSetting(
        names::kSettingsApplication, names::kSettingsSection, names::kSpeedKey, "9");
    // Only a single character can be a valid speed; anything longer or empty reads as "0".
    const char digit = text.size() == 1 ? text[0] : '0';
    // The leading number of a one-character text: the digit's value, 0 for a non-digit.
    std::int32_t speed = (digit >= '0' && digit <= '9') ? digit - '0' : 0;
    if (speed < 1 || speed > 9) {
        toolkit::SaveSetting(
            names::kSettingsApplication, names::kSettingsSection, names::kSpeedKey, "9");
        speed = 9;
    }
    DrawSpeed = static_cast<std::int16_t>(speed);
    SpeedDelay = SpeedDelayOf(DrawSpeed);
}

namespace {

class ProcessSpeed final : public engine::SpeedSource {
public:
    void Load() override { LoadSpeedSetting(); }
    std::int16_t DrawSpeed() const override { return app::DrawSpeed; }
    std::int32_t Delay() const override { return SpeedDelay; }
    void Show(std::int16_t drawSpeed) override
    {
        // Both values at once: the engine never sees one without the other.
        app::DrawSpeed = drawSpeed;
        SpeedDelay = SpeedDelayOf(drawSpeed);
    }
};

} // namespace

engine::SpeedSource& SpeedForTheEngine()
{
    static ProcessSpeed speed;
    return speed;
}

} // namespace app
