// The configuration dialog on the headless backend: Load (speed, credits, placement over the
// host, the host disabled), the buttons and the close box, the spin control's arrows, keys,
// auto-repeat and typed digits, the label's colours, the Test run nested in the preview.
#include "app/speed.h"
#include "config/vortel_cfg.h"
#include "platform/gdi.h"
#include "platform/headless.h"
#include "platform/names.h"
#include "platform/win32.h"
#include "saver/vortel_svr.h"
#include "support/headless_fixture.h"
#include "toolkit/form.h"
#include "toolkit/palette.h"
#include "toolkit/pump.h"
#include "toolkit/settings.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using config::VortelCfg;
using toolkit::SysColor;
using vortel_test::HeadlessTest;
using vortel_test::WatchPumps;

// Client pixels at 15 twips a pixel.
constexpr int UpArrowX = 1380 / 15 + 8, UpArrowY = 2040 / 15 + 4;
constexpr int DownArrowX = UpArrowX, DownArrowY = 2040 / 15 + 16;
constexpr int NumberX = 1140 / 15 + 8, NumberY = 2040 / 15 + 10;

class ConfigDialog : public HeadlessTest {
public:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        platform::SetClock([this] { return m_now; });
    }
    void TearDown() override
    {
        if (VortelCfg)
            toolkit::Unload(*VortelCfg);
        saver::VortelSvr.Reset();
        VortelCfg.Reset();
        platform::SetClock({});
        HeadlessTest::TearDown();
    }

    void Store(const char* speed)
    {
        toolkit::SaveSetting(
            names::kSettingsApplication, names::kSettingsSection, names::kSpeedKey, speed);
    }
    std::string Stored()
    {
        return toolkit::GetSetting(
            names::kSettingsApplication, names::kSettingsSection, names::kSpeedKey, "?");
    }

    // Runs the dialog as the program does (the preview runs inside its first activation),
    // calling `each` at the start of every pump, until no form is loaded. Each pump moves
    // the clock on one millisecond. Closes the dialog (failing) after `limit` pumps.
    int Run(const std::function<void(int pump)>& each, int limit = 100000)
    {
        int pumps = 0;
        WatchPumps(limit, "the dialog is still open", [&] {
            ++pumps;
            ++m_now;
            if (pumps == 1 && VortelCfg) {
                // Count the spin control's Change events from here on.
                auto& bar = VortelCfg->SettingScrl(0);
                auto inner = bar.Change;
                bar.Change = [this, inner](std::int16_t i) {
                    ++m_changes;
                    inner(i);
                };
            }
            each(pumps);
        });
        VortelCfg.Load();
        toolkit::RunUntilNoFormLoaded();
        toolkit::SetPumpObserver({});
        return pumps;
    }

    win32::HWND Dialog() const { return VortelCfg ? VortelCfg->hwnd() : 0; }
    void Push(platform::EventType type, int x = 0, int y = 0, unsigned key = 0, char ch = 0,
        unsigned shift = 0, int button = 1)
    {
        platform::Event e;
        e.type = type;
        e.hwnd = Dialog();
        e.x = x;
        e.y = y;
        e.key = key;
        e.ch = ch;
        e.shift = shift;
        e.button = button;
        Backend().PushEvent(e);
    }
    void Key(unsigned key, char ch = 0, unsigned shift = 0)
    {
        Push(platform::EventType::KeyDown, 0, 0, key, 0, shift);
        if (ch)
            Push(platform::EventType::KeyChar, 0, 0, 0, ch, shift);
        Push(platform::EventType::KeyUp, 0, 0, key, 0, shift);
    }
    void Click(int x, int y)
    {
        Push(platform::EventType::MouseDown, x, y);
        Push(platform::EventType::MouseUp, x, y);
    }

    std::uint32_t m_now = 100000;
    int m_changes = 0;
};

