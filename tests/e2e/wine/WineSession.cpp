/*
 * Sets up the Wine prefix the tests share, starts Windows programs in it and questions a probe
 * program there over pipes. The first call of Prefix() settles the prefix: it takes a prepared one
 * or builds a temporary one through PreparePrefix(), and keeps it until the process exits.
 * WineProgram() puts that prefix into the start options, so starting a program or a Probe can set
 * off the build. Probe methods send one tab-separated line through Ask(), which gathers the answer
 * up to a line holding a dot. They turn the text into handles, boxes and window records, with a
 * neutral value when no answer came.
 */
#include "WineSession.h"

#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>

namespace lumivex::wine {

namespace {

// A variable that is set but empty counts as unset, so the fallback applies.
std::string EnvOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : fallback;
}

// A run that yields no exit code becomes -1, so callers need only compare the result with 0.
int RunWine(const std::vector<std::string>& argv, const Env& env) {
    e2e::Process::Options how;
    how.env = env;
    how.group = false;
    return e2e::Run(argv, how).value_or(-1);
}

}  // namespace

fs::path WindowsBinDir() { return EnvOr("LUMIVEX_WINDOWS_BIN_DIR", LUMIVEX_WINDOWS_BIN_DIR_DEFAULT); }
fs::path LumivexExe() { return WindowsBinDir() / "Lumivex.exe"; }
fs::path ProbeExe() { return WindowsBinDir() / "lumivex_probe.exe"; }
fs::path HelpFile() { return WindowsBinDir() / "Lumivex.chm"; }

Env WineEnv(const fs::path& prefix, const std::string& display) {
    return {{"WINEPREFIX", prefix.string()}, {"DISPLAY", display},   {"LANG", "ja_JP.UTF-8"},
            {"LC_ALL", "ja_JP.UTF-8"},       {"WINEDEBUG", "-all"},  {"WINEARCH", "win64"}};
}

// Debian's fonts-wine.
constexpr const char* kWineFontDir = "/usr/share/wine/fonts";

// Prefix() is evaluated here, so the first call in a process may take as long as making a whole
// prefix.
e2e::Process::Options WineProgram(const std::string& display, const fs::path& cwd, const fs::path& log) {
    e2e::Process::Options how;
    how.env = WineEnv(Prefix(), display);
    how.cwd = cwd;
    how.log = log;
    how.group = false;
    return how;
}

