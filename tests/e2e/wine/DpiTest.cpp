// The windows at the screen's DPI (the suite runs at 96 and at 144): every layout is its 96-dpi
// design scaled, the snapshot is the screen pixel for pixel, and a DPI change that Windows
// announces with WM_DPICHANGED (Wine never does; the probe sends it) lays the main window and
// the dialogs out anew while the tracking windows keep their geometry.
#include <X11/keysym.h>

#include <algorithm>
#include <cctype>
#include <sstream>

#include "core/Layout.h"
#include "LumivexWineTest.h"
#include "core/Texts.h"

namespace lumivex::wine {
namespace {

constexpr unsigned long UdsAlignRight = 0x0004;  // the up-down style, as commctrl.h has it

std::string Hex(uintptr_t h) {
    std::ostringstream out;
    out << std::hex << h;
    return out.str();
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

class DpiTest : public LumivexWineTest {
protected:
    // A child's box relative to its window's client area.
    static Box InClient(const ChildInfo& c, const Box& client) {
        return {c.rect.left - client.left, c.rect.top - client.top, c.rect.right - client.left,
                c.rect.bottom - client.top};
    }
    static Box At(const layout::Box& b, int dpi) {
        const int l = ScaledAt(b.Left, dpi), t = ScaledAt(b.Top, dpi);
        return {l, t, l + ScaledAt(b.Width, dpi), t + ScaledAt(b.Height, dpi)};
    }
    static layout::Box InGroup(const layout::Box& b) {
        const layout::Box& g = layout::SettingGroupBox;
        return {g.Left + b.Left, g.Top + b.Top, b.Width, b.Height};
    }
    std::vector<ChildInfo> OfClass(uintptr_t window, const std::string& cls) {
        std::vector<ChildInfo> out;
        for (auto& c : probe_->Children(window))
            if (Lower(c.cls) == Lower(cls)) out.push_back(c);
        std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.rect.top < b.rect.top; });
        return out;
    }

    // The label's text on screen is the same as the probe draws it in Tahoma of the UI font's
    // height at dpi, pixel for pixel: a label that kept the font of another DPI (or lost its font)
    // draws other pixels.
    void ExpectDrawnAt(const ChildInfo& label, int dpi) {
        const Box r = label.rect;
        const Box reference{0, kScreenHeight - r.Height() - 10, r.Width() + 8, kScreenHeight - 10};
        const uintptr_t sample = probe_->TextWindow(reference, ScaledAt(text::FontHeight, dpi), label.text);
        e2e::Image shown, wanted;
        const bool same = e2e::WaitUntil([&] {
            const e2e::Image img = e2e::GrabRoot(x_->Dpy());
            auto ink = [&](const Box& b) {
                const e2e::Geometry g = e2e::InkBounds(img, {b.left, b.top, b.Width(), b.Height()}, img.At(b.left, b.top));
                return g.width > 0 ? img.Crop(g) : e2e::Image{};
            };
            shown = ink(r);
            wanted = ink(reference);
            return wanted.width > 0 && shown.width == wanted.width && shown.height == wanted.height &&
                   e2e::CountDifferent(shown, wanted, 8) == 0;
        }, 5s);
        EXPECT_TRUE(same) << "\"" << label.text << "\" is drawn " << shown.width << " x " << shown.height
                          << ", not as in Tahoma of " << ScaledAt(text::FontHeight, dpi) << " pixels ("
                          << wanted.width << " x " << wanted.height << ")";
        probe_->Destroy(sample);
    }

    // The main window's client size and controls laid out at dpi, the hint as wide as its text in
    // the UI font of that DPI and drawn in it.
    void ExpectMainLayout(uintptr_t main, int dpi) {
        SCOPED_TRACE("main window at " + std::to_string(dpi));
        const Box client = probe_->ClientRect(main);
        EXPECT_EQ(client.Width(), ScaledAt(layout::MainClientWidth, dpi));
        EXPECT_EQ(client.Height(), ScaledAt(layout::MainClientHeight, dpi));
        auto button = Control(main, text::StartButton);
        auto hint = Control(main, text::EscHint);
        ASSERT_TRUE(button && hint);
        EXPECT_EQ(InClient(*button, client), At(layout::BTNstart, dpi));
        Box h = InClient(*hint, client);
        EXPECT_EQ(h.left, ScaledAt(layout::Lmsg.Left, dpi));
        EXPECT_EQ(h.top, ScaledAt(layout::Lmsg.Top, dpi));
        EXPECT_EQ(h.Height(), ScaledAt(layout::Lmsg.Height, dpi));
        EXPECT_EQ(h.Width(), probe_->TextWidth(ScaledAt(text::FontHeight, dpi), text::EscHint));
        ExpectDrawnAt(*hint, dpi);
    }