TEST_F(ConfigDialog, LoadWithoutAHostOpensAt60By60AndDisablesNothing)
{
    Store("4");
    std::string label, credits;
    float left = 0, top = 0;
    Run([&](int pump) {
        if (pump == 1) {
            left = VortelCfg->Left();
            top = VortelCfg->Top();
            label = VortelCfg->SettingLbl(0).Caption();
            credits = VortelCfg->Credits.Caption();
            EXPECT_EQ(VortelCfg->HostWnd, 0u);
            EXPECT_EQ(VortelCfg->HostDisabled, 0);
            EXPECT_EQ(VortelCfg->Caption(), names::kConfigureCaption);
        }
        if (pump == 50)
            Key(win32::VK_ESCAPE);
    });
    EXPECT_EQ(left, 60.f);
    EXPECT_EQ(top, 60.f);
    // Stored 4: the bar's Value raised Change, which set the label and the delay.
    EXPECT_EQ(label, "4");
    EXPECT_EQ(app::DrawSpeed, 4);
    EXPECT_EQ(app::SpeedDelay, 36);
    EXPECT_EQ(credits,
        "Cyclonia Screensaver for Cyclonia Theme\r\n\r\nCopyright (c) 2026 Feldane\r\n\r\n"
        "Not recommended for pre-Pentium machines.");
    EXPECT_EQ(Stored(), "4");
}

struct HostCase {
    const char* name;
    int x, y, w, h;
    bool placementFails;
    int wantLeft, wantTop; // pixels
};

TEST_F(ConfigDialog, OverTheHostItPlacesItselfAndDisablesItUntilUnload)
{
    // The dialog's outer size: 253 x 261 client pixels plus the frame, 259 x 285 pixels,
    // 3885 x 4275 twips; the caption 18 pixels.
    const HostCase cases[] = {
        // x = (600 x 15 - 3885) / 2 = 2557.5 -> 2558 twips, 170.5 pixels -> 171.
        { "centred", 100, 50, 400, 300, false, 171, 103 },
        // Off to the right: 15360 - 3885 = 11475 twips, 765 pixels.
        { "pushed back", 900, 50, 400, 300, false, 765, 103 },
        { "far left", 0, 600, 20, 100, false, 0, 768 - 285 },
        { "placement fails", 100, 50, 400, 300, true, 4, 4 },
    };
    for (const HostCase& c : cases) {
        SCOPED_TRACE(c.name);
        platform::WindowDesc desc;
        desc.x = c.x;
        desc.y = c.y;
        desc.width = c.w;
        desc.height = c.h;
        desc.caption = names::kHostCaption;
        const win32::HWND host = Backend().CreateForeignWindow(desc);
        Backend().FailRootRect(c.placementFails ? host : 0);
        bool disabledWhileOpen = false;
        int left = -1, top = -1;
        Run([&](int pump) {
            if (pump == 1) {
                EXPECT_EQ(VortelCfg->HostWnd, host);
                EXPECT_EQ(VortelCfg->HostDisabled, -1);
                EXPECT_EQ(Backend().MadeAs(VortelCfg->hwnd()).owner, host);
                EXPECT_TRUE(Backend().MadeAs(VortelCfg->hwnd()).dialog);
                left = int(VortelCfg->Left() / 15);
                top = int(VortelCfg->Top() / 15);
                disabledWhileOpen = !Backend().IsWindowEnabled(host);
            }
            if (pump == 20)
                Key(win32::VK_ESCAPE);
        });
        EXPECT_TRUE(disabledWhileOpen);
        EXPECT_TRUE(Backend().IsWindowEnabled(host));
        EXPECT_EQ(left, c.wantLeft);
        EXPECT_EQ(top, c.wantTop);
        Backend().DestroyWindow(host);
        Backend().FailRootRect(0);
    }
}

struct ButtonCase {
    const char* name;
    const char* stored;
    std::function<void(ConfigDialog&)> act;
    const char* want;
    bool closeBox = false;
};

