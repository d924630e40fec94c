#include "wayland/PortalAvailability.h"

#include <dbus/dbus.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>

#include "wayland/PortalNames.h"

namespace lumivex::wayland {

namespace {

// The session bus address as libdbus would find it, without its X11 autolaunch fallback (which
// could start a bus of its own).
std::string SessionBusAddress() {
    if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return a;
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) return std::string("unix:path=") + run + "/bus";
    return {};
}

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<long long>(left, 1));
}

}  // namespace

bool PortalScreenshotAvailable(int timeoutMs) {
    const std::string address = SessionBusAddress();
    if (address.empty()) return false;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 1));
    DBusError err;
    dbus_error_init(&err);
    DBusConnection* bus = dbus_connection_open_private(address.c_str(), &err);
    if (!bus) {
        dbus_error_free(&err);
        return false;
    }
    dbus_connection_set_exit_on_disconnect(bus, false);
    // The bus answers nothing before Hello; sent by hand so that it, too, waits no longer than
    // the deadline.
    auto call = [&](DBusMessage* m) -> DBusMessage* {
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, m, RemainingMs(deadline), &err);
        dbus_message_unref(m);
        dbus_error_free(&err);
        return reply;
    };
    bool found = false;
    if (DBusMessage* hello = call(dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                               "org.freedesktop.DBus", "Hello"))) {
        dbus_message_unref(hello);
        // Introspection starts the portal if the bus can activate it.
        if (DBusMessage* reply = call(dbus_message_new_method_call(kPortalService, kPortalPath,
                                                                   "org.freedesktop.DBus.Introspectable",
                                                                   "Introspect"))) {
            const char* xml = nullptr;
            if (dbus_message_get_args(reply, &err, DBUS_TYPE_STRING, &xml, DBUS_TYPE_INVALID) && xml)
                found = std::string_view(xml).find(std::string("\"") + kScreenshotInterface + "\"") !=
                        std::string_view::npos;
            dbus_error_free(&err);
            dbus_message_unref(reply);
        }
    }
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return found;
}

}  // namespace lumivex::wayland