    void ExpectSettingLayout(uintptr_t dlg, int dpi) {
        SCOPED_TRACE("settings dialog at " + std::to_string(dpi));
        const Box client = probe_->ClientRect(dlg);
        EXPECT_EQ(client.Width(), ScaledAt(layout::SettingClientWidth, dpi));
        EXPECT_EQ(client.Height(), ScaledAt(layout::SettingClientHeight, dpi));
        struct Fixed {
            const char* text;
            layout::Box box;
        };
        for (const Fixed& f : {Fixed{text::SettingGroup, layout::SettingGroupBox},
                               Fixed{text::SettingHorizontal, InGroup(layout::Lposx)},
                               Fixed{text::SettingVertical, InGroup(layout::Lposy)},
                               Fixed{text::ButtonOk, layout::SettingOk}, Fixed{text::ButtonCancel, layout::SettingCancel}}) {
            SCOPED_TRACE(f.text);
            auto c = Control(dlg, f.text);
            ASSERT_TRUE(c);
            EXPECT_EQ(InClient(*c, client), At(f.box, dpi));
            if (f.text == text::SettingHorizontal) ExpectDrawnAt(*c, dpi);
        }
        // Each spinner bound to its field by the system (aligned right on it): the field at its
        // box, the spinner at its own moved left by the overlap the control chose to share the
        // field's right border (a few pixels, not more than the border's own width).
        auto edits = OfClass(dlg, "Edit");
        auto spinners = OfClass(dlg, "msctls_updown32");
        ASSERT_EQ(edits.size(), 2u);
        ASSERT_EQ(spinners.size(), 2u);
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i == 0 ? "horizontal" : "vertical");
            EXPECT_NE(spinners[i].style & UdsAlignRight, 0u) << "the spinner is not aligned by the control";
            EXPECT_EQ(probe_->Ask("udbuddy\t" + Hex(spinners[i].hwnd)), (std::vector<std::string>{Hex(edits[i].hwnd)}));
            const Box field = InClient(edits[i], client), spinner = InClient(spinners[i], client);
            EXPECT_EQ(field, At(InGroup(i == 0 ? layout::Eposx : layout::Eposy), dpi));
            const Box design = At(InGroup(i == 0 ? layout::UDposx : layout::UDposy), dpi);
            const int overlap = field.right - spinner.left;
            EXPECT_GE(overlap, 1) << "the spinner does not share the field's border";
            EXPECT_LE(overlap, ScaledAt(2, dpi));
            EXPECT_EQ(spinner, (Box{design.left - overlap, design.top, design.right - overlap, design.bottom}));
        }
    }

    void ExpectVersionLayout(uintptr_t dlg, int dpi) {
        SCOPED_TRACE("version dialog at " + std::to_string(dpi));
        const Box client = probe_->ClientRect(dlg);
        EXPECT_EQ(client.Width(), ScaledAt(layout::VersionClientWidth, dpi));
        EXPECT_EQ(client.Height(), ScaledAt(layout::VersionClientHeight, dpi));
        auto ok = Control(dlg, text::ButtonOk);
        ASSERT_TRUE(ok);
        EXPECT_EQ(InClient(*ok, client), At(layout::VersionOk, dpi));
        for (auto [caption, box] : {std::pair{text::VersionLine, layout::Lapp}, std::pair{text::RightsNotice, layout::Lcopyright}}) {
            SCOPED_TRACE(caption);
            auto label = Control(dlg, caption);
            ASSERT_TRUE(label);
            const Box b = InClient(*label, client);
            EXPECT_EQ(b.left, ScaledAt(box.Left, dpi));
            EXPECT_EQ(b.top, ScaledAt(box.Top, dpi));
            EXPECT_EQ(b.Width(), probe_->TextWidth(ScaledAt(text::FontHeight, dpi), caption));
            if (caption == text::RightsNotice) ExpectDrawnAt(*label, dpi);
        }
        // The picture keeps its 48 x 48 pixels; only its place scales. Its text is its name.
        auto statics = OfClass(dlg, "Static");
        auto picture = std::find_if(statics.begin(), statics.end(), [](auto& c) { return c.text == text::AppPictureName; });
        ASSERT_NE(picture, statics.end());
        const Box p = InClient(*picture, client);
        EXPECT_EQ(p, (Box{ScaledAt(layout::Iapp.Left, dpi), ScaledAt(layout::Iapp.Top, dpi),
                          ScaledAt(layout::Iapp.Left, dpi) + layout::Iapp.Width,
                          ScaledAt(layout::Iapp.Top, dpi) + layout::Iapp.Height}));
    }

    // What Windows suggests for a window moving to dpi: its client area at that DPI inside its
    // frame (Wine's frame does not change with the DPI told), the top-left corner moved by (dx, dy).
    Box Suggestion(uintptr_t hwnd, int clientWidth, int clientHeight, int dpi, int dx, int dy) {
        const Box outer = probe_->Window(hwnd)->rect, client = probe_->ClientRect(hwnd);
        const int left = outer.left + dx, top = outer.top + dy;
        return {left, top, left + outer.Width() - client.Width() + ScaledAt(clientWidth, dpi),
                top + outer.Height() - client.Height() + ScaledAt(clientHeight, dpi)};
    }

    std::optional<WinInfo> OpenDialog(const WinInfo& main, unsigned long key, const char* caption) {
        MenuCommand(main.hwnd, key);
        return WaitWindow("", caption, true);
    }
};

