// application.h: the toolkit's process-wide state as one object: the loaded forms and the
// table of their windows, the active form and the activations and paints that wait for the
// pump, the timer queue, and the pump's observer and hook. The toolkit's own files reach
// its parts (App()); everyone else has Reset.
#pragma once

#include "platform/win32.h"
#include "toolkit/timer.h"

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace toolkit {

class Form;
class WindowedControl;

class Application {
public:
    // Back to the state of a fresh process: every loaded form closed as at a signal (no
    // form may refuse), then the tables, the timers, the observer and the hook emptied. The
    // tests call it between tests.
    void Reset();

    // ---- The toolkit's own parts ----
    struct WindowTarget {
        std::weak_ptr<Form> form;
        WindowedControl* control = nullptr; // null: the form's own window
    };
    std::vector<std::shared_ptr<Form>> loaded; // loaded forms keep themselves alive
    std::unordered_map<win32::HWND, WindowTarget> windows;
    std::weak_ptr<Form> active;
    std::vector<std::weak_ptr<Form>> pendingActivations;
    std::vector<std::weak_ptr<Form>> paintPending; // forms with damage for the paint pass
    std::vector<std::shared_ptr<Timer::State>> timers; // the running timers
    // The modal loops that run, innermost last. Keys that come to a form one of them blocks
    // go to its form instead (the saver's grab window gets what is typed before the prompt
    // over it has the keyboard), from the first key pressed since it began.
    struct ModalRun {
        std::weak_ptr<Form> form;
        bool keyDownSeen = false;
    };
    std::vector<ModalRun> modalRuns;
    std::function<void()> pumpObserver;
    std::function<void()> pumpHook;
};

// The process's one application object.
Application& App();

} // namespace toolkit
