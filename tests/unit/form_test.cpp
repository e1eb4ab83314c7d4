// Forms on the headless backend: load, show, activation, the close sequence and its
// cancels, lifetime across nested pumps, input routing, placement in twips.
#include "support/headless_fixture.h"
#include "toolkit/application.h"
#include "toolkit/form.h"
#include "toolkit/pump.h"
#include "toolkit/resources.h"
#include "toolkit/screen.h"
#include "toolkit/timer.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using vortel_test::HeadlessTest;
using vortel_test::WatchPumps;

// Drives real forms against a headless backend and checks what they did. A test loads and shows a
// form, pushes platform events, and runs toolkit::DoEvents, which dispatches them to the form's
// handlers. ProbeForm logs each handler it overrides as a string in its events vector, then may
// run a callback, so a test can close the form or pump again from inside a handler. Most tests
// share the Probe reference, and the fixture empties it after each one. Events are only queued
// until a pump runs, so the position of DoEvents decides what the log holds.
class ProbeForm : public toolkit::Form {
public:
    ProbeForm()
        : Form("ProbeForm")
    {
        // Without a border the client area equals the outer size, and with pixel scale the logged
        // mouse coordinates equal the pushed ones. Tests that compare sizes and positions rely on
        // both.
        SetBorderStyle(toolkit::BorderStyle::None);
        SetScaleMode(toolkit::ScaleMode::Pixels);
    }
    ~ProbeForm() override { ++s_destroyed; }

    std::vector<std::string> events;
    // Copied into the handler's cancel argument as it stands. Zero lets the close go on and any
    // other value stops it, so 1 works as well as -1.
    std::int16_t queryCancel = 0;
    std::int16_t unloadCancel = 0;
    // Each callback runs after its event is logged, so the entry is there even when the callback
    // unloads the form or empties Probe.
    std::function<void(ProbeForm&)> onActivate, onMouseDown, onUnload;
    // Static, so a test can still read it once the form itself is gone.
    static int s_destroyed;

    // Matches only at the start of an entry, so "Unload" does not count "QueryUnload 1", while
    // "MouseDown" counts clicks of every button.
    int Count(const std::string& prefix) const
    {
        int n = 0;
        for (const auto& e : events)
            n += e.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

protected:
    void Load() override { events.push_back("Load"); }
    void Activate() override
    {
        events.push_back("Activate");
        if (onActivate)
            onActivate(*this);
    }
    void QueryUnload(std::int16_t& cancel, std::int16_t mode) override
    {
        // The mode tells who asked: the log shows 1 for a call to toolkit::Unload and 0 for a
        // CloseRequest event.
        events.push_back("QueryUnload " + std::to_string(mode));
        cancel = queryCancel;
    }
    void Unload(std::int16_t& cancel) override
    {
        events.push_back("Unload");
        // Set before the callback runs, so a callback that changes unloadCancel affects the next
        // close, not this one.
        cancel = unloadCancel;
        if (onUnload)
            onUnload(*this);
    }
    void MouseMove(std::int16_t button, std::int16_t shift, float x, float y) override
    {
        // The floats are cut to whole numbers, which keeps the expected strings free of decimals.
        events.push_back("MouseMove " + std::to_string(button) + " " + std::to_string(shift) + " "
            + std::to_string(int(x)) + " " + std::to_string(int(y)));
    }
    void MouseDown(std::int16_t button, std::int16_t, float, float) override
    {
        events.push_back("MouseDown " + std::to_string(button));
        if (onMouseDown)
            onMouseDown(*this);
    }
    void KeyDown(std::int16_t& keyCode, std::int16_t shift) override
    {
        events.push_back("KeyDown " + std::to_string(keyCode) + " " + std::to_string(shift));
    }
    void KeyPress(std::int16_t& keyAscii) override
    {
        events.push_back("KeyPress " + std::to_string(keyAscii));
    }
};

int ProbeForm::s_destroyed = 0;

toolkit::FormRef<ProbeForm> Probe;

class FormTest : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        // The counter outlives each test in the process, so it starts again from zero here.
        ProbeForm::s_destroyed = 0;
    }
    void TearDown() override
    {
        HeadlessTest::TearDown();
        // Unloading a form does not empty the reference. Without this the next test's Probe.Load()
        // would find the old object, with its old log and callbacks.
        Probe.Reset();
    }
    void Push(platform::EventType type, win32::HWND hwnd)
    {
        platform::Event event;
        event.type = type;
        event.hwnd = hwnd;
        Backend().PushEvent(event);
    }
};

