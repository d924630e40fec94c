/*
 * Runs a Python helper in its own D-Bus session and turns its answers into flat object trees and
 * event lists. A command goes out as one line; Ask collects the reply up to a line holding a
 * single dot, and Fields splits each reply line. The trees are depth-first lists in which nesting
 * is known only from each object's depth, so the lookups depend on that order. While the bus
 * address is empty, no command is sent and results come back empty.
 */
#include "AtSpi.h"

#include <sstream>

namespace lumivex::e2e {

namespace {
std::vector<std::string> Fields(const std::string& line) {
    // Starting with one field means an empty line gives one empty field and a trailing tab gives
    // an empty last one.
    std::vector<std::string> out(1);
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\t') {
            out.emplace_back();
        } else if (line[i] == '\\' && i + 1 < line.size()) {
            // Skipping past the escaped character keeps a doubled backslash followed by t as a
            // backslash and a t, not a tab.
            const char c = line[++i];
            out.back() += c == 't' ? '\t' : c == 'n' ? '\n' : c;
        } else {
            out.back() += line[i];
        }
    }
    return out;
}
}  // namespace

// Compares whole comma-separated entries, so "focus" does not match "focused".
bool Accessible::Has(const std::string& state) const {
    std::istringstream in(states);
    std::string s;
    while (std::getline(in, s, ','))
        if (s == state) return true;
    return false;
}

std::string ToString(const Tree& tree) {
    std::string out;
    for (const Accessible& a : tree)
        out += std::string(static_cast<size_t>(a.depth) * 2, ' ') + a.role + " \"" + a.name + "\"" +
               (a.description.empty() ? "" : " (" + a.description + ")") + " [" + a.states + "]" +
               (a.value.empty() ? "" : " value " + a.value) + (a.keys.empty() ? "" : " keys " + a.keys) + "\n";
    return out;
}

Tree WindowOf(const Tree& tree, const std::string& window) {
    Tree out;
    for (size_t i = 0; i < tree.size(); ++i) {
        if (tree[i].depth != 0 || tree[i].name != window) continue;
        out.push_back(tree[i]);
        for (size_t j = i + 1; j < tree.size() && tree[j].depth > 0; ++j) out.push_back(tree[j]);
        break;
    }
    return out;
}

// The result points into `tree` and is valid only while that vector lives unchanged.
const Accessible* Find(const Tree& tree, const std::string& role, const std::string& name) {
    for (const Accessible& a : tree)
        if (a.role == role && a.name == name) return &a;
    return nullptr;
}

const Accessible* FindRole(const Tree& tree, const std::string& role) {
    for (const Accessible& a : tree)
        if (a.role == role) return &a;
    return nullptr;
}

Tree ChildrenOf(const Tree& tree, const Accessible* parent) {
    Tree out;
    if (parent == nullptr) return out;
    // The subtraction gives the parent's index, so it must be an element of this very vector, not
    // a copy. With depths 0 1 2 3 2 1 and the parent at index 1, the objects at 2 and 4 are
    // returned; index 5 ends the walk.
    for (size_t i = static_cast<size_t>(parent - tree.data()) + 1; i < tree.size() && tree[i].depth > parent->depth; ++i)
        if (tree[i].depth == parent->depth + 1) out.push_back(tree[i]);
    return out;
}

AtSpiReader::AtSpiReader(const std::string& display) {
    Process::Options how;
    how.env = {{"DISPLAY", display}};
    how.pipes = true;
    how.log = ArtifactDir() / (SafeFileName(CurrentTestName()) + ".atspi.log");
    // The answers on descriptor 3: the bus's services (launched by dbus-daemon) share stdout,
    // which goes to the log.
    reader_ = std::make_unique<Process>(
        std::vector<std::string>{"/bin/sh", "-c",
                                 "exec 3>&1 1>&2; exec dbus-run-session -- /usr/bin/python3 \"$0\" 3",
                                 std::string(LUMIVEX_SOURCE_DIR) + "/tests/e2e/linux/atspi-reader.py"},
        how);
    const auto first = reader_->ReadLine(30s);
    if (first && first->rfind("bus ", 0) == 0) bus_ = first->substr(4);
}

AtSpiReader::~AtSpiReader() {
    if (reader_) reader_->WriteLine("quit");
}

Env AtSpiReader::ProgramEnv() const {
    return {{"DBUS_SESSION_BUS_ADDRESS", bus_}, {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}};
}

std::vector<std::string> AtSpiReader::Ask(const std::string& command, std::chrono::milliseconds timeout) {
    std::vector<std::string> lines;
    if (bus_.empty() || !reader_->WriteLine(command)) return lines;
    // The timeout applies to each line, not the whole reply; running out returns the lines read so
    // far.
    while (auto line = reader_->ReadLine(timeout)) {
        if (*line == ".") break;
        lines.push_back(*line);
    }
    return lines;
}

Tree AtSpiReader::Read() {
    Tree tree;
    for (const std::string& line : Ask("tree lumivex")) {
        const std::vector<std::string> f = Fields(line);
        if (f.size() < 7) continue;  // "no lumivex"
        // The fields follow the member order of Accessible; the first must be numeric, as
        // std::stoi throws otherwise.
        tree.push_back({std::stoi(f[0]), f[1], f[2], f[3], f[4], f[5], f[6]});
    }
    return tree;
}

Tree AtSpiReader::ReadWhen(const std::function<bool(const Tree&)>& holds, std::chrono::milliseconds timeout) {
    Tree tree;
    // The outcome of the wait is dropped, so callers must test the returned tree themselves.
    WaitUntil(
        [&] {
            tree = Read();
            return holds(tree);
        },
        timeout);
    return tree;
}

void AtSpiReader::Watch() { Ask("watch"); }

std::vector<AccessibilityEvent> AtSpiReader::Events() {
    std::vector<AccessibilityEvent> events;
    for (const std::string& line : Ask("events")) {
        const std::vector<std::string> f = Fields(line);
        if (f.size() >= 4) events.push_back({f[0], f[1], f[2], f[3]});
    }
    return events;
}

}  // namespace lumivex::e2e