// The main window, the settings dialog and the version dialog at the screen's DPI.
TEST_F(DpiTest, LayoutsAreTheDesignScaledToTheScreensDpi) {
    WriteIni("[Form]\r\nLeft=400\r\nTop=300\r\n");
    auto main = StartAndWaitMain();
    ASSERT_TRUE(main);
    ExpectMainLayout(main->hwnd, dpi_);

    auto dlg = OpenDialog(*main, XK_o, text::SettingCaption);
    ASSERT_TRUE(dlg);
    ExpectSettingLayout(dlg->hwnd, dpi_);
    Shot("setting-dialog-" + std::to_string(dpi_));
    ClickControl(dlg->hwnd, text::ButtonCancel);
    ASSERT_TRUE(WaitGone(text::SettingCaption));

    dlg = OpenDialog(*main, XK_v, text::VersionCaption);
    ASSERT_TRUE(dlg);
    ExpectVersionLayout(dlg->hwnd, dpi_);
    Shot("version-dialog-" + std::to_string(dpi_));
    ClickControl(dlg->hwnd, text::ButtonOk);
    EXPECT_TRUE(WaitGone(text::VersionCaption));
}

// The snapshot is the screen 1:1: a window that goes away after the freeze still shows on the
// frozen screen exactly where its pixels were, edges included.
TEST_F(DpiTest, SnapshotKeepsADestroyedWindowAtItsExactPixels) {
    const Box area{301, 203, 557, 411};
    const uint32_t blue = 0x0000FF;
    uintptr_t window = probe_->ColourWindow(area, blue);
    auto main = StartAndWaitMain();
    ASSERT_TRUE(main);
    auto exact = [&](const e2e::Image& img) {
        const e2e::Rgb b = e2e::Rgb::From(blue);
        const bool inside = e2e::CountNot(img, {area.left, area.top, area.Width(), area.Height()}, b) == 0;
        // Not blue one pixel outside each edge.
        const bool edges = !(img.At(area.left - 1, area.top + 5) == b) && !(img.At(area.right, area.top + 5) == b) &&
                           !(img.At(area.left + 5, area.top - 1) == b) && !(img.At(area.left + 5, area.bottom) == b);
        return inside && edges;
    };
    ASSERT_TRUE(e2e::WaitUntil([&] { return exact(e2e::GrabRoot(x_->Dpy())); })) << "the window is not on screen";
    ClickControl(main->hwnd, text::StartButton);
    ASSERT_TRUE(WaitTracking());
    input_->MoveTo(900, 650);
    ASSERT_TRUE(WaitOverlayTextIsAt(900, 650));
    std::ostringstream hwnd;
    hwnd << std::hex << window;
    probe_->Ask("destroy\t" + hwnd.str());
    // The destroyed window's place is repainted: by the snapshot, with the frozen pixels.
    e2e::Image frozen;
    const bool kept = e2e::WaitUntil([&] {
        frozen = e2e::GrabRoot(x_->Dpy());
        return exact(frozen) && probe_->TopLevel("", "probe colour").empty();
    });
    e2e::SaveArtifact(frozen, "snapshot-destroyed-window-" + std::to_string(dpi_));
    EXPECT_TRUE(kept) << "the frozen screen does not show the window at its exact pixels";
    input_->Key(XK_Escape);
    EXPECT_TRUE(WaitIdle());
}

