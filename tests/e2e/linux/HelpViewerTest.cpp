// Help on Linux: the program's own viewer, titled as the Windows viewer is, with the manual's
// contents and its pages installed beside the program. One viewer at a time, left as it is while
// open; closed by the program when the program closes; a missing manual is said in the viewer.
#include "ProgramFixture.h"  // gtest before Xlib's macros (None)

#include <X11/keysym.h>

#include <algorithm>

#include "AtSpi.h"
#include "core/Texts.h"

namespace lumivex::e2e {
namespace {

namespace fs = std::filesystem;

class HelpViewerTest : public ProgramTest {
protected:
    void Help() { Command(XK_h); }
    // The help item; then the version dialog opened and closed, so that the program has certainly
    // handled the help command when this returns (for a help command that shows nothing new).
    void HelpAndSettle() {
        Help();
        if (HasFatalFailure()) return;
        Command(XK_v);
        if (HasFatalFailure()) return;
        ::Window dialog = WaitForWindow(Dpy(), nullptr, text::VersionCaption);
        ASSERT_NE(dialog, 0u) << "the version dialog did not open";
        In().Key(XK_Return);  // its focused OK button
        ASSERT_TRUE(WaitUntil([&] { return !WindowViewable(Dpy(), dialog); }));
    }
    ::Window WaitViewer() { return WaitForWindow(Dpy(), nullptr, text::HelpWindowTitle); }
    // Where the text shows inside the window, drawn as `ink` is; waits for it.
    std::optional<Geometry> WaitInk(::Window w, const Image& ink) {
        std::optional<Geometry> at;
        WaitUntil([&] {
            const Geometry g = RootGeometry(Dpy(), w);
            at = FindInk(GrabRoot(Dpy()), g, ink);
            return at.has_value();
        });
        if (!at) SaveArtifact(ink, CurrentTestName() + ".sought");
        return at;
    }
    std::optional<Geometry> WaitHeading(::Window viewer, const char* heading) {
        return WaitInk(viewer, RenderPageInk(std::string("<h1>") + heading + "</h1>"));
    }
    // The first link of the page, right of the contents.
    std::optional<Geometry> FirstLink(::Window viewer) {
        const Geometry g = RootGeometry(Dpy(), viewer);
        const int pageLeft = g.x + g.width * 2 / 5;
        const Geometry link = FirstLinkBounds(GrabRoot(Dpy()), {pageLeft, g.y, g.x + g.width - pageLeft, g.height});
        if (link.width == 0) return std::nullopt;
        return link;
    }
    // The program copied into a folder of its own (the manual is looked for beside where the
    // program is, symbolic links resolved), with `pages` of the manual installed beside it.
    fs::path InstallCopy(const std::vector<std::string>& pages) {
        work_ = std::make_unique<TempDir>("lumivex-help");
        const fs::path bin = work_->Path() / "bin";
        fs::create_directories(bin);
        fs::copy_file(LUMIVEX_PROGRAM, bin / "lumivex");
        const fs::path built = fs::path(LUMIVEX_PROGRAM).parent_path() / ".." / "share" / "lumivex" / "help";
        const fs::path help = work_->Path() / "share" / "lumivex" / "help";
        if (!pages.empty()) fs::create_directories(help);
        for (const std::string& p : pages) fs::copy_file(built / p, help / p);
        return bin / "lumivex";
    }