TEST_F(FormTest, LoadMakesAHiddenWindowAndRaisesLoadOnce)
{
    Probe.Load();
    ASSERT_FALSE(Probe.IsEmpty());
    const win32::HWND hwnd = Probe->hwnd();
    // An assertion that stops the test, since the checks below mean nothing with a zero handle.
    ASSERT_NE(hwnd, 0u);
    EXPECT_TRUE(Backend().IsWindow(hwnd));
    EXPECT_FALSE(Backend().IsVisible(hwnd));
    EXPECT_TRUE(Probe->IsLoaded());
    EXPECT_TRUE(toolkit::AnyFormLoaded());
    Probe.Load();
    EXPECT_EQ(Probe->events, std::vector<std::string>({ "Load" }));
    EXPECT_EQ(Probe->hwnd(), hwnd);
}

TEST_F(FormTest, ShowMapsAndActivateComesFromThePumpOnce)
{
    Probe.Load();
    Probe->Show();
    EXPECT_TRUE(Backend().IsVisible(Probe->hwnd()));
    // Show does not call the handler itself. The activation waits in the queue, and the DoEvents
    // below delivers it.
    EXPECT_EQ(Probe->Count("Activate"), 0);
    toolkit::DoEvents();
    EXPECT_EQ(Probe->Count("Activate"), 1);
    EXPECT_EQ(toolkit::ActiveForm().get(), Probe.get().get());
    // Focus coming back to the active form raises nothing again, nor does a second Show.
    Push(platform::EventType::Deactivate, Probe->hwnd());
    Push(platform::EventType::Activate, Probe->hwnd());
    Probe->Show();
    toolkit::DoEvents();
    EXPECT_EQ(Probe->Count("Activate"), 1);
}

TEST_F(FormTest, CloseRaisesQueryUnloadThenUnloadThenDestroysTheWindow)
{
    Probe.Load();
    Probe->Show();
    const win32::HWND hwnd = Probe->hwnd();
    // A second owner, so the log and the cleared handles can be read through it whatever happens
    // to Probe.
    const auto form = Probe.get();
    EXPECT_TRUE(toolkit::Unload(*form));
    // No "Activate" appears although the form was shown, because nothing pumped between Show and
    // the close.
    EXPECT_EQ(form->events, std::vector<std::string>({ "Load", "QueryUnload 1", "Unload" }));
    EXPECT_FALSE(Backend().IsWindow(hwnd));
    EXPECT_FALSE(form->IsLoaded());
    EXPECT_EQ(form->hwnd(), 0u);
    EXPECT_EQ(form->hdc(), 0u);
    EXPECT_FALSE(toolkit::AnyFormLoaded());
    // The reference is the form's business: it still holds the object.
    EXPECT_FALSE(Probe.IsEmpty());
}

TEST_F(FormTest, EitherCancelKeepsTheFormLoaded)
{
    struct Case {
        std::int16_t queryCancel;
        std::int16_t unloadCancel;
        std::vector<std::string> events;
    };
    // A cancel in QueryUnload stops the sequence before Unload is raised, so the first two logs
    // end one entry earlier than the third.
    const Case cases[] = {
        { -1, 0, { "Load", "QueryUnload 1" } },
        { 1, 0, { "Load", "QueryUnload 1" } },
        { 0, -1, { "Load", "QueryUnload 1", "Unload" } },
    };
    for (const Case& c : cases) {
        // Drops the form of the case before, so that Load makes a new one with an empty log. The
        // cancels are set after Load because there is no object to set them on until then.
        Probe.Reset();
        Probe.Load();
        Probe->queryCancel = c.queryCancel;
        Probe->unloadCancel = c.unloadCancel;
        EXPECT_FALSE(toolkit::Unload(*Probe));
        EXPECT_EQ(Probe->events, c.events);
        EXPECT_TRUE(Probe->IsLoaded());
        EXPECT_TRUE(Backend().IsWindow(Probe->hwnd()));
        // Once the handlers let it go, the same request closes it.
        Probe->queryCancel = 0;
        Probe->unloadCancel = 0;
        EXPECT_TRUE(toolkit::Unload(*Probe));
    }
}

