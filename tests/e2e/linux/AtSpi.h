// What a screen reader is told, read as Orca reads it: through AT-SPI, by atspi-reader.py
// (pyatspi) in a session bus of its own (dbus-run-session), whose accessibility bus the program
// joins when started with ProgramEnv().
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "E2eHarness.h"

namespace lumivex::e2e {

// One object of the tree as the reader lists it, depth 0 being a top-level window.
struct Accessible {
    int depth = 0;
    std::string role, name, description, states;
    std::string value;  // "current [minimum, maximum]" where it has a value, else empty
    std::string keys;   // its actions' key bindings, separated by ";"
    bool Has(const std::string& state) const;
};
using Tree = std::vector<Accessible>;
std::string ToString(const Tree& tree);

// The objects of the top-level window named `window` (the window itself first); empty if none.
Tree WindowOf(const Tree& tree, const std::string& window);
// The first object of a subtree with that role and name; nullptr if none.
const Accessible* Find(const Tree& tree, const std::string& role, const std::string& name);
// The first object with that role; nullptr if none.
const Accessible* FindRole(const Tree& tree, const std::string& role);
// The objects right below `parent`, an object of `tree`.
Tree ChildrenOf(const Tree& tree, const Accessible* parent);

// A focus or window event: its kind ("object:state-changed:focused", "focus:",
// "window:activate"), and the role, name and key bindings of the object it is about (popup
// menus are no window's children: their items are seen only this way, as a screen reader sees
// them).
struct AccessibilityEvent {
    std::string kind, role, name, keys;
};

class AtSpiReader {
public:
    // On the X display `display` (the bus launcher marks its root window).
    explicit AtSpiReader(const std::string& display);
    ~AtSpiReader();

    // The program's variables: this session's bus, Qt's accessibility bridge on.
    Env ProgramEnv() const;

    // The program's windows now (empty when it is not on the bus within 20 s).
    Tree Read();
    // Reads until `holds` is true of the tree or the timeout has passed; the last tree read.
    Tree ReadWhen(const std::function<bool(const Tree&)>& holds, std::chrono::milliseconds timeout = kDefaultTimeout);
    // Records focus and window events from now on.
    void Watch();
    // The events since Watch or the last Events.
    std::vector<AccessibilityEvent> Events();

private:
    std::vector<std::string> Ask(const std::string& command, std::chrono::milliseconds timeout = 40s);

    std::unique_ptr<Process> reader_;
    std::string bus_;
};

}  // namespace lumivex::e2e
