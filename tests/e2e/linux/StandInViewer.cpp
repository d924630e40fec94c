// A stand-in for the desktop's document opener (installed by the tests as "xdg-open"): it appends
// "<how it was called>\t<what it was asked to open>" to $LUMIVEX_VIEWER_RECORD, shows a window
// titled $LUMIVEX_VIEWER_TITLE (a help viewer's title by default) and, when that window is asked to
// close, appends "closed" and ends.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {
void Record(const std::string& line) {
    if (const char* file = std::getenv("LUMIVEX_VIEWER_RECORD")) std::ofstream(file, std::ios::app) << line << "\n";
}
}  // namespace

int main(int argc, char** argv) {
    std::string line = argv[0];
    for (int i = 1; i < argc; ++i) line += std::string("\t") + argv[i];
    Record(line);

    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return 2;
    const char* titleEnv = std::getenv("LUMIVEX_VIEWER_TITLE");
    const std::string title = titleEnv != nullptr ? titleEnv : "Lumivex ヘルプ";
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 700, 100, 300, 200, 0, 0, 0xFFFFFF);
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    XClassHint hint{const_cast<char*>("viewer"), const_cast<char*>("StandInViewer")};
    XSetClassHint(d, w, &hint);
    Atom del = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d, w, &del, 1);
    XMapWindow(d, w);
    XFlush(d);
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == ClientMessage && static_cast<Atom>(e.xclient.data.l[0]) == del) break;
    }
    Record("closed");
    XCloseDisplay(d);
    return 0;
}