TEST_F(FormTest, UnloadInANestedPumpKeepsTheObjectUntilItsHandlersReturn)
{
    // Filled in from inside the handler and checked after the pump, when the form no longer
    // exists. The -1 tells a handler that never ran from one that saw no destruction.
    struct Seen {
        bool referenceEmpty = false;
        bool windowGone = false;
        int depth = 0;
        int destroyed = -1;
    } seen;
    Probe.Load();
    // The calls nest: the outer DoEvents raises Activate, its inner DoEvents raises MouseDown,
    // that handler unloads the form, and Unload empties Probe. All of these handlers still have to
    // return through the same object.
    Probe->onActivate = [&](ProbeForm& self) {
        // Copied first, since hwnd() returns 0 once the form is unloaded and the loop needs the
        // old handle to see the window go.
        const win32::HWND hwnd = self.hwnd();
        PushMouseDown(hwnd, 1);
        // What the engine does: pump until the window is gone.
        while (win32::IsWindow(hwnd))
            toolkit::DoEvents();
        seen.referenceEmpty = Probe.IsEmpty();
        seen.windowGone = !Backend().IsWindow(hwnd);
        // MouseDown and Unload have returned by now, so only the Activate handler itself is
        // counted: depth 1.
        seen.depth = self.HandlerDepth();
        seen.destroyed = ProbeForm::s_destroyed;
        self.events.push_back("engine returned");
    };
    Probe->onMouseDown = [](ProbeForm& self) { toolkit::Unload(self); };
    Probe->onUnload = [](ProbeForm&) { Probe.Reset(); };
    // A weak pointer watches the object without keeping it alive; a shared one would defeat the
    // test.
    const std::weak_ptr<ProbeForm> weak = Probe.get();
    Probe->Show();
    toolkit::DoEvents();
    EXPECT_TRUE(seen.referenceEmpty);
    EXPECT_TRUE(seen.windowGone);
    EXPECT_EQ(seen.depth, 1);
    // Nothing was destroyed while Activate was running, even with Probe empty. The object went
    // once the handler had returned, which makes the count 1 below.
    EXPECT_EQ(seen.destroyed, 0);
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(ProbeForm::s_destroyed, 1);
    EXPECT_FALSE(toolkit::AnyFormLoaded());
}

TEST_F(FormTest, ACloseRequestedWhileOneIsInProgressIsIgnored)
{
    Probe.Load();
    Probe->Show();
    std::vector<bool> innerResults;
    // Called from the pump inside Unload, so this request arrives while the outer close is still
    // under way.
    Probe->onMouseDown = [&](ProbeForm& self) { innerResults.push_back(toolkit::Unload(self)); };
    Probe->onUnload = [&](ProbeForm& self) {
        innerResults.push_back(toolkit::Unload(self));
        // A pump inside Unload (the saver's cursor loop) handles a click that asks again.
        PushMouseDown(self.hwnd(), 1);
        toolkit::DoEvents();
    };
    EXPECT_TRUE(toolkit::Unload(*Probe));
    EXPECT_EQ(Probe->Count("QueryUnload"), 1);
    EXPECT_EQ(Probe->Count("Unload"), 1);
    EXPECT_EQ(Probe->Count("MouseDown"), 1);
    // The first false comes from the direct call in onUnload, the second from the click. A refused
    // request returns at once and raises no second QueryUnload.
    EXPECT_EQ(innerResults, std::vector<bool>({ false, false }));
    EXPECT_FALSE(Probe->IsLoaded());
}

