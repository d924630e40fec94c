// Whether the session offers the desktop portal's Screenshot: asked with plain libdbus on a private
// connection, as it runs while the display server is chosen, before any Qt application object.
#pragma once

namespace lumivex::wayland {

// Whether the session bus has the desktop portal with its Screenshot interface. Waits at most
// timeoutMs in all (the bus may start the portal on the first call); false when there is no bus.
bool PortalScreenshotAvailable(int timeoutMs);

}  // namespace lumivex::wayland
