// The desktop portal's D-Bus names, for the availability probe and the request exchange.
#pragma once

namespace lumivex::wayland {

inline constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
inline constexpr const char* kScreenshotInterface = "org.freedesktop.portal.Screenshot";
inline constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";

}  // namespace lumivex::wayland
