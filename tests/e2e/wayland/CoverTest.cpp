// The Wayland capture and cover on headless sway with two outputs (the second at scale 2): what the
// screen shows under the cover, and where the pointer and the keys arrive.
// gtest before Xlib (through the harness): Xlib defines None and Bool.
#include <gtest/gtest.h>

#include "KeymapCases.h"
#include "SwayHarness.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace lumivex::e2e::wayland {
namespace {

constexpr uint32_t kRed = 0xC02020, kBlue = 0x2040C0;
constexpr unsigned kButtonLeft = 272;  // BTN_LEFT
constexpr unsigned kKeyEsc = 1;        // KEY_ESC

std::string TestName() {
    return SafeFileName(::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() +
                        std::string("_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
}

// The test window's colour, whose low bits of red and green carry a pattern.
bool IsColour(const Image& img, uint32_t rgb) {
    const Rgb c = img.At(img.width / 2, img.height / 2), want = Rgb::From(rgb);
    return std::abs(c.r - want.r) <= 7 && std::abs(c.g - want.g) <= 7 && c.b == want.b;
}

class CoverTest : public ::testing::Test {
protected:
    void SetUp() override {
        input_ = sway_.Start({LUMIVEX_WL_INPUT}, "input");
        ASSERT_TRUE(input_->WaitForLine("ready")) << input_->Output();
    }

    // Starts a window of one colour on the output that has the focus and waits until it is seen.
    std::unique_ptr<UserProcess> ShowWindow(const std::string& output, uint32_t rgb, const std::string& id) {
        std::string why;
        auto w = sway_.ShowWindow(LUMIVEX_WL_WINDOW, output, rgb, id, [&](const Image& shot) { return IsColour(shot, rgb); }, why);
        EXPECT_EQ(why, "");
        return w;
    }

    // The probe with the blank arrow (the cover sets the pointer's image), so pictures compare
    // pixel for pixel; `extra` more of the environment.
    std::unique_ptr<UserProcess> Cover(const std::vector<std::string>& args = {}, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> env = sway_.ClientEnv();
        env.push_back("XCURSOR_PATH=" + (sway_.Dir() / "icons").string());
        env.push_back("XCURSOR_THEME=lumivex-blank");
        env.insert(env.end(), extra.begin(), extra.end());
        std::vector<std::string> argv = {LUMIVEX_WL_COVER_PROBE};
        argv.insert(argv.end(), args.begin(), args.end());
        auto probe = std::make_unique<UserProcess>(argv, env, sway_.Dir() / "probe.log");
        EXPECT_TRUE(probe->WaitForLine("covered")) << probe->Output();
        return probe;
    }

    // Moves the virtual pointer to the middle of the layout unit (x, y) and waits until sway took it.
    void MoveTo(int x, int y) {
        const Geometry b = sway_.LayoutBounds();
        Command("move " + std::to_string(2 * x + 1) + " " + std::to_string(2 * y + 1) + " " +
                std::to_string(2 * b.width) + " " + std::to_string(2 * b.height));
    }
    void Command(const std::string& line) {
        ASSERT_TRUE(input_->WriteLine(line));
        ASSERT_TRUE(input_->WaitForLine("ok", commands_++)) << line << "\n" << input_->Output();
    }

    Sway sway_;
    std::unique_ptr<UserProcess> input_;
    size_t commands_ = 0;
};

// A window closed after the capture still shows under the cover, on both outputs, pixel for pixel
// as before (the scaled output included); the live screen comes back when the cover goes.
TEST_F(CoverTest, FrozenPictureOutlivesClosedWindowsOnBothOutputs) {
    auto red = ShowWindow("HEADLESS-1", kRed, "lumivex-red");
    auto blue = ShowWindow("HEADLESS-2", kBlue, "lumivex-blue");
    const auto before1 = sway_.Screenshot("HEADLESS-1");
    const auto before2 = sway_.Screenshot("HEADLESS-2");
    ASSERT_TRUE(before1 && before2);
    ASSERT_EQ(before2->width, 800);  // physical pixels of the scaled output

    auto probe = Cover();
    red->Kill();
    blue->Kill();
    ASSERT_TRUE(WaitUntil([&] {
        const std::string tree = sway_.Tree();
        return !tree.empty() && tree.find("lumivex-red") == std::string::npos &&
               tree.find("lumivex-blue") == std::string::npos;
    })) << "the windows did not close";

    const auto covered1 = sway_.Screenshot("HEADLESS-1");
    const auto covered2 = sway_.Screenshot("HEADLESS-2");
    ASSERT_TRUE(covered1 && covered2);
    SaveArtifact(*covered1, TestName() + "_covered1");
    SaveArtifact(*covered2, TestName() + "_covered2");
    EXPECT_EQ(CountDifferent(*before1, *covered1), 0);
    EXPECT_EQ(CountDifferent(*before2, *covered2), 0);

    probe->Kill();
    EXPECT_TRUE(WaitUntil([&] {
        const auto live = sway_.Screenshot("HEADLESS-1");
        return live && !IsColour(*live, kRed);
    })) << "the closed window was still on screen without the cover";
}

// Pointer positions reach the cover as physical pixels of the output under them (layout * scale
// within the output, never past its last pixel); buttons and keys arrive too.
TEST_F(CoverTest, PointerArrivesInPhysicalPixelsAndKeysArrive) {
    auto probe = Cover();
    struct Case {
        int x, y;  // layout units; the pointer goes to the middle of the unit (+0.5)
        const char* expected;
    } cases[] = {
        {10, 20, "motion 0 10 20"},
        {639, 479, "motion 0 639 479"},    // last pixel of the first output
        {640, 0, "motion 1 1 1"},          // first unit of the scaled output: pixel floor(0.5 * 2)
        {740, 50, "motion 1 201 101"},
        {1039, 299, "motion 1 799 599"},   // last pixel of the scaled output
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        MoveTo(c.x, c.y);
        EXPECT_TRUE(probe->WaitForExactLine(c.expected)) << probe->Output();
    }

    MoveTo(700, 100);
    Command("down " + std::to_string(kButtonLeft));
    Command("up " + std::to_string(kButtonLeft));
    EXPECT_TRUE(probe->WaitForExactLine("down 1 272 121 201")) << probe->Output();
    EXPECT_TRUE(probe->WaitForExactLine("up 1 272 121 201")) << probe->Output();

    Command("key " + std::to_string(kKeyEsc));
    EXPECT_TRUE(probe->WaitForExactLine("key 1 Escape")) << probe->Output();
    EXPECT_TRUE(probe->WaitForExactLine("keyup 1 Escape")) << probe->Output();

    ExpectKeysThroughTheKeymap(sway_, [&](const std::string& line) { Command(line); }, *probe);
}

// What the client's protocol log (WAYLAND_DEBUG=client) shows of its buffers and its covers.
struct ProtocolAudit {
    std::vector<std::string> faults;  // each with its log line
    int layerAttaches = 0, releases = 0, coverCommits = 0, frameDones = 0;
    std::vector<std::string> sample;  // a few lines that show the pattern, for the record
};

// Reads the log: no buffer is attached again, nor copied into by screen copy, while the compositor
// holds it (from its attach until its release); each cover's picture is attached once; a cover is
// committed again only after the frame callback of its last commit is done.
ProtocolAudit Audit(const std::string& log) {
    ProtocolAudit a;
    static const std::regex kRequest(R"(-> (\w+)@(\d+)\.(\w+)\((.*)\))");
    static const std::regex kEvent(R"(\] (\w+)@(\d+)\.(\w+)\((.*)\))");
    static const std::regex kObject(R"((\w+)@(\d+))");
    std::map<std::string, bool> held;             // wl_buffer id -> held by the compositor
    std::map<std::string, std::string> covers;    // wl_surface id -> "" for a cover
    std::map<std::string, int> coverAttaches;
    std::map<std::string, std::string> nextFrame, outstanding;  // cover surface -> callback id
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        const bool request = std::regex_search(line, m, kRequest);
        if (!request && !std::regex_search(line, m, kEvent)) continue;
        const std::string iface = m[1], id = m[2], msg = m[3], args = m[4];
        std::vector<std::string> objects;  // "iface@id" arguments in order
        for (std::sregex_iterator it(args.begin(), args.end(), kObject), end; it != end; ++it) objects.push_back((*it)[0]);
        auto idOf = [](const std::string& obj) { return obj.substr(obj.find('@') + 1); };
        if (request && iface == "wl_shm_pool" && msg == "create_buffer") {
            held[idOf(objects.at(0))] = false;
        } else if (request && iface == "zwlr_layer_shell_v1" && msg == "get_layer_surface") {
            const std::string surface = idOf(objects.at(1));
            covers[surface] = "";
            coverAttaches[surface] = 0;
            nextFrame.erase(surface);
            outstanding.erase(surface);
        } else if (request && iface == "wl_surface" && msg == "attach" && !objects.empty()) {
            const std::string buffer = idOf(objects[0]);
            if (held[buffer]) a.faults.push_back("attached while held: " + line);
            held[buffer] = true;
            if (covers.count(id)) {
                if (++coverAttaches[id] > 1) a.faults.push_back("a cover's picture attached again: " + line);
            } else {
                ++a.layerAttaches;
                if (a.sample.size() < 6) a.sample.push_back(line);
            }
        } else if (request && iface == "zwlr_screencopy_frame_v1" && msg == "copy") {
            if (held[idOf(objects.at(0))]) a.faults.push_back("copied into while held: " + line);
        } else if (!request && iface == "wl_buffer" && msg == "release") {
            held[id] = false;
            ++a.releases;
            if (a.sample.size() < 12) a.sample.push_back(line);
        } else if (request && iface == "wl_surface" && msg == "frame" && covers.count(id)) {
            nextFrame[id] = idOf(objects.at(0));
        } else if (!request && iface == "wl_callback" && msg == "done") {
            for (auto& [surface, cb] : outstanding)
                if (cb == id) {
                    cb.clear();
                    ++a.frameDones;
                }
        } else if (request && iface == "wl_surface" && msg == "commit" && covers.count(id)) {
            ++a.coverCommits;
            if (!outstanding[id].empty()) a.faults.push_back("a cover committed before its last frame was done: " + line);
            outstanding[id] = nextFrame[id];
            nextFrame[id].clear();
        } else if (request && iface == "wl_surface" && msg == "destroy") {
            covers.erase(id);
            outstanding.erase(id);
            nextFrame.erase(id);
        }
    }
    return a;
}

// The layers above the pictures (a panel following the pointer, the band while dragging) are seen
// on screen, and the protocol log shows how: small buffers attached only after the compositor gave
// them back, each cover's picture attached once, one cover commit per frame.
TEST_F(CoverTest, LayersNeverWriteABufferTheCompositorHolds) {
    // What the cover will show: the screen as it is before.
    const auto before = sway_.Screenshot("HEADLESS-1");
    ASSERT_TRUE(before);
    auto probe = Cover({"layers"}, {"WAYLAND_DEBUG=client"});
    if (HasFailure()) return;

    for (int i = 0; i < 40; ++i) MoveTo(100 + 7 * i, 100 + 3 * i);
    Command("down " + std::to_string(kButtonLeft));
    for (int i = 0; i < 30; ++i) MoveTo(380 + 5 * i, 220 + 4 * i);
    // The panel at the pointer + 10 and the band's corner at the press point (373, 217).
    std::optional<Image> shot;
    const bool drawn = WaitUntil([&] {
        shot = sway_.Screenshot("HEADLESS-1");
        return shot && shot->At(535 + 10, 336 + 10) == Rgb::From(0xFFFF80) && shot->At(373, 217) == before->At(373, 217).Inverted();
    });
    ASSERT_TRUE(shot);
    SaveArtifact(*shot, TestName() + "_dragging");
    EXPECT_TRUE(drawn) << "the panel or the band is not where the last move put it";
    Command("up " + std::to_string(kButtonLeft));
    for (int i = 0; i < 20; ++i) MoveTo(700 + 10 * i, 50 + 5 * i);  // onto the scaled output
    EXPECT_TRUE(WaitUntil([&] {
        shot = sway_.Screenshot("HEADLESS-1");
        return shot && CountDifferent(*shot, *before) == 0;
    })) << "the panel or the band stayed on the first output";
    probe->Kill();

    const ProtocolAudit a = Audit(probe->Output());
    for (const std::string& f : a.faults) ADD_FAILURE() << f;
    EXPECT_GT(a.layerAttaches, 60) << "the moves drew too few frames to show anything";
    EXPECT_GT(a.releases, 30);
    EXPECT_GT(a.frameDones, 10);
    std::string sample;
    for (const std::string& l : a.sample) sample += l + "\n";
    RecordProperty("protocol_sample", sample);
    std::printf("layer attaches %d, releases %d, cover commits %d, frames done %d\n%s", a.layerAttaches, a.releases,
                a.coverCommits, a.frameDones, sample.c_str());
}

}  // namespace
}  // namespace lumivex::e2e::wayland
