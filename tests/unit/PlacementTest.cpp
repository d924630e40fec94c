#include <algorithm>
#include <string>
#include <vector>

#include "core/Events.h"
#include "core/Layout.h"
#include "ProgramFixture.h"

namespace lumivex::test {
namespace {

class Placement : public ProgramTest {
protected:
    void Place(Point pt, int width, int height) {
        CoordForm->SetWidth(width);
        CoordForm->SetHeight(height);
        desk.Clear();
        form->PlaceOverlay(pt);
    }
};

TEST_F(Placement, TwoMonitorsSideBySide) {
    // A = (0, 0, 640, 480) first in the table, B = (640, 0, 960, 480); offset (10, 10).
    struct Case {
        Point pt;
        int height;
        int left, top;
        size_t invalidates;
    } cases[] = {
        {{630, 200}, 17, 572, 210, 1},  // pulled back inside A
        {{640, 200}, 17, 650, 210, 0},  // A's right edge is exclusive: B
        {{562, 200}, 17, 572, 210, 1},  // ends exactly on A's edge: kept, but counts as clamped
        {{100, 460}, 34, 110, 446, 1},  // bottom edge
        {{630, 470}, 34, 572, 446, 1},  // both edges, one repaint
        {{959, 479}, 17, 892, 463, 1},  // B's far corner
        {{0, 0}, 17, 10, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pt.X) + "," + std::to_string(c.pt.Y));
        Fresh();
        Create();
        Place(c.pt, 68, c.height);
        EXPECT_EQ(CoordForm->Left(), c.left);
        EXPECT_EQ(CoordForm->Top(), c.top);
        EXPECT_EQ(desk.Count("InvalidateDesktop"), c.invalidates);
        EXPECT_EQ(desk.Count("MonitorFromPoint"), 0u) << "a point inside an entry needs no lookup";
    }
}

TEST_F(Placement, OverlappingEntriesGoToTheEarlierOne) {
    desk.monitors = {{MonitorHandle{1}, {0, 0, 500, 400}}, {MonitorHandle{2}, {300, 0, 1000, 800}}};
    Create();
    Place({480, 100}, 68, 17);
    EXPECT_EQ(CoordForm->Left(), 432) << "clamped to the first entry's right edge";
}

TEST_F(Placement, PointOutsideEveryEntryUsesTheNearestMonitor) {
    desk.nearestMonitor = MonitorHandle{0xA};
    Create();
    Place({700, 600}, 68, 17);  // below B, but the system names A as nearest
    EXPECT_EQ(desk.Count("MonitorFromPoint 700 600"), 1u);
    EXPECT_EQ(CoordForm->Left(), 572);
    EXPECT_EQ(CoordForm->Top(), 463);
    EXPECT_EQ(desk.Count("InvalidateDesktop"), 1u);
}

TEST_F(Placement, NoMonitorMeansNoClamp) {
    struct Case {
        const char* name;
        bool emptyTable;
        MonitorHandle nearest;
    } cases[] = {
        {"empty table", true, MonitorHandle{0xA}},
        {"nearest monitor missing from the table", false, MonitorHandle{0xC}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        if (c.emptyTable) desk.monitors.clear();
        desk.nearestMonitor = c.nearest;
        Create();
        Place({2000, 2000}, 68, 34);
        EXPECT_EQ(CoordForm->Left(), 2010);
        EXPECT_EQ(CoordForm->Top(), 2010);
        EXPECT_EQ(desk.Count("InvalidateDesktop"), 0u);
        form.reset();
    }
}

TEST_F(Placement, OverlayWiderThanItsMonitorGoesPastTheLeftEdge) {
    Create();
    Place({700, 10}, 400, 17);  // B is 320 wide
    EXPECT_EQ(CoordForm->Left(), 560);
}

TEST_F(Placement, NegativeOriginMonitorsClampToTheirOwnEdges) {
    desk.virtualScreen = {-1280, -200, 1920, 1080};
    desk.monitors = {{MonitorHandle{1}, {0, 0, 1920, 1080}}, {MonitorHandle{2}, {-1280, -200, 0, 824}}};
    Create();
    Place({-20, 815}, 68, 17);
    EXPECT_EQ(CoordForm->Left(), -68);
    EXPECT_EQ(CoordForm->Top(), 807);
}

TEST_F(Placement, TableKeepsTheFirst32MonitorsInEnumerationOrder) {
    desk.monitors.clear();
    for (int i = 0; i < 40; ++i)
        desk.monitors.push_back({MonitorHandle{static_cast<uintptr_t>(i + 1)}, {i * 10, 0, i * 10 + 10, 10}});
    desk.virtualScreen = {0, 0, 400, 10};
    Create();
    EXPECT_EQ(form->MonitorCount, 32);
    EXPECT_EQ(form->Monitors[31].Handle, MonitorHandle{32});
    EXPECT_EQ(form->Monitors[31].Bounds, (Rect{310, 0, 320, 10}));
}

TEST_F(Placement, MonitorsOutsideTheVirtualScreenAreLeftOut) {
    desk.monitors.push_back({MonitorHandle{0xF}, {5000, 0, 6000, 100}});
    Create();
    EXPECT_EQ(form->MonitorCount, 2);
}

TEST(DialogPlace, CentredOnTheOwnerAndKeptWholeOnItsMonitor) {
    const Rect area{0, 0, 1280, 770};  // a work area above a 30-pixel task bar
    struct Case {
        const char* name;
        Rect owner;
        Rect workArea;
        Point place;
    } cases[] = {
        {"centred", {500, 300, 700, 400}, area, {450, 250}},
        {"owner at the bottom right", {1200, 740, 1400, 840}, area, {980, 570}},
        {"owner above and left of the area", {-150, -90, 50, 10}, area, {0, 0}},
        {"owner on a monitor at negative coordinates", {-900, 100, -700, 200}, {-1280, 0, 0, 1024}, {-950, 50}},
        {"no work area known", {1200, 740, 1400, 840}, {}, {1150, 690}},
    };
    for (const Case& c : cases) EXPECT_EQ(layout::CentreOn(c.owner, 300, 200, c.workArea), c.place) << c.name;
}

// Monitors that come and go while the program runs: a desktop that follows them says so, and the
// table, the virtual screen and the snapshot window follow at the next start, never in the middle
// of tracking; without that word the table stays as read at construction.
class ScreensChange : public Placement {
protected:
    // A third monitor C = (960, 0, 1280, 600) to the right.
    void AddMonitorC() {
        desk.virtualScreen = {0, 0, 1280, 600};
        desk.monitors.push_back({MonitorHandle{0xC}, {960, 0, 1280, 600}});
    }
};

TEST_F(ScreensChange, TheNextStartReadsTheMonitorsAgain) {
    Create();
    AddMonitorC();
    Deliver(desk, ScreensChangedEvent{});
    EXPECT_TRUE(desk.log.empty()) << "nothing is read before a start";
    EXPECT_EQ(form->MonitorCount, 2);
    form->BTNstartClick();
    EXPECT_EQ(form->MonitorCount, 3);
    EXPECT_EQ(form->VirtualRect, (Rect{0, 0, 1280, 600}));
    // The snapshot window is made again at the new size and covers the new virtual screen, before
    // anything is captured.
    const auto at = [&](const std::string& line) {
        return std::find(desk.log.begin(), desk.log.end(), line) - desk.log.begin();
    };
    EXPECT_LT(at("DestroyDesktopWindow"), at("CreateDesktopWindow 1280 600"));
    EXPECT_LT(at("CreateDesktopWindow 1280 600"), at("SetDesktopGeometry 0 0 1280 600"));
    form->TMmainTimer();
    EXPECT_TRUE(desk.Has("CaptureScreen 0 0 1280 600"));
    // The overlay is placed on the new monitor, clamped to its edges.
    desk.Clear();
    desk.Mouse(MouseAction::Move, {1270, 590});
    EXPECT_EQ(CoordForm->Top(), 600 - 17);
    EXPECT_EQ(CoordForm->Left() + CoordForm->Width(), 1280);
}

TEST_F(ScreensChange, WhileTrackingTheTableStaysUntilTheNextStart) {
    Create();
    StartActive();
    AddMonitorC();
    desk.monitors.erase(desk.monitors.begin() + 1);  // B gone
    Deliver(desk, ScreensChangedEvent{});
    EXPECT_EQ(desk.Count("VirtualScreen"), 0u);
    EXPECT_EQ(desk.Count("EnumDisplayMonitors"), 0u);
    EXPECT_EQ(form->MonitorCount, 2);
    EXPECT_TRUE(form->Tracking) << "tracking goes on on the monitors that are left";
    desk.Mouse(MouseAction::Move, {100, 100});
    EXPECT_EQ(CoordForm->Left(), 110);
    desk.Key(Key::Escape);
    form->BTNstartClick();
    EXPECT_EQ(form->MonitorCount, 2);
    EXPECT_EQ(form->Monitors[1].Handle, MonitorHandle{0xC});
    // Read once per change: a second start reads nothing more.
    desk.Key(Key::Escape);
    desk.Clear();
    form->BTNstartClick();
    form->TMmainTimer();
    EXPECT_EQ(desk.Count("EnumDisplayMonitors"), 0u);
}

TEST_F(ScreensChange, WithoutTheDesktopsWordTheTableIsNeverReadAgain) {
    Create();
    AddMonitorC();
    StartActive();
    desk.Key(Key::Escape);
    form->BTNstartClick();
    form->TMmainTimer();
    EXPECT_EQ(form->MonitorCount, 2);
    EXPECT_EQ(desk.Count("VirtualScreen"), 0u);
    EXPECT_EQ(desk.Count("CreateDesktopWindow"), 0u);
}

// Changed during the start delay: the capture is of the monitors as they are at the tick.
TEST_F(ScreensChange, AChangeDuringTheStartDelayIsReadAtTheTick) {
    Create();
    form->BTNstartClick();
    AddMonitorC();
    Deliver(desk, ScreensChangedEvent{});
    form->TMmainTimer();
    EXPECT_EQ(form->MonitorCount, 3);
    EXPECT_TRUE(desk.Has("CaptureScreen 0 0 1280 600"));
}

}  // namespace
}  // namespace lumivex::test