TEST_F(FormTest, TheWindowManagersCloseGoesThroughQueryUnload)
{
    Probe.Load();
    Probe->Show();
    Probe->queryCancel = -1;
    Push(platform::EventType::CloseRequest, Probe->hwnd());
    toolkit::DoEvents();
    EXPECT_TRUE(Probe->IsLoaded());
    Probe->queryCancel = 0;
    Push(platform::EventType::CloseRequest, Probe->hwnd());
    toolkit::DoEvents();
    EXPECT_FALSE(Probe->IsLoaded());
    // Both requests came with mode 0, the first refused and the second accepted.
    EXPECT_EQ(Probe->Count("QueryUnload 0"), 2);
}

TEST_F(FormTest, AWindowDestroyedByOthersUnloadsTheForm)
{
    Probe.Load();
    Probe->Show();
    Probe->queryCancel = -1; // cannot stop it
    const win32::HWND hwnd = Probe->hwnd();
    // Goes behind the toolkit's back, so the form learns of it only in the pump that follows.
    Backend().DestroyWindow(hwnd);
    toolkit::DoEvents();
    EXPECT_FALSE(Probe->IsLoaded());
    // With the window already gone there is nothing left to ask, so QueryUnload is skipped, but
    // Unload still runs once for the form's cleanup.
    EXPECT_EQ(Probe->Count("QueryUnload"), 0);
    EXPECT_EQ(Probe->Count("Unload"), 1);
    EXPECT_FALSE(toolkit::AnyFormLoaded());
}

// Closes itself inside its Load, then asks to be shown, as a close from a pump in Load
// followed by the Load's own Show would.
class SelfClosingForm : public toolkit::Form {
public:
    SelfClosingForm()
        : Form("SelfClosingForm")
    {
    }
    int loads = 0;

protected:
    void Load() override
    {
        ++loads;
        toolkit::Unload(*this);
        // On a form that is not loaded Show would normally load it, and here that would enter Load
        // again. It has to do nothing while the first Load is still running.
        Show();
    }
};

TEST_F(FormTest, ShowAfterAnUnloadInsideLoadDoesNotLoadAgain)
{
    toolkit::FormRef<SelfClosingForm> ref;
    ref.Load();
    EXPECT_FALSE(ref->IsLoaded());
    EXPECT_FALSE(ref->Visible());
    EXPECT_EQ(ref->loads, 1);
    EXPECT_FALSE(toolkit::AnyFormLoaded());
}

TEST_F(FormTest, ShowLoadsAFormThatIsNotLoaded)
{
    Probe.Load();
    toolkit::Unload(*Probe);
    Probe->Show();
    EXPECT_TRUE(Probe->IsLoaded());
    EXPECT_TRUE(Backend().IsVisible(Probe->hwnd()));
    // The same object is loaded a second time, so its log still holds the first "Load".
    EXPECT_EQ(Probe->Count("Load"), 2);
}

TEST_F(FormTest, MouseAndKeyEventsReachTheHandlersInScaleUnits)
{
    Probe.Load();
    Probe->Show();
    const win32::HWND hwnd = Probe->hwnd();
    platform::Event move;
    move.type = platform::EventType::MouseMove;
    move.hwnd = hwnd;
    move.x = 10;
    move.y = 20;
    // The shift value is passed on unchanged, as the 3 in the expected line shows.
    move.shift = 3;
    Backend().PushEvent(move);
    // The button numbers are translated on the way: 1, 2, 3 and 4 reach the handler as 1, 4, 2 and
    // 0. A button with no value of its own still raises MouseDown.
    for (int button : { 1, 2, 3, 4 })
        PushMouseDown(hwnd, button);
    // Key events and characters are separate: this one gives only KeyDown, with 0x1B logged as 27,
    // and the KeyChar below gives only KeyPress, with 'q' as 113.
    PushKeyDown(hwnd, 0x1B);
    platform::Event typed;
    typed.type = platform::EventType::KeyChar;
    typed.hwnd = hwnd;
    typed.ch = 'q';
    Backend().PushEvent(typed);
    toolkit::DoEvents();
    const std::vector<std::string> expected
        = { "Load", "Activate", "MouseMove 0 3 10 20", "MouseDown 1", "MouseDown 4", "MouseDown 2",
              "MouseDown 0", "KeyDown 27 0", "KeyPress 113" };
    EXPECT_EQ(Probe->events, expected);

    Probe->events.clear();
    // The same event now arrives in twips: at 15 to the pixel, 10 and 20 become 150 and 300.
    Probe->SetScaleMode(toolkit::ScaleMode::Twips);
    Backend().PushEvent(move);
    toolkit::DoEvents();
    EXPECT_EQ(Probe->events, std::vector<std::string>({ "MouseMove 0 3 150 300" }));
}