// The steps are chained through rc: after one fails the later ones are skipped, but the wineserver
// is still stopped before returning. Anything already in dir is deleted first.
bool PreparePrefix(const fs::path& dir, int dpi) {
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    e2e::XServer::Options screen;
    screen.width = 640;
    screen.height = 480;
    // Lives until the function returns, so the display is still there while KillWineServer() ends
    // the programs that use it.
    e2e::XServer x(screen);
    const Env env = WineEnv(dir, x.DisplayName());
    int rc = RunWine({"wineboot", "-i"}, env);
    if (rc == 0) {
        // As on a Japanese system: a proportional UI face behind Tahoma's Japanese glyphs.
        rc = RunWine({"wine", "reg", "add", "HKCU\\Software\\Wine\\Fonts\\Replacements", "/v", "MS UI Gothic", "/t",
                      "REG_SZ", "/d", "IPAPGothic", "/f"},
                     env);
    }
    if (rc == 0) {
        // No window manager runs here: Wine then draws captions itself and does not wait for one
        // on every hide.
        rc = RunWine({"wine", "reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Managed", "/t", "REG_SZ",
                      "/d", "N", "/f"},
                     env);
    }
    if (rc == 0) {
        // The faces a Windows system has: Tahoma (the layouts' UI face) and Marlett (the caption
        // buttons' glyphs), from Wine's own fonts. This Wine loads fonts only from the system's
        // font folders and the prefix's Fonts folder, so they go there.
        const fs::path fonts = dir / "drive_c" / "windows" / "Fonts";
        fs::create_directories(fonts, ec);
        for (const char* face : {"tahoma.ttf", "tahomabd.ttf", "marlett.ttf"}) {
            // Every copy resets ec, so it is checked inside the loop; a check after it would see
            // just the last face. One face that cannot be copied fails the whole prefix.
            fs::copy_file(fs::path(kWineFontDir) / face, fonts / face, fs::copy_options::overwrite_existing, ec);
            if (ec) rc = 1;
        }
    }
    // 96 is Wine's own default and needs no entry; 144, for example, is written as LogPixels 144.
    if (rc == 0 && dpi != 96) {
        // The screen's pixels per inch, taken by every program started afterwards.
        rc = RunWine({"wine", "reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                      "/d", std::to_string(dpi), "/f"},
                     env);
    }
    // The wineserver keeps the registry in memory and writes it out as it exits. Waiting for that
    // here puts the values added above on disk before system.reg is looked for.
    KillWineServer(dir);
    return rc == 0 && fs::exists(dir / "system.reg");
}

// -k asks the server to end and -w blocks until it has, so the prefix's files can then be removed.
// Exit codes are ignored, since having no server to stop is fine.
void KillWineServer(const fs::path& prefix) {
    const Env env{{"WINEPREFIX", prefix.string()}};
    RunWine({"wineserver", "-k"}, env);
    RunWine({"wineserver", "-w"}, env);
}

// atoi gives 0 for text that is no number, so "abc" and "-5" both end up as 96.
int WantedDpi() {
    const int dpi = std::atoi(EnvOr("LUMIVEX_WINE_DPI", "96").c_str());
    return dpi > 0 ? dpi : 96;
}

namespace {
// The prefix of this run; one this process made is ended and removed with it.
class RunPrefix {
public:
    RunPrefix() {
        const std::string given = EnvOr("LUMIVEX_WINE_PREFIX", "");
        // system.reg is the sign of a finished prefix. Without it the given folder is left alone
        // and a temporary prefix is made instead.
        if (!given.empty() && fs::exists(fs::path(given) / "system.reg")) {
            dir_ = given;
            return;
        }
        made_ = std::make_unique<e2e::TempDir>("lumivex-wine");
        dir_ = made_->Path();
        PreparePrefix(dir_, WantedDpi());
    }
    // The body runs before the members are destroyed, so the server is gone before made_ gives up
    // the folder.
    ~RunPrefix() {
        if (made_) KillWineServer(dir_);
    }
    RunPrefix(const RunPrefix&) = delete;
    RunPrefix& operator=(const RunPrefix&) = delete;
    const fs::path& Dir() const { return dir_; }

private:
    // Null when the caller supplied the prefix, which is how the destructor knows to leave that
    // one's server running.
    std::unique_ptr<e2e::TempDir> made_;
    fs::path dir_;
};
}  // namespace

const fs::path& Prefix() {
    // Built on the first call and destroyed at normal process exit, so every later call returns
    // the same folder.
    static const RunPrefix prefix;
    return prefix.Dir();
}

// ---- Probe --------------------------------------------------------------------------------------

namespace {

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string item;
    while (std::getline(ss, item, '\t')) f.push_back(item);
    // getline yields no item after a final tab, so an empty last field is added by hand: "a\t"
    // gives "a" and "". Field counts then match what the probe sent.
    if (!line.empty() && line.back() == '\t') f.emplace_back();
    return f;
}
uintptr_t HexValue(const std::string& s) { return static_cast<uintptr_t>(std::strtoull(s.c_str(), nullptr, 16)); }
std::string HexText(uintptr_t v) {
    std::ostringstream o;
    o << std::hex << v;
    return o.str();
}
// The caller must have checked that f holds at least i + 4 fields.
Box BoxAt(const std::vector<std::string>& f, size_t i) {
    return {std::atoi(f[i].c_str()), std::atoi(f[i + 1].c_str()), std::atoi(f[i + 2].c_str()),
            std::atoi(f[i + 3].c_str())};
}
std::optional<WinInfo> ParseTopLevel(const std::string& line) {
    auto f = Fields(line);
    // The rectangle takes fields 5 to 8, so the owner and pid land at 10 and 11. A shorter line,
    // such as an error answer, is refused before any index is used.
    if (f.size() < 12) return std::nullopt;
    WinInfo w;
    w.hwnd = HexValue(f[0]);
    w.cls = f[1];
    w.title = f[2];
    w.visible = f[3] == "1";
    w.topmost = f[4] == "1";
    w.rect = BoxAt(f, 5);
    w.enabled = f[9] == "1";
    w.owner = HexValue(f[10]);
    w.pid = static_cast<unsigned>(std::atoi(f[11].c_str()));
    return w;
}
// The probe's window commands take a position and a size, while its answers give edges: a box from
// (10,20) to (110,70) is sent as 10, 20, 100, 50.
std::string BoxFields(Box b) {
    return std::to_string(b.left) + "\t" + std::to_string(b.top) + "\t" + std::to_string(b.Width()) + "\t" +
           std::to_string(b.Height());
}
// Padded to six digits, so 0xFF becomes "0000ff"; bits above the lower 24 are dropped.
std::string RgbText(uint32_t rgb) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%06x", rgb & 0xFFFFFF);
    return buf;
}

}  // namespace

