// application.cpp: the toolkit's process-wide state and its reset.
#include "toolkit/application.h"

#include "toolkit/form.h"

namespace toolkit {

Application& App()
{
    static Application app;
    return app;
}

void Application::Reset()
{
    // A copy: every close changes the table.
    const std::vector<std::shared_ptr<Form>> forms = loaded;
    for (const auto& form : forms)
        if (form->IsLoaded())
            Unload(*form, UnloadFromTaskManager);
    loaded.clear();
    windows.clear();
    active.reset();
    pendingActivations.clear();
    paintPending.clear();
    modalRuns.clear();
    detail::StopAllTimers();
    pumpObserver = {};
    pumpHook = {};
}

} // namespace toolkit