TEST_F(FormTest, ADisabledFormGetsNoInput)
{
    Probe.Load();
    Probe->Show();
    Probe->SetEnabled(false);
    PushMouseDown(Probe->hwnd(), 1);
    PushKeyDown(Probe->hwnd(), 0x41);
    toolkit::DoEvents();
    EXPECT_EQ(Probe->Count("MouseDown"), 0);
    EXPECT_EQ(Probe->Count("KeyDown"), 0);
    Probe->SetEnabled(true);
    PushMouseDown(Probe->hwnd(), 1);
    toolkit::DoEvents();
    // One, not two: the click made while the form was disabled was dropped, not kept for later.
    EXPECT_EQ(Probe->Count("MouseDown"), 1);
    // EnableWindow on the form's window counts as well.
    win32::EnableWindow(Probe->hwnd(), win32::FALSE);
    EXPECT_FALSE(Probe->Enabled());
    PushMouseDown(Probe->hwnd(), 1);
    toolkit::DoEvents();
    EXPECT_EQ(Probe->Count("MouseDown"), 1);
}

TEST_F(FormTest, TheWindowCarriesTheProgramIcon)
{
    Probe.Load();
    int width = 0, height = 0;
    const std::vector<std::uint32_t> icon = Backend().Icon(Probe->hwnd(), &width, &height);
    EXPECT_EQ(width, 32);
    EXPECT_EQ(height, 32);
    // Stops the test on a wrong size, because std::equal below takes its length from icon alone
    // and reads that many pixels from expected.
    ASSERT_EQ(icon.size(), 32u * 32u);
    const auto expected = toolkit::ProgramIcon();
    EXPECT_TRUE(std::equal(icon.begin(), icon.end(), expected.begin()));
}

TEST_F(FormTest, EventsForWindowsThatAreNotOursAreDropped)
{
    platform::WindowDesc desc;
    desc.caption = "Someone Else";
    const win32::HWND foreign = Backend().CreateForeignWindow(desc);
    Probe.Load();
    PushMouseDown(foreign, 1);
    // The first click names a real window that belongs to no form, this one a handle that is no
    // window at all.
    PushMouseDown(0xDEAD, 1);
    toolkit::DoEvents();
    EXPECT_EQ(Probe->Count("MouseDown"), 0);
}

TEST_F(FormTest, MoveIsInTwipsAndWidthHeightAreTheOuterSize)
{
    Probe.Load();
    // At 15 twips to the pixel, 3000 by 1500 is 200 by 100 pixels. The form has no border, so the
    // client area is just as large.
    Probe->Move(150, 300, 3000, 1500);
    int width = 0, height = 0;
    ASSERT_TRUE(Backend().GetClientSize(Probe->hwnd(), &width, &height));
    EXPECT_EQ(width, 200);
    EXPECT_EQ(height, 100);
    EXPECT_FLOAT_EQ(Probe->Left(), 150);
    EXPECT_FLOAT_EQ(Probe->Top(), 300);
    EXPECT_FLOAT_EQ(Probe->Width(), 3000);
    EXPECT_FLOAT_EQ(Probe->Height(), 1500);
    EXPECT_EQ(Probe->ScaleWidth(), 200);
    EXPECT_EQ(Probe->ScaleHeight(), 100);
    // Trailing values left out keep theirs.
    Probe->Move(0);
    EXPECT_FLOAT_EQ(Probe->Top(), 300);
    EXPECT_FLOAT_EQ(Probe->Width(), 3000);
    Probe->SetScaleMode(toolkit::ScaleMode::Twips);
    // Only the Scale sizes follow the scale mode: 200 pixels read as 3000 here, while Width is in
    // twips in either mode.
    EXPECT_EQ(Probe->ScaleWidth(), 3000);
}

