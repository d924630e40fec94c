#include "Application.h"

#include <memory>

#include "MainUnit.h"
#include "Texts.h"

namespace lumivex {

int RunApplication(Desktop& desktop) {
    const MutexResult mutex = desktop.CreateInstanceMutex(text::InstanceMutexName);
    // Any error counts as a running copy, a failed creation included.
    if (mutex.lastError != 0) {
        if (mutex.handle != nullptr) desktop.CloseInstanceMutex(mutex.handle);
        if (Handle running = desktop.FindTopLevelWindow(text::MainClassName, text::MainCaption))
            desktop.SetForegroundWindow(running);
        return ExitSecondInstance;
    }
    auto giveBackName = [&] {
        if (mutex.handle != nullptr) {
            desktop.ReleaseInstanceMutex(mutex.handle);
            desktop.CloseInstanceMutex(mutex.handle);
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
        desktop.RunMessageLoop();
        // After an escaped exception the system frees the mutex with the process.
        giveBackName();
    });
    if (noDesktop) {
        giveBackName();  // nothing ran: the next start is a first one
        return ExitNoDesktop;
    }
    return ExitNormal;
}

}  // namespace lumivex
