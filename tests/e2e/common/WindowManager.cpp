/*
 * Acts as the window manager of a display by selecting substructure redirection on its root window
 * and answering the events on a thread. The constructor announces the manager and starts the loop;
 * from then until the destructor has joined the thread, only the loop talks to the connection.
 * Test threads exchange data with it through mutex-guarded lists: a window to minimise goes into
 * one, and the loop's results are read from the others.
 */
#include "WindowManager.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace lumivex::e2e {

struct RecordingWindowManager::State {
    ::Display* dpy = nullptr;
    ::Window check = 0;
    std::thread loop;
    std::atomic<bool> stop{false};
    // Guards requests, toIconify and iconic, which the test's threads and the loop share. The
    // clients list needs no lock, because once the thread runs only the loop touches it.
    std::mutex mutex;
    std::vector<::Window> requests;
    std::vector<::Window> clients;
    std::vector<::Window> toIconify;  // asked by the test, done by the loop
    std::vector<::Window> iconic;

    ::Atom A(const char* name) { return XInternAtom(dpy, name, False); }
    void PublishClients() {
        // Xlib takes format 32 property data as an array of long, even where long has 64 bits, so
        // the ids are widened first.
        std::vector<long> ids(clients.begin(), clients.end());
        XChangeProperty(dpy, DefaultRootWindow(dpy), A("_NET_CLIENT_LIST"), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(ids.data()), static_cast<int>(ids.size()));
    }
    // Replaces both properties whole. WM_STATE holds the state and an icon window, here none;
    // _NET_WM_STATE becomes the one hidden atom when minimised, or an empty list through a count
    // of 0.
    void SetStates(::Window w, bool minimised) {
        long wmState[2] = {minimised ? IconicState : NormalState, 0};
        XChangeProperty(dpy, w, A("WM_STATE"), A("WM_STATE"), 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(wmState), 2);
        long hidden = static_cast<long>(A("_NET_WM_STATE_HIDDEN"));
        XChangeProperty(dpy, w, A("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&hidden), minimised ? 1 : 0);
    }
    // Runs on the loop's thread with the mutex free, since it takes the lock itself; the lock is
    // released again before the X calls.
    void DoIconify(::Window w) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            iconic.push_back(w);
        }
        SetStates(w, true);
        XUnmapWindow(dpy, w);
    }
    void Handle(XEvent& e) {
        switch (e.type) {
        case MapRequest: {
            const ::Window w = e.xmaprequest.window;
            // With redirection a client's map request only produces this event, and the window
            // stays unmapped until the manager maps it here.
            SetStates(w, false);
            XMapWindow(dpy, w);
            // A window that is mapped again keeps its place in the list instead of being entered
            // twice.
            if (std::find(clients.begin(), clients.end(), w) == clients.end()) clients.push_back(w);
            PublishClients();
            break;
        }
        case ConfigureRequest: {
            const XConfigureRequestEvent& r = e.xconfigurerequest;
            // The values are passed on unchanged; value_mask tells the server which of them the
            // client really set, so the rest are ignored.
            XWindowChanges c{r.x, r.y, r.width, r.height, r.border_width, r.above, r.detail};
            XConfigureWindow(dpy, r.window, static_cast<unsigned>(r.value_mask), &c);
            break;
        }
        // Only destruction takes a window off the list. Unmapping does not, so a minimised window
        // stays a client.
        case DestroyNotify: {
            auto it = std::find(clients.begin(), clients.end(), e.xdestroywindow.window);
            if (it != clients.end()) {
                clients.erase(it);
                PublishClients();
            }
            break;
        }
        case ClientMessage: {
            const ::Window w = e.xclient.window;
            if (e.xclient.message_type == A("_NET_ACTIVE_WINDOW")) {
                // Looked up and erased under one lock, but acted on after it is released, so the
                // test's threads don't wait for X calls.
                bool wasIconic;
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    requests.push_back(w);
                    auto it = std::find(iconic.begin(), iconic.end(), w);
                    wasIconic = it != iconic.end();
                    if (wasIconic) iconic.erase(it);
                }
                if (wasIconic) {
                    SetStates(w, false);
                    XMapWindow(dpy, w);
                }
                XRaiseWindow(dpy, w);
                // The server must have handled the map before the state is queried: setting the
                // focus to a window that isn't viewable is a BadMatch error.
                XSync(dpy, False);
                XWindowAttributes a{};
                if (XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable)
                    XSetInputFocus(dpy, w, RevertToPointerRoot, CurrentTime);
            } else if (e.xclient.message_type == A("WM_CHANGE_STATE") && e.xclient.data.l[0] == IconicState) {
                // A client that asks to be minimised itself takes the same path as Iconify().
                DoIconify(w);
            }
            break;
        }
        default:
            break;
        }
    }
};

