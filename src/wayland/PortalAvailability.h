// Whether the session offers the desktop portal's Screenshot: asked with plain libdbus on a private
// connection of its own, independent of Qt's.
#pragma once

namespace lumivex::wayland {

// Whether the session bus has the desktop portal with its Screenshot interface. Waits at most
// timeoutMs in all (the bus may start the portal on the first call); false when there is no bus.
bool PortalScreenshotAvailable(int timeoutMs);

}  // namespace lumivex::wayland
