#include "core/Application.h"

#include <memory>

#include "core/MainUnit.h"
#include "core/Texts.h"

namespace lumivex {

int ErrorBoxesOpen = 0;

void ReportError(Desktop& desktop, const std::string& message) {
    struct Open {
        Open() { ++ErrorBoxesOpen; }
        ~Open() { --ErrorBoxesOpen; }
    } open;
    desktop.ShowError(message);
}

int RunApplication(Desktop& desktop, Launch launch) {
    const InstanceLock instance = desktop.AcquireInstanceLock(text::InstanceMutexName);
    // A lock that could not be made counts as a running copy too.
    if (instance.state != LockState::Owned) {
        if (instance.lock != nullptr) desktop.CloseInstanceLock(instance.lock);
        // A start for the running copy: it starts or says it is busy; nothing is brought forward.
        if (launch == Launch::Start) return desktop.HandOverStart() ? ExitNormal : ExitSecondInstance;
        if (WindowHandle running = desktop.FindTopLevelWindow(text::MainClassName, text::MainCaption))
            desktop.SetForegroundWindow(running);
        return ExitSecondInstance;
    }
    auto releaseLock = [&] {
        if (instance.lock != nullptr) {
            desktop.ReleaseInstanceLock(instance.lock);
            desktop.CloseInstanceLock(instance.lock);
        }
    };
    std::unique_ptr<TMainForm> form;
    bool noDesktop = false;
    Guarded(desktop, [&] {
        if (!desktop.InitializeApplication(text::ApplicationTitle)) {
            noDesktop = true;
            return;
        }
        form = std::make_unique<TMainForm>(desktop);
        form->FormCreate();
        // Taken from the loop, once the main window has been shown: the start hides it as a
        // click would, and Esc brings it back.
        if (launch == Launch::Start) desktop.PostStartRequest();
        desktop.RunMessageLoop();
        // After an escaped exception the system frees the mutex with the process.
        releaseLock();
    });
    if (noDesktop) {
        releaseLock();  // nothing ran: the next start is a first one
        return ExitNoDesktop;
    }
    return ExitNormal;
}

}  // namespace lumivex