    std::unique_ptr<TempDir> work_;
};

// Help opens one viewer on the first page of the contents; a second help command while it is open
// opens no other and neither raises nor focuses it; closing the program closes the viewer (before
// the main window goes, so the program did it, not its end).
TEST_F(HelpViewerTest, OpensOneViewerOnTheFirstPageLeavesItAsItIsAndClosesItAtTheEnd) {
    LaunchAndWaitMain();
    if (HasFatalFailure()) return;
    Help();
    if (HasFatalFailure()) return;
    const ::Window viewer = WaitViewer();
    ASSERT_NE(viewer, 0u) << "no window titled " << text::HelpWindowTitle << "; log " << app_->Log();
    EXPECT_TRUE(WaitHeading(viewer, "Lumivex について")) << "the first page's heading is not shown";
    Shot("viewer");

    // The user brings the main window back in front.
    XRaiseWindow(Dpy(), Main());
    XSetInputFocus(Dpy(), Main(), RevertToParent, CurrentTime);
    XSync(Dpy(), False);
    HelpAndSettle();
    if (HasFatalFailure()) return;
    EXPECT_EQ(FindWindows(Dpy(), nullptr, text::HelpWindowTitle).size(), 1u) << "a second viewer";
    EXPECT_TRUE(WindowViewable(Dpy(), viewer));
    EXPECT_LT(StackingIndex(Dpy(), viewer), StackingIndex(Dpy(), Main())) << "the open viewer was raised";
    EXPECT_FALSE(HasFocus(Dpy(), viewer)) << "the open viewer was focused";

    const ::Window main = Main();
    MapWatcher watcher(X().DisplayName());
    EXPECT_EQ(CloseMainAndWait(), 0);
    const auto changes = watcher.Changes();
    const auto at = [&](::Window w) {
        return std::find(changes.begin(), changes.end(), MapWatcher::Change{w, false}) - changes.begin();
    };
    ASSERT_LT(at(viewer), static_cast<long>(changes.size())) << "the viewer was never unmapped";
    EXPECT_LT(at(viewer), at(main)) << "the viewer outlived the main window: the program did not close it";
}

// A link goes to its page; back and forward return; the contents follow the page shown.
TEST_F(HelpViewerTest, LinksBackAndForward) {
    LaunchAndWaitMain();
    if (HasFatalFailure()) return;
    Help();
    if (HasFatalFailure()) return;
    const ::Window viewer = WaitViewer();
    ASSERT_NE(viewer, 0u);
    ASSERT_TRUE(WaitHeading(viewer, "Lumivex について"));
    const auto link = FirstLink(viewer);
    ASSERT_TRUE(link) << "no link on the first page";
    In().Click(link->x + link->width / 2, link->y + link->height / 2);
    EXPECT_TRUE(WaitHeading(viewer, "位置表示の開始と終了")) << "the link at " << ToString(*link) << " did not lead to its page";
    Shot("linked-page");

    In().Chord({XK_Alt_L}, XK_Left);  // back, as the viewer's button
    EXPECT_TRUE(WaitHeading(viewer, "Lumivex について")) << "back did not return";
    In().Chord({XK_Alt_L}, XK_Right);
    EXPECT_TRUE(WaitHeading(viewer, "位置表示の開始と終了")) << "forward did not return";
    EXPECT_EQ(CloseMainAndWait(), 0);
}

// What a screen reader is told (AT-SPI): following a link or going back leaves the focus on the
// page, which is told again with its new title; the contents' selection follows the page, their
// focus does not (no focus event names a topic of the contents).
TEST_F(HelpViewerTest, FocusStaysOnThePageWhichIsNamedByItsTitle) {
    StartServer();
    AtSpiReader reader(X().DisplayName());
    app_ = Launch("lumivex", reader.ProgramEnv());
    ASSERT_TRUE(WaitUntil([&] { return MainViewable(); })) << "no main window; log " << app_->Log();
    Help();
    if (HasFatalFailure()) return;
    const ::Window viewer = WaitViewer();
    ASSERT_NE(viewer, 0u);
    ASSERT_TRUE(WaitHeading(viewer, "Lumivex について"));
    const auto link = FirstLink(viewer);
    ASSERT_TRUE(link) << "no link on the first page";

    struct Step {
        const char* what;
        std::function<void()> act;
        const char* title;  // of the page then shown, also its topic in the contents
    } steps[] = {
        {"a link", [&] { In().Click(link->x + link->width / 2, link->y + link->height / 2); }, "位置表示の開始と終了"},
        {"back", [&] { In().Chord({XK_Alt_L}, XK_Left); }, "Lumivex について"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        reader.Watch();
        step.act();
        ASSERT_TRUE(WaitHeading(viewer, step.title)) << "the page was not shown";
        const Tree help = WindowOf(reader.ReadWhen([&](const Tree& t) {
            const Accessible* page = Find(WindowOf(t, text::HelpWindowTitle), "label", step.title);
            return page != nullptr && page->Has("focused");
        }), text::HelpWindowTitle);
        const Accessible* page = Find(help, "label", step.title);
        ASSERT_NE(page, nullptr) << "the page is not named by its title:\n" << ToString(help);
        EXPECT_TRUE(page->Has("focused")) << ToString(help);
        const Accessible* topic = Find(help, "table cell", step.title);
        ASSERT_NE(topic, nullptr) << ToString(help);
        EXPECT_TRUE(topic->Has("selected")) << "the contents do not follow the page";

        std::vector<AccessibilityEvent> events;
        WaitUntil([&] {
            for (const AccessibilityEvent& e : reader.Events())
                if (e.kind.rfind("window:", 0) != 0) events.push_back(e);
            return !events.empty() && events.back().name == step.title;
        }, 5s);
        ASSERT_FALSE(events.empty()) << "no focus event";
        for (const AccessibilityEvent& e : events)
            EXPECT_EQ(e.role, "label") << e.kind << " names " << e.role << " \"" << e.name << "\", not the page";
        EXPECT_EQ(events.back().name, step.title) << "the last focus event does not name the page shown";
    }
    EXPECT_EQ(CloseMainAndWait(), 0);
}

// No manual beside the program: the viewer opens and says which file it cannot read; a missing
// page says the same in the page's place. The program goes on.
TEST_F(HelpViewerTest, AMissingManualOrPageIsSaidInTheViewer) {
    struct Case {
        const char* name;
        std::vector<std::string> pages;
        const char* said;  // the message's first words
    } cases[] = {
        {"no help folder", {}, "ヘルプの目次"},
        {"contents without the first page", {"Lumivex.hhc"}, "ヘルプのページ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        program_ = InstallCopy(c.pages);
        LaunchAndWaitMain();
        if (HasFatalFailure()) return;
        Help();
        if (HasFatalFailure()) return;
        const ::Window viewer = WaitViewer();
        ASSERT_NE(viewer, 0u) << "no viewer; log " << app_->Log();
        // The message in the pages' face and size (10 points), from the page's left margin.
        EXPECT_TRUE(WaitInk(viewer, RenderPageInk(std::string("<p>") + c.said + "</p>"))) << "the viewer does not say it";
        Shot(c.pages.empty() ? "no-help-folder" : "no-page");
        EXPECT_TRUE(app_->Running());
        EXPECT_EQ(CloseMainAndWait(), 0);
    }
}

}  // namespace
}  // namespace lumivex::e2e
