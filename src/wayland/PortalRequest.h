// One capture through the desktop portal's Screenshot (non-interactive), start to finish, off the GUI
// thread on a bus connection of its own: the permission store asked first (it says how long the
// portal may take), the request and its Response signal, the picture file read and removed,
// decoded and cut into the outputs. Nothing of the program runs meanwhile on that thread.
#pragma once

#include <QImage>

#include <string>
#include <vector>

#include "wayland/Screens.h"

namespace lumivex::wayland {

// What one capture gave: the picture cut into the outputs, or why there is none.
struct Exchange {
    Captured result;
    QImage whole;                // the decoded picture, Format_RGB32
    std::vector<QImage> parts;   // one per output; where no resampling is needed, views into `whole`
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
