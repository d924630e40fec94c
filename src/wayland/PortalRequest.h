// One capture through the desktop portal's Screenshot (non-interactive), start to finish, off the GUI
// thread on a bus connection of its own: the permission store asked first (it says how long the
// portal may take), the request and its Response signal, the picture file read and removed,
// decoded row by row straight into the outputs' pictures, which were made and mapped while the
// portal worked. Nothing of the program runs meanwhile on that thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "wayland/Screens.h"
#include "wayland/client/Shm.h"

namespace lumivex::wayland {

// What one capture gave: each output's picture, or why there is none. No picture of the whole
// layout is kept: the portal's file is cut as it is decoded.
struct Exchange {
    Captured result;
    std::vector<std::unique_ptr<SharedPicture>> pictures;  // one per output, its pixel size, opaque
};

// Blocks the calling thread (not the GUI thread) until done or given up.
Exchange RunExchange(const std::vector<Output>& outputs);

// The D-Bus types of the answers, made known to Qt once, on the GUI thread, before any exchange.
void RegisterPortalTypes();

// The XDG pictures folder, where a desktop's portal saves its picture first (KDE's answers 1 when
// it is missing: CaptureProblem::NoPicturesFolder): $XDG_PICTURES_DIR, else the user's
// ~/.config/user-dirs.dirs, else ~/Pictures. Never made here.
std::string PicturesFolder();

}  // namespace lumivex::wayland