TEST_F(ConfigDialog, OKWritesTheLabelsNumberCancelAndTheCloseBoxWriteNothing)
{
    // Each case acts at pump 10 and then, at pump 30, closes the way it says. At pump 5
    // another writer stores "2": OK writes the label's number over it, the others leave it.
    const ButtonCase cases[] = {
        { "OK untouched writes the speed again", "4", nullptr, "4" },
        { "up twice, Enter", "4",
            [](ConfigDialog& t) {
                t.Key(win32::VK_UP);
                t.Key(win32::VK_UP);
            },
            "6" },
        { "a typed digit, Enter", "4", [](ConfigDialog& t) { t.Key('7', '7'); }, "7" },
        { "spun, then Esc", "4", [](ConfigDialog& t) { t.Key(win32::VK_DOWN); }, "4" },
        { "spun, then the close box", "4", [](ConfigDialog& t) { t.Key(win32::VK_DOWN); }, "4",
            true },
    };
    for (const ButtonCase& c : cases) {
        SCOPED_TRACE(c.name);
        UseFreshSettingsStore();
        Store(c.stored);
        const bool ok = std::string(c.want) != c.stored || c.act == nullptr;
        Run([&](int pump) {
            if (pump == 5)
                Store("2");
            if (pump == 10 && c.act)
                c.act(*this);
            if (pump == 30) {
                if (c.closeBox)
                    Push(platform::EventType::CloseRequest);
                else
                    Key(ok ? win32::VK_RETURN : win32::VK_ESCAPE);
            }
        });
        EXPECT_EQ(Stored(), ok ? c.want : "2");
    }
}

TEST_F(ConfigDialog, TheArrowsStopAtTheEndsWithoutAChange)
{
    Store("9");
    std::vector<int> changes;
    Run([&](int pump) {
        if (pump == 10) {
            Click(UpArrowX, UpArrowY); // at 9: nothing
            Key(win32::VK_UP);
            Key(win32::VK_HOME);
        }
        if (pump == 20) {
            changes.push_back(m_changes);
            Click(DownArrowX, DownArrowY); // 8
            Key(win32::VK_END); // 1
        }
        if (pump == 30) {
            changes.push_back(m_changes);
            EXPECT_EQ(VortelCfg->SettingScrl(0).Value(), 1);
            EXPECT_EQ(VortelCfg->SettingLbl(0).Caption(), "1");
            EXPECT_EQ(app::SpeedDelay, 81);
            Click(DownArrowX, DownArrowY); // at 1: nothing
            Key(win32::VK_DOWN);
        }
        if (pump == 40) {
            changes.push_back(m_changes);
            Click(UpArrowX, UpArrowY); // 2
            Key('2', '2'); // typed: the same value, no change
        }
        if (pump == 50) {
            changes.push_back(m_changes);
            EXPECT_EQ(app::SpeedDelay, 64);
            Key(win32::VK_ESCAPE);
        }
    });
    EXPECT_EQ(changes, (std::vector<int> { 0, 2, 2, 3 }));
}

TEST_F(ConfigDialog, AnArrowHeldDownRepeatsAfter400MsThenEvery50)
{
    Store("1");
    int pressedAt = 0;
    std::vector<std::pair<int, int>> seen; // (ms held, value)
    Run([&](int pump) {
        if (pump == 10) {
            Push(platform::EventType::MouseDown, UpArrowX, UpArrowY);
            pressedAt = pump + 1; // handled in this pump, one tick on
        }
        if (pressedAt == 0)
            return;
        const int held = pump - pressedAt;
        for (const int at : { 0, 398, 401, 449, 451, 501, 551 }) {
            if (held == at)
                seen.emplace_back(at, VortelCfg->SettingScrl(0).Value());
        }
        if (held == 560) // off the arrow: no more steps
            Push(platform::EventType::MouseMove, UpArrowX + 40, UpArrowY);
        if (held == 700)
            seen.emplace_back(700, VortelCfg->SettingScrl(0).Value());
        if (held == 710) // back on it: on again
            Push(platform::EventType::MouseMove, UpArrowX, UpArrowY);
        if (held == 770)
            seen.emplace_back(770, VortelCfg->SettingScrl(0).Value());
        if (held == 780)
            Push(platform::EventType::MouseUp, UpArrowX, UpArrowY);
        if (held == 1000) {
            seen.emplace_back(1000, VortelCfg->SettingScrl(0).Value());
            Key(win32::VK_ESCAPE);
        }
    });
    // 1 at the press becomes 2; 400 ms later 3, then one more each 50 ms.
    const std::vector<std::pair<int, int>> want { { 0, 2 }, { 398, 2 }, { 401, 3 }, { 449, 3 },
        { 451, 4 }, { 501, 5 }, { 551, 6 }, { 700, 6 }, { 770, 7 }, { 1000, 7 } };
    EXPECT_EQ(seen, want);
}