RecordingWindowManager::RecordingWindowManager(const std::string& display) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.dpy = XOpenDisplay(display.c_str());
    if (!s.dpy) throw std::runtime_error("cannot connect to " + display);
    const ::Window root = DefaultRootWindow(s.dpy);
    // The server grants redirection on a root window to one client at a time, so no other window
    // manager may be running on this display.
    XSelectInput(s.dpy, root, SubstructureRedirectMask | SubstructureNotifyMask);
    s.check = XCreateWindow(s.dpy, root, -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, nullptr);
    long check = static_cast<long>(s.check);
    // EWMH clients recognise a live manager by the root naming a window that in turn names itself,
    // hence the same value on both.
    for (::Window w : {root, s.check})
        XChangeProperty(s.dpy, w, s.A("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&check), 1);
    long supported[] = {static_cast<long>(s.A("_NET_SUPPORTING_WM_CHECK")), static_cast<long>(s.A("_NET_ACTIVE_WINDOW")),
                        static_cast<long>(s.A("_NET_CLIENT_LIST")), static_cast<long>(s.A("_NET_WM_STATE")),
                        static_cast<long>(s.A("_NET_WM_STATE_HIDDEN"))};
    XChangeProperty(s.dpy, root, s.A("_NET_SUPPORTED"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(supported), 5);
    s.PublishClients();
    // Makes sure the server has processed the redirection and the properties before the
    // constructor returns, so a client started next finds a manager.
    XSync(s.dpy, False);
    // Capturing the state by reference is sound because it lives on the heap and the destructor
    // joins the thread before releasing it.
    s.loop = std::thread([&s] {
        const int fd = ConnectionNumber(s.dpy);
        while (!s.stop) {
            std::vector<::Window> iconify;
            {
                std::lock_guard<std::mutex> lock(s.mutex);
                // Taken out in one swap so that the lock is gone when DoIconify locks the same
                // mutex, which isn't recursive.
                iconify.swap(s.toIconify);
            }
            for (::Window w : iconify) s.DoIconify(w);
            // Empties Xlib's queue before polling: poll watches the socket only and would not
            // notice events that were already read from it.
            while (XPending(s.dpy)) {
                XEvent e;
                XNextEvent(s.dpy, &e);
                s.Handle(e);
            }
            XFlush(s.dpy);
            pollfd p{fd, POLLIN, 0};
            // Nothing wakes this poll for stop or toIconify, so its 10 ms limit is what bounds the
            // delay in noticing them.
            poll(&p, 1, 10);
        }
    });
}

RecordingWindowManager::~RecordingWindowManager() {
    // The order matters: the loop must have ended before its connection is closed.
    state_->stop = true;
    if (state_->loop.joinable()) state_->loop.join();
    XCloseDisplay(state_->dpy);
}

std::vector<::Window> RecordingWindowManager::ActivationRequests() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->requests;
}

// Forgets the recorded requests only; which windows are iconic is kept.
void RecordingWindowManager::Clear() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->requests.clear();
}

bool RecordingWindowManager::Iconic(::Window w) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return std::find(state_->iconic.begin(), state_->iconic.end(), w) != state_->iconic.end();
}

// Hands the window to the loop instead of calling Xlib from the test's thread, then polls until
// the loop has listed it as iconic. The lock is dropped before waiting, because both Iconic() and
// the loop need it.
void RecordingWindowManager::Iconify(::Window w) {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->toIconify.push_back(w);
    }
    WaitUntil([&] { return Iconic(w); });
}

}  // namespace lumivex::e2e
