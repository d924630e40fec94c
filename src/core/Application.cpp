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
    std::unique_ptr<TMainForm> form;
    Guarded(desktop, [&] {
        desktop.InitializeApplication(text::ApplicationTitle);
        form = std::make_unique<TMainForm>(desktop);
        form->FormCreate();
        desktop.RunMessageLoop();
        // After an escaped exception the system frees the mutex with the process.
        if (mutex.handle != nullptr) {
            desktop.ReleaseInstanceMutex(mutex.handle);
            desktop.CloseInstanceMutex(mutex.handle);
        }
    });
    return ExitNormal;
}

}  // namespace lumivex