class FramedForm : public toolkit::Form {
public:
    FramedForm()
        : Form("FramedForm")
    {
        SetBorderStyle(toolkit::BorderStyle::FixedSingle);
    }
};

TEST_F(FormTest, AFramedFormsClientAreaIsItsOuterSizeLessTheFrame)
{
    Backend().SetCaptionHeight(20);
    const auto form = std::make_shared<FramedForm>();
    // Placed before there is a window; the size is kept and used when LoadForm makes it.
    form->Move(0, 0, 3000, 3000);
    form->LoadForm();
    int width = 0, height = 0;
    ASSERT_TRUE(Backend().GetClientSize(form->hwnd(), &width, &height));
    // 3000 twips are 200 pixels. The frame takes 6 across, and 6 plus the 20 of the caption down,
    // which leaves 194 by 174.
    EXPECT_EQ(width, 200 - 6);
    EXPECT_EQ(height, 200 - 26);
    EXPECT_FLOAT_EQ(form->Width(), 3000);
    // This form never sets a scale mode, so it measures in twips: 174 * 15 = 2610.
    EXPECT_EQ(form->ScaleHeight(), (200 - 26) * 15);
    toolkit::Unload(*form);
}

TEST_F(FormTest, ScreenIsInTwipsFollowingTheDpi)
{
    EXPECT_FLOAT_EQ(toolkit::Screen::TwipsPerPixelX(), 15);
    EXPECT_FLOAT_EQ(toolkit::Screen::TwipsPerPixelY(), 15);
    EXPECT_FLOAT_EQ(toolkit::Screen::Width(), 1024 * 15);
    EXPECT_FLOAT_EQ(toolkit::Screen::Height(), 768 * 15);
    // A twip is 1/1440 inch, so 96 dpi gives 1440 / 96 = 15 to the pixel and 120 dpi gives 12. The
    // size in pixels stays, and the height in twips falls to 768 * 12 = 9216.
    Backend().SetDpi(120);
    EXPECT_FLOAT_EQ(toolkit::Screen::TwipsPerPixelX(), 12);
    EXPECT_FLOAT_EQ(toolkit::Screen::Height(), 768 * 12);
}

TEST_F(FormTest, ThePumpCallsTheObserverAndTheHookFirst)
{
    std::vector<std::string> calls;
    toolkit::SetPumpObserver([&] { calls.push_back("observer"); });
    toolkit::SetPumpHook([&] { calls.push_back("hook"); });
    Probe.Load();
    Probe->onMouseDown = [&](ProbeForm&) { calls.push_back("event"); };
    PushMouseDown(Probe->hwnd(), 1);
    toolkit::DoEvents();
    toolkit::DoEvents();
    // The second pump has no event to handle and still calls both, in the same order.
    EXPECT_EQ(calls, std::vector<std::string>({ "observer", "hook", "event", "observer", "hook" }));
}

TEST_F(FormTest, TheRunLoopEndsWhenTheLastFormIsUnloaded)
{
    Probe.Load();
    Probe->Show();
    int pumps = 0;
    WatchPumps(1000, "the run loop did not end", [&] {
        // The click is queued on the fifth pump and handled in that same pump, so the loop ends
        // with the count at exactly 5.
        if (++pumps == 5)
            PushMouseDown(Probe->hwnd(), 1);
    });
    Probe->onMouseDown = [](ProbeForm& self) { toolkit::Unload(self); };
    toolkit::RunUntilNoFormLoaded();
    EXPECT_EQ(pumps, 5);
    EXPECT_FALSE(Probe->IsLoaded());
}

TEST_F(FormTest, AFormClosedBeforeItsActivationIsNeverActivated)
{
    Probe.Load();
    Probe->Show();
    // The close pumps inside Unload, where the queued activation would otherwise run.
    Probe->onUnload = [](ProbeForm&) { toolkit::DoEvents(); };
    toolkit::Unload(*Probe);
    toolkit::DoEvents();
    // The activation queued by Show is dropped for good: neither the pump inside Unload nor the
    // one after the close delivers it.
    EXPECT_EQ(Probe->Count("Activate"), 0);
}

} // namespace