std::string ToString(const Box& b) {
    return "(" + std::to_string(b.left) + "," + std::to_string(b.top) + ")-(" + std::to_string(b.right) + "," +
           std::to_string(b.bottom) + ")";
}

namespace {
e2e::Process::Options ProbeProgram(const std::string& display, const fs::path& log) {
    e2e::Process::Options how = WineProgram(display, ProbeExe().parent_path(), log);
    how.pipes = true;
    return how;
}
}  // namespace

Probe::Probe(const std::string& display, const fs::path& log)
    : child_({"wine", ProbeExe().string()}, ProbeProgram(display, log)) {
    // The first start of a Wine program in a fresh server can take a few seconds.
    for (int i = 0; i < 3 && !ready_; ++i) {
        // Up to three reads, which also lets a stray line before "ready" pass. If none matches,
        // ready_ stays false and callers must check Ready().
        auto line = child_.ReadLine(kTimeout);
        ready_ = line && *line == "ready";
    }
}

Probe::~Probe() {
    if (child_.Running()) {
        child_.WriteLine("quit");
        child_.WaitExit(5s);
    }
}

// Answers carry no mark of their command, so each must be read to its dot before the next is sent.
// The command must hold no line break. An empty result means a failed write, no reply or an answer
// without lines; a timeout midway returns the lines read so far.
std::vector<std::string> Probe::Ask(const std::string& command) {
    std::vector<std::string> lines;
    if (!child_.WriteLine(command)) return lines;
    while (auto line = child_.ReadLine(kTimeout)) {
        if (*line == ".") break;
        lines.push_back(*line);
    }
    return lines;
}

std::vector<WinInfo> Probe::TopLevel() {
    std::vector<WinInfo> out;
    for (auto& line : Ask("list"))
        if (auto w = ParseTopLevel(line)) out.push_back(*w);
    return out;
}

// An empty class or title matches everything; otherwise the whole string must be equal.
std::vector<WinInfo> Probe::TopLevel(const std::string& cls, const std::string& title) {
    std::vector<WinInfo> out;
    for (auto& w : TopLevel())
        if ((cls.empty() || w.cls == cls) && (title.empty() || w.title == title)) out.push_back(w);
    return out;
}

// Looks in a fresh list, so nullopt also tells that a window has been destroyed. Child windows are
// not found here.
std::optional<WinInfo> Probe::Window(uintptr_t hwnd) {
    for (auto& w : TopLevel())
        if (w.hwnd == hwnd) return w;
    return std::nullopt;
}

std::optional<WinInfo> Probe::Foreground() {
    auto lines = Ask("fg");
    if (lines.empty()) return std::nullopt;
    return ParseTopLevel(lines[0]);
}

std::vector<ChildInfo> Probe::Children(uintptr_t hwnd) {
    std::vector<ChildInfo> out;
    for (auto& line : Ask("children\t" + HexText(hwnd))) {
        auto f = Fields(line);
        if (f.size() < 10) continue;
        ChildInfo c;
        c.hwnd = HexValue(f[0]);
        c.cls = f[1];
        c.text = f[2];
        c.rect = BoxAt(f, 3);
        c.visible = f[7] == "1";
        // The style is sent in decimal, unlike the handles around it.
        c.style = std::strtoul(f[8].c_str(), nullptr, 10);
        c.parent = HexValue(f[9]);
        out.push_back(c);
    }
    return out;
}

Box Probe::ClientRect(uintptr_t hwnd) {
    auto lines = Ask("client\t" + HexText(hwnd));
    if (lines.empty()) return {};
    auto f = Fields(lines[0]);
    return f.size() >= 4 ? BoxAt(f, 0) : Box{};
}

int Probe::Dpi() {
    auto lines = Ask("dpi");
    return lines.empty() ? 0 : std::atoi(lines[0].c_str());
}

// Sends the four edges as they are, not the position and size of BoxFields().
bool Probe::DpiChanged(uintptr_t hwnd, int dpi, Box s) {
    auto lines = Ask("dpichanged\t" + HexText(hwnd) + "\t" + std::to_string(dpi) + "\t" + std::to_string(s.left) + "\t" +
                     std::to_string(s.top) + "\t" + std::to_string(s.right) + "\t" + std::to_string(s.bottom));
    return !lines.empty() && lines[0] == "ok";
}

