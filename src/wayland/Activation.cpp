#include "wayland/Activation.h"

#include <cstdlib>

#include <QGuiApplication>
#include <QWindow>

namespace lumivex::wayland {

std::string LaunchActivationToken() {
    const char* token = std::getenv("XDG_ACTIVATION_TOKEN");
    return token != nullptr && ValidActivationToken(token) ? token : "";
}

void RequestActivation(QWindow* window, const std::string& token) {
    // A hidden window (the program is tracking) is not brought back by a second start.
    if (window == nullptr || !window->isVisible()) return;
    // Qt's Wayland platform hands XDG_ACTIVATION_TOKEN to the compositor in requestActivate and
    // clears it. Set only for this call, so neither a token of this copy's own launch, long used,
    // nor the handed one is reused or passed on to programs started later.
    const bool withToken = !token.empty() && ValidActivationToken(token) &&
                           QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    qunsetenv("XDG_ACTIVATION_TOKEN");
    if (withToken) qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(token));
    window->requestActivate();
    qunsetenv("XDG_ACTIVATION_TOKEN");
}

}  // namespace lumivex::wayland