TEST_F(FormTest, AShownFormGrabsRaisesAndActivatesOnRequest)
{
    const auto lower = std::make_shared<ProbeForm>();
    const auto upper = std::make_shared<ProbeForm>();
    for (const auto& form : { lower, upper }) {
        // Both forms cover the same 40 by 30 pixels, so the colour on the screen tells which one
        // is on top.
        form->Move(0, 0, 40 * 15, 30 * 15);
        form->LoadForm();
    }
    EXPECT_FALSE(lower->GrabInput()) << "not shown yet";
    EXPECT_EQ(Backend().GrabbedWindow(), 0u);
    lower->Show();
    upper->Show();
    // The lower one white where the test looks, the upper one black.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            win32::SetPixel(lower->hdc(), x, y, 0x00FFFFFF);
    win32::BitBlt(upper->hdc(), 0, 0, 40, 30, 0, 0, 0, win32::BLACKNESS);
    lower->Refresh();
    upper->Refresh();
    // Starts from 1, which is neither black nor white, so a read that writes nothing cannot pass
    // for either. The top byte is masked off because only the colour counts.
    const auto screenAt = [&](int x, int y) {
        std::uint32_t pixel = 1;
        Backend().ReadScreen(x, y, 1, 1, &pixel, 1);
        return pixel & 0xFFFFFF;
    };
    EXPECT_EQ(screenAt(5, 5), 0u) << "the form shown last is on top";
    lower->Raise();
    EXPECT_EQ(screenAt(5, 5), 0xFFFFFFu);
    lower->MakeActive();
    EXPECT_EQ(Backend().ActiveWindow(), lower->hwnd());
    EXPECT_TRUE(lower->GrabInput());
    EXPECT_EQ(Backend().GrabbedWindow(), lower->hwnd());
    Backend().SetGrabsRefused(true);
    EXPECT_FALSE(upper->GrabInput());
    // A refused grab leaves the earlier one where it was.
    EXPECT_EQ(Backend().GrabbedWindow(), lower->hwnd());
    Backend().SetGrabsRefused(false);
    EXPECT_EQ(toolkit::FormOfWindow(upper->hwnd()), upper);
    EXPECT_EQ(toolkit::FormOfWindow(0), nullptr);
    const win32::HWND foreign = Backend().CreateForeignWindow({});
    EXPECT_EQ(toolkit::FormOfWindow(foreign), nullptr);
    upper->Hide();
    // Grabs are allowed again by now, so it is being hidden that makes this one fail.
    EXPECT_FALSE(upper->GrabInput()) << "hidden";
    for (const auto& form : { lower, upper })
        toolkit::Unload(*form);
}

TEST_F(FormTest, TheApplicationsResetLeavesNothingOfARun)
{
    Probe.Load();
    Probe->Show();
    int calls = 0;
    toolkit::Timer timer;
    timer.Start(0, 1, [&] { ++calls; });
    toolkit::SetPumpObserver([&] { ++calls; });
    toolkit::SetPumpHook([&] { ++calls; });
    toolkit::App().Reset();
    EXPECT_FALSE(toolkit::AnyFormLoaded());
    EXPECT_FALSE(Probe->IsLoaded());
    EXPECT_EQ(toolkit::ActiveForm(), nullptr);
    EXPECT_FALSE(timer.IsRunning());
    EXPECT_FALSE(toolkit::NextTimerDue());
    toolkit::DoEvents();
    toolkit::DoEvents();
    // The timer, the observer and the hook share one counter, so zero after two pumps shows that
    // none of the three survived the reset.
    EXPECT_EQ(calls, 0);
    // The timer can run again, as in a fresh process.
    timer.Start(0, 0, [&] { ++calls; });
    toolkit::DoEvents();
    // Exactly one call, from the timer; an observer or hook left in place would have added to it.
    EXPECT_EQ(calls, 1);
}