// WM_DPICHANGED with a suggested rectangle, as Windows sends it when a window meets a monitor of
// another DPI: the main window and the dialogs take the rectangle, lay their controls out at the
// new DPI and draw with a new font of that DPI; the overlay and the snapshot window keep their
// rectangles (their geometry is the core's).
TEST_F(DpiTest, DpiChangeLaysOutMainWindowAndDialogsButNotTheTrackingWindows) {
    const int newDpi = dpi_ == 144 ? 192 : 144;
    WriteIni("[Form]\r\nLeft=40\r\nTop=30\r\n");
    auto main = StartAndWaitMain();
    ASSERT_TRUE(main);
    auto coord = probe_->TopLevel("TCoordForm", text::CoordCaption).at(0);
    auto desk = probe_->TopLevel("TDesktopForm", text::DesktopCaption).at(0);

    const Box suggested =
        Suggestion(main->hwnd, layout::MainClientWidth, layout::MainClientHeight, newDpi, 20, 20);
    ASSERT_TRUE(probe_->DpiChanged(main->hwnd, newDpi, suggested));
    EXPECT_EQ(probe_->Window(main->hwnd)->rect, suggested);
    ExpectMainLayout(main->hwnd, newDpi);
    Shot("main-window-dpi-changed-" + std::to_string(newDpi));

    // Told the same, the tracking windows stay where and as large as they were.
    for (const WinInfo& w : {coord, desk}) {
        SCOPED_TRACE(w.cls);
        ASSERT_TRUE(probe_->DpiChanged(w.hwnd, newDpi, {5, 5, 600, 400}));
        EXPECT_EQ(probe_->Window(w.hwnd)->rect, w.rect);
    }

    struct Dialog {
        unsigned long key;
        const char* caption;
        const char* closeWith;
    };
    for (const Dialog& d : {Dialog{XK_o, text::SettingCaption, text::ButtonCancel},
                            Dialog{XK_v, text::VersionCaption, text::ButtonOk}}) {
        SCOPED_TRACE(d.caption);
        auto dlg = OpenDialog(*main, d.key, d.caption);
        ASSERT_TRUE(dlg);
        const bool setting = d.key == XK_o;
        const Box s = Suggestion(dlg->hwnd, setting ? layout::SettingClientWidth : layout::VersionClientWidth,
                                 setting ? layout::SettingClientHeight : layout::VersionClientHeight, newDpi, -7, 9);
        ASSERT_TRUE(probe_->DpiChanged(dlg->hwnd, newDpi, s));
        EXPECT_EQ(probe_->Window(dlg->hwnd)->rect, s);
        if (setting)
            ExpectSettingLayout(dlg->hwnd, newDpi);
        else
            ExpectVersionLayout(dlg->hwnd, newDpi);
        Shot(std::string(setting ? "setting" : "version") + "-dpi-changed-" + std::to_string(newDpi));
        ClickControl(dlg->hwnd, d.closeWith);
        ASSERT_TRUE(WaitGone(d.caption));
    }

    // Tracking still works, on the screen's own DPI.
    ClickControl(main->hwnd, text::StartButton);
    ASSERT_TRUE(WaitTracking());
    input_->MoveTo(640, 320);
    EXPECT_TRUE(WaitOverlayText(CoordText(640, 320), Line()));
    input_->Key(XK_Escape);
    EXPECT_TRUE(WaitIdle());
}

}  // namespace
}  // namespace lumivex::wine
