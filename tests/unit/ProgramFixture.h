// A whole program on the fake desktop: main form constructed and created, settings in a private
// folder. Each test starts from fresh unit-level state.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "core/CoordUnit.h"
#include "core/DesktopUnit.h"
#include "FakeDesktop.h"
#include "core/MainUnit.h"
#include "TempDir.h"

namespace lumivex::test {

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override { Fresh(); }
    void TearDown() override {
        form.reset();
        ResetProgramState();
    }

    // A new program on a new desktop, as every test and every row of a table starts: no main form,
    // fresh unit references, the desktop of ConfigureDesktop. The settings folder stays.
    void Fresh() {
        form.reset();
        ResetProgramState();
        desk = FakeDesktop();
        ConfigureDesktop();
    }
    virtual void ConfigureDesktop() {
        desk.settingsDir = dir.Dir();
        // A = (0, 0, 640, 480) first, B = (640, 0, 960, 480).
        desk.virtualScreen = {0, 0, 960, 480};
        desk.monitors = {{MonitorHandle{0xA}, {0, 0, 640, 480}},
                         {MonitorHandle{0xB}, {640, 0, 960, 480}}};
    }

    // Constructs and creates the main window, then clears the log.
    TMainForm& Create() {
        form = std::make_unique<TMainForm>(desk);
        form->FormCreate();
        desk.mainVisible = true;
        desk.Clear();
        return *form;
    }

    // Start command and the tick: tracking is Active.
    void StartActive() {
        form->BTNstartClick();
        form->TMmainTimer();
        desk.Clear();
    }

    TempDir dir;
    FakeDesktop desk;
    std::unique_ptr<TMainForm> form;
};

}  // namespace lumivex::test