TEST_F(ConfigDialog, TheFocusStartsOnTheSpinControlAndTheLabelShowsIt)
{
    Store("5");
    Run([&](int pump) {
        auto& number = VortelCfg->SettingLbl(0);
        auto& bar = VortelCfg->SettingScrl(0);
        if (pump == 2) {
            EXPECT_TRUE(bar.HasFocus());
            EXPECT_EQ(number.BackColor(), SysColor::Highlight);
            EXPECT_EQ(number.ForeColor(), SysColor::HighlightText);
            Key(win32::VK_TAB);
        }
        if (pump == 4) {
            // Tab order: OK after the spin control; the label back in window colours.
            EXPECT_TRUE(VortelCfg->OKBtn.HasFocus());
            EXPECT_EQ(number.BackColor(), SysColor::Window);
            EXPECT_EQ(number.ForeColor(), SysColor::WindowText);
            Key(win32::VK_TAB);
            Key(win32::VK_TAB);
            Key(win32::VK_TAB); // Test, then round past the labels and the preview
        }
        if (pump == 6) {
            EXPECT_TRUE(bar.HasFocus());
            Key(win32::VK_TAB);
        }
        if (pump == 8) {
            // A click on the number gives the spin control the focus.
            Click(NumberX, NumberY);
        }
        if (pump == 10) {
            EXPECT_TRUE(bar.HasFocus());
            EXPECT_EQ(number.BackColor(), SysColor::Highlight);
            Key(win32::VK_TAB);
            Key('D', 0, 4); // Alt+D: the title's access key, to the spin control
        }
        if (pump == 12) {
            EXPECT_TRUE(bar.HasFocus());
            Key(win32::VK_ESCAPE);
        }
    });
}

TEST_F(ConfigDialog, TestRunsTheSaverInsideThePreviewWhichStandsStillMeanwhile)
{
    Store("9");
    int dcsBefore = -1, dcsAfter = -1;
    int saverStartPump = 0;
    int previewPresentsAtStart = 0;
    bool stoodStill = true;
    std::int32_t delayInSaver = 0;
    bool resumed = false;
    int presentsAfter = 0;
    Run([&](int pump) {
        const win32::HWND preview = VortelCfg ? VortelCfg->PreviewPic.hwnd() : 0;
        if (pump == 200) {
            dcsBefore = platform::gdi::LiveDCs();
            Key('2', '2'); // unsaved speed 2
            Key('T', 0, 4); // Alt+T
        }
        if (saver::VortelSvr && saver::VortelSvr->IsLoaded()) {
            if (saverStartPump == 0) {
                saverStartPump = pump;
                previewPresentsAtStart = Backend().PresentCount(preview);
                delayInSaver = app::SpeedDelay;
            } else if (Backend().PresentCount(preview) != previewPresentsAtStart) {
                stoodStill = false;
            }
            if (pump == saverStartPump + 3000)
                toolkit::Unload(*saver::VortelSvr);
            return;
        }
        if (saverStartPump != 0 && presentsAfter == 0)
            presentsAfter = Backend().PresentCount(preview);
        if (saverStartPump != 0 && Backend().PresentCount(preview) > presentsAfter + 2
            && !resumed) {
            resumed = true;
            // The dialog active again: Activate repaints, and starts no second preview.
            Push(platform::EventType::Activate);
        }
        if (resumed && pump % 1000 == 0 && dcsAfter < 0) {
            dcsAfter = platform::gdi::LiveDCs();
            Key(win32::VK_ESCAPE);
        }
    });
    EXPECT_GT(saverStartPump, 0);
    EXPECT_TRUE(stoodStill);
    EXPECT_EQ(delayInSaver, 64);
    EXPECT_TRUE(resumed);
    EXPECT_EQ(Stored(), "9");
    // A second run on the preview would have made its surfaces again.
    EXPECT_GT(dcsBefore, 0);
    EXPECT_EQ(dcsAfter, dcsBefore);
}

} // namespace