// -1 marks a missing answer, since 0 is the true width of an empty text. A tab in the text would
// end it early, as the probe splits on tabs.
int Probe::TextWidth(int height, const std::string& text) {
    auto lines = Ask("textwidth\t" + std::to_string(height) + "\t" + text);
    return lines.empty() ? -1 : std::atoi(lines[0].c_str());
}

uintptr_t Probe::TextWindow(Box where, int height, const std::string& text) {
    auto lines = Ask("textwin\t" + BoxFields(where) + "\t" + std::to_string(height) + "\t" + text);
    return lines.empty() ? 0 : HexValue(lines[0]);
}

void Probe::Destroy(uintptr_t hwnd) { Ask("destroy\t" + HexText(hwnd)); }

uintptr_t Probe::ColourWindow(Box where, uint32_t rgb) {
    auto lines = Ask("colorwin\t" + BoxFields(where) + "\t" + RgbText(rgb));
    return lines.empty() ? 0 : HexValue(lines[0]);
}

// The probe repaints before it sends its dot, so the new colour has been drawn once this returns
// with an answer.
void Probe::SetColour(uintptr_t hwnd, uint32_t rgb) { Ask("color\t" + HexText(hwnd) + "\t" + RgbText(rgb)); }

uintptr_t Probe::KeyWindow(Box where) {
    auto lines = Ask("keywin\t" + BoxFields(where));
    return lines.empty() ? 0 : HexValue(lines[0]);
}

// Reading does not clear the record: a later call returns the earlier codes again, followed by new
// ones. "1b 41" becomes 0x1b and 0x41.
std::vector<unsigned> Probe::Keys(uintptr_t hwnd) {
    std::vector<unsigned> out;
    auto lines = Ask("keys\t" + HexText(hwnd));
    if (lines.empty()) return out;
    std::stringstream ss(lines[0]);
    std::string item;
    while (ss >> item) out.push_back(static_cast<unsigned>(std::strtoul(item.c_str(), nullptr, 16)));
    return out;
}

std::string Probe::Clipboard() {
    auto lines = Ask("clipboard");
    return lines.empty() ? std::string() : lines[0];
}

std::pair<int, int> Probe::Cursor() {
    auto lines = Ask("cursor");
    int x = -1, y = -1;
    // The space in the format matches any white space, including the tab the probe puts between
    // the numbers. Without an answer both stay -1.
    if (!lines.empty()) std::sscanf(lines[0].c_str(), "%d %d", &x, &y);
    return {x, y};
}

// Call AnswerClipboard() before Clipboard(), because the text must be rendered by the thread that
// is held up here.
uintptr_t Probe::HangClipboard() {
    const auto lines = Ask("hangclipboard");
    return lines.empty() ? 0 : HexValue(lines[0]);
}

void Probe::AnswerClipboard() { Ask("answerclipboard"); }

// The probe waits for its hook thread to report before answering, so keys pressed after this
// returns can be recorded.
void Probe::WatchKeys() { Ask("watchkeys"); }

std::vector<unsigned> Probe::WatchedKeys() {
    std::vector<unsigned> out;
    const auto lines = Ask("watchedkeys");
    if (lines.empty()) return out;
    std::istringstream in(lines[0]);
    for (std::string hex; in >> hex;) out.push_back(static_cast<unsigned>(std::stoul(hex, nullptr, 16)));
    return out;
}

void Probe::Activate(uintptr_t hwnd) { Ask("activate\t" + HexText(hwnd)); }

std::optional<long long> Probe::SendRegistered(uintptr_t hwnd, const std::string& name, unsigned long long wParam,
                                               long long lParam) {
    const auto lines = Ask("sendreg\t" + HexText(hwnd) + "\t" + name + "\t" + std::to_string(wParam) + "\t" +
                           std::to_string(lParam));
    // Keeps a failed send apart from a real answer of 0.
    if (lines.empty() || lines[0].rfind("error", 0) == 0) return std::nullopt;
    return std::stoll(lines[0]);
}

bool Probe::Pushed(uintptr_t button) {
    const auto lines = Ask("pushed\t" + HexText(button));
    return !lines.empty() && lines[0] == "1";
}

uintptr_t Probe::Capture(uintptr_t window) {
    const auto lines = Ask("capture\t" + HexText(window));
    return lines.empty() ? 0 : static_cast<uintptr_t>(std::strtoull(lines[0].c_str(), nullptr, 16));
}

}  // namespace lumivex::wine
