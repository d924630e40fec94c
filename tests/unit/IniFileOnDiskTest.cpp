/*
 * Loads and saves settings files in real temporary folders and compares everything on disk before
 * and after. In the first test a table row lays out a cfg folder, LoadText and SaveText run the
 * two calls, and Snapshot trees taken around them show what changed. When root runs a row meant
 * for an ordinary user, those calls happen in a child process, which is why they report through
 * strings. The second test gives WriteIniFile its own write, fsync and rename, steered and counted
 * through globals that must be set before each save.
 */
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "posix/IniFile.h"
#include "AsNobody.h"
#include "TempDir.h"
#include "Utf16Text.h"

namespace lumivex::test {
namespace {

namespace fs = std::filesystem;
using posix::IniSaveCalls;
using posix::ReadIniFile;
using posix::WriteIniFile;

// A file that cannot be opened reads as empty, so in a snapshot it looks like an empty file; its
// mode and owner are still recorded.
std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// before a following chmod or load.
void Write(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// Everything below a folder: kind, permission bits, owner, and bytes or a link's target.
struct Entry {
    // 'f' file, 'd' folder, 'l' link, 'o' anything else, such as a FIFO.
    char kind;
    unsigned mode;
    uid_t uid;
    // Stays empty for folders and for kind 'o'.
    std::string content;
    // Compares every member, so a field added here becomes part of each before-and-after check.
    bool operator==(const Entry&) const = default;
};
using Tree = std::map<std::string, Entry>;

// Walks down recursively; root stays the same so that keys are relative to it, such as
// "cfg/Lumivex.ini".
void AddEntries(const fs::path& root, const fs::path& dir, Tree& tree) {
    for (const auto& e : fs::directory_iterator(dir)) {
        struct stat st {};
        // lstat describes a link itself. With stat a link loop would give an error, and a link to
        // a folder would be walked as a folder.
        lstat(e.path().c_str(), &st);
        Entry entry{S_ISLNK(st.st_mode) ? 'l' : S_ISDIR(st.st_mode) ? 'd' : S_ISREG(st.st_mode) ? 'f' : 'o',
                    st.st_mode & 07777u, st.st_uid, {}};
        if (entry.kind == 'l') entry.content = fs::read_symlink(e.path()).string();
        // Regular files only: opening a FIFO to read would block until somebody writes to it.
        if (entry.kind == 'f') entry.content = Read(e.path());
        tree[e.path().lexically_relative(root).string()] = entry;
        if (entry.kind == 'd') AddEntries(root, e.path(), tree);
    }
}

// The folder itself gets no entry, only what lies below it.
Tree Snapshot(const fs::path& dir) {
    Tree tree;
    AddEntries(dir, dir, tree);
    return tree;
}

// Anyone runs as the current user, OrdinaryUser drops to nobody when that user is root, and
// RootOnly is skipped without root because its layout needs chown.
enum class Runs { Anyone, OrdinaryUser, RootOnly };

// Runs f as an ordinary user: in place when this process is one, else in a child that drops to
// nobody (root passes every permission check, which would hide what the user meets). f's result
// comes back as text.
std::string RunAsOrdinaryUser(const std::function<std::string()>& f) {
    return geteuid() != 0 ? f() : AsNobody(f);
}

// What one load and one save of Form/Left and Setting/Dposx report.
std::string LoadText(const std::string& path) {
    // Both texts start empty, and a key the file lacks leaves its text empty: a file with only
    // Dposx=5 gives "read ,5".
    std::vector<IniValue> v = {{"Form", "Left", {}}, {"Setting", "Dposx", {}}};
    const bool ok = ReadIniFile(path, v);
    return (ok ? "read " : "unreadable ") + v[0].text + "," + v[1].text;
}
// Only IniFileError becomes text; any other exception escapes and fails the test.
std::string SaveText(const std::string& path) {
    try {
        WriteIniFile(path, {{"Form", "Left", "-7"}, {"Setting", "Dposx", "33"}});
        return "saved";
    } catch (const IniFileError& e) {
        return e.what();
    }
}

// What a save makes from nothing: CR LF line ends, sections in the order of the values, and an
// empty line between them.
const std::string kNewFile = "[Form]\r\nLeft=-7\r\n\r\n[Setting]\r\nDposx=33\r\n";

// The settings file is <case folder>/cfg/Lumivex.ini. Each row lays what a real machine may hold
// there, loads, saves twice and checks the folder: a refused save changes nothing at all; a save
// changes only the bytes of the file holding the text (a link's target), removes only the
// listed stale temporaries, and a second save of the same values gives the same bytes.
TEST(IniFileOnDisk, EveryKindOfFileIsReadAndWrittenWithoutLoss) {
    struct Case {
        const char* name;
        Runs runs;
        // Gets a cfg folder that already exists and is empty; a row that wants none removes it
        // first.
        std::function<void(const fs::path& cfg)> make;
        const char* load;                  // LoadText
        std::optional<std::string> saved;  // the target's bytes after the save; none: the save is refused
        // Relative to the case folder. It differs from the settings path only where that path is a
        // link.
        std::string target = "cfg/Lumivex.ini";
        std::vector<std::string> gone = {};
    };
    const auto file = [](std::string text, unsigned mode = 0644) {
        // Captures by copy, because the returned function runs after file's own parameters are
        // gone.
        return [text, mode](const fs::path& cfg) {
            Write(cfg / "Lumivex.ini", text);
            // Set after writing, so the mode is exact whatever the umask, and a read-only file can
            // still be filled first.
            chmod((cfg / "Lumivex.ini").c_str(), mode);
        };
    };
    // Has no [Setting], so a save must replace Left in place, keep [Mine] and append a new
    // section.
    const std::string forty = "[Form]\r\nLeft=40\r\n[Mine]\r\nx=1\r\n";
    const Case cases[] = {
        {"no file, no folder", Runs::Anyone, [](const fs::path& cfg) { fs::remove(cfg); }, "read ,", kNewFile},
        {"a file where the folder should be", Runs::Anyone,
         [](const fs::path& cfg) {
             fs::remove(cfg);
             Write(cfg, "x");
         },
         "unreadable ,", std::nullopt},
        {"a folder at the path", Runs::Anyone,
         [](const fs::path& cfg) {
             fs::create_directory(cfg / "Lumivex.ini");
             // Something inside the folder, so that its loss would show in the snapshot.
             Write(cfg / "Lumivex.ini" / "keep", "x");
         },
         "unreadable ,", std::nullopt},
        {"a FIFO at the path", Runs::Anyone,
         [](const fs::path& cfg) { mkfifo((cfg / "Lumivex.ini").c_str(), 0600); }, "unreadable ,", std::nullopt},
        {"writable but not readable (0200)", Runs::OrdinaryUser, file(forty, 0200), "unreadable ,", std::nullopt},
        {"read-only (0444)", Runs::OrdinaryUser, file(forty, 0444), "read 40,", std::nullopt},
        {"private (0600)", Runs::Anyone, file(forty, 0600), "read 40,",
         "[Form]\r\nLeft=-7\r\n[Mine]\r\nx=1\r\n\r\n[Setting]\r\nDposx=33\r\n"},
        {"another user's file", Runs::RootOnly,
         [&](const fs::path& cfg) {
             file(forty, 0640)(cfg);
             // The owner is part of Entry, so the file must still belong to nobody after root has
             // saved it.
             chown((cfg / "Lumivex.ini").c_str(), kNobody, kNobody);
         },
         "read 40,", "[Form]\r\nLeft=-7\r\n[Mine]\r\nx=1\r\n\r\n[Setting]\r\nDposx=33\r\n"},
        {"a link to a file", Runs::Anyone,
         [](const fs::path& cfg) {
             fs::create_directory(cfg / ".." / "real");
             // LF only, and without [Form]: the section added by the save must use LF too.
             Write(cfg / ".." / "real" / "target.ini", "[Setting]\nDposx=5\n");
             fs::create_symlink("../real/target.ini", cfg / "Lumivex.ini");
         },
         "read ,5", "[Setting]\nDposx=33\n\n[Form]\nLeft=-7\n", "real/target.ini"},
        {"links to a file still to be made", Runs::Anyone,
         [](const fs::path& cfg) {
             fs::create_directory(cfg / ".." / "real");
             fs::create_symlink(fs::absolute(cfg / ".." / "real" / "a.ini"), cfg / "Lumivex.ini");
             // A relative link counts from its own folder, so this leads to real/b.ini, not
             // cfg/b.ini. Nothing exists there yet: the load finds no values and the save makes
             // the file, leaving both links as they are.
             fs::create_symlink("b.ini", cfg / ".." / "real" / "a.ini");
         },
         "read ,", kNewFile, "real/b.ini"},
        {"a link loop", Runs::Anyone,
         [](const fs::path& cfg) {
             fs::create_symlink("loop.ini", cfg / "Lumivex.ini");
             fs::create_symlink("Lumivex.ini", cfg / "loop.ini");
         },
         "unreadable ,", std::nullopt},
        {"UTF-16 with byte-order mark", Runs::Anyone, file(Utf16("[Form]\r\nLeft=5\r\n[Setting]\r\nDposx=\"6\"\r\n")),
         "read 5,6", Utf16("[Form]\r\nLeft=-7\r\n[Setting]\r\nDposx=33\r\n")},
        {"UTF-16 of an odd size", Runs::Anyone, file(Utf16("[Form]\r\nLeft=5\r\n") + "x"), "unreadable ,", std::nullopt},
        {"UTF-8 with byte-order mark", Runs::Anyone, file("\xEF\xBB\xBF[Form]\r\nLeft=5\r\n"), "read 5,",
         "\xEF\xBB\xBF[Form]\r\nLeft=-7\r\n\r\n[Setting]\r\nDposx=33\r\n"},
        {"CR LF", Runs::Anyone, file("; notes\r\n[Setting]\r\nDposy=1\r\n\r\n[Form]\r\nTop=2\r\n"), "read ,",
         "; notes\r\n[Setting]\r\nDposy=1\r\nDposx=33\r\n\r\n[Form]\r\nTop=2\r\nLeft=-7\r\n"},
        {"LF only", Runs::Anyone, file("; notes\n[Setting]\nDposy=1\n\n[Form]\nTop=2\n"), "read ,",
         "; notes\n[Setting]\nDposy=1\nDposx=33\n\n[Form]\nTop=2\nLeft=-7\n"},
        {"no final line end", Runs::Anyone, file("[Setting]\r\nDposx=1\r\n[Form]\r\nTop=2"), "read ,1",
         "[Setting]\r\nDposx=33\r\n[Form]\r\nTop=2\r\nLeft=-7\r\n"},
        {"foreign sections and keys", Runs::Anyone,
         file("; mine\r\n[form]\r\n  LEFT = 5\r\nColour=blue\r\n[Extra]\r\na=b\r\n[Setting]\r\nDposx='6'\r\nk=\r\n"
              "[Form]\r\nLeft=99\r\n"),
         "read 5,6",
         "; mine\r\n[form]\r\n  LEFT=-7\r\nColour=blue\r\n[Extra]\r\na=b\r\n[Setting]\r\nDposx=33\r\nk=\r\n"
         "[Form]\r\nLeft=99\r\n"},
        {"temporaries left by a crash", Runs::Anyone,
         [&](const fs::path& cfg) {
             file(forty)(cfg);
             // Of these five names only this one and the next may go: plain files with just
             // letters and digits after "tmp". A dot or a hyphen in the rest of the name, or being
             // a folder, keeps the others.
             Write(cfg / "Lumivex.ini.tmp1234567890", "[Form]\r\nLe");
             Write(cfg / "Lumivex.ini.tmpab12cd", "");
             Write(cfg / "Lumivex.ini.tmp.bak", "the user's");
             Write(cfg / "Lumivex.ini.tmpnotes-2", "the user's");
             fs::create_directory(cfg / "Lumivex.ini.tmp999");
         },
         "read 40,", "[Form]\r\nLeft=-7\r\n[Mine]\r\nx=1\r\n\r\n[Setting]\r\nDposx=33\r\n", "cfg/Lumivex.ini",
         {"cfg/Lumivex.ini.tmp1234567890", "cfg/Lumivex.ini.tmpab12cd"}},
    };
    const bool root = geteuid() == 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.runs == Runs::RootOnly && !root) {
            std::cout << "[ row skipped ] " << c.name << ": only root can give a file another owner\n";
            // Moves on to the next row; GTEST_SKIP would leave the whole test.
            continue;
        }
        TempDir dir;
        // One level below the temporary folder, so that cfg/../real also lies within the
        // snapshots.
        const fs::path base = dir.Path() / "case";
        fs::create_directories(base / "cfg");
        c.make(base / "cfg");
        const bool drop = c.runs == Runs::OrdinaryUser && root;
        if (drop)  // the ordinary user owns the folder and what is in it, as in a home folder
            for (const auto& [name, entry] : Snapshot(dir.Path())) lchown((dir.Path() / name).c_str(), kNobody, kNobody);
        const std::string path = (base / "cfg" / "Lumivex.ini").string();
        // Taken after the change of owner and before the load, so a load that altered the folder
        // would be noticed as well.
        const Tree before = Snapshot(base);
        const auto run = [&](const std::function<std::string()>& f) { return drop ? RunAsOrdinaryUser(f) : f(); };

        EXPECT_EQ(run([&] { return LoadText(path); }), c.load);
        const std::string saved = run([&] { return SaveText(path); });
        const Tree after = Snapshot(base);
        if (!c.saved) {
            // The message names the path the caller gave, also when that path is a link.
            EXPECT_EQ(saved, path + " に書き込めません");
            EXPECT_TRUE(after == before) << "a refused save changed the folder";
            continue;
        }
        EXPECT_EQ(saved, "saved");
        // Stops here if the target is missing, since at() below would throw.
        ASSERT_TRUE(after.count(c.target)) << "nothing at " << c.target;
        EXPECT_EQ(after.at(c.target).content, *c.saved);
        for (const auto& [name, entry] : before) {
            const bool gone = std::find(c.gone.begin(), c.gone.end(), name) != c.gone.end();
            EXPECT_EQ(after.count(name), gone ? 0u : 1u) << name;
            if (gone || !after.count(name)) continue;
            Entry expected = entry;
            // For a link, content is where it points, so the link itself must come through
            // unchanged while its target gets the new text.
            if (name == c.target) expected.content = *c.saved;  // mode and owner stay
            EXPECT_TRUE(after.at(name) == expected) << name << " changed beyond its text";
        }
        // New names may only be the target or a folder above it. With no cfg at the start, "cfg"
        // passes because "cfg/Lumivex.ini" begins with "cfg/"; a leftover temporary matches
        // nothing and fails.
        for (const auto& [name, entry] : after)
            EXPECT_TRUE(before.count(name) || name == c.target || c.target.rfind(name + "/", 0) == 0)
                << "left behind: " << name;
        // The sections and keys added by the first save must now be found and not added again.
        EXPECT_EQ(run([&] { return SaveText(path); }), "saved");
        EXPECT_TRUE(Snapshot(base) == after) << "a second save of the same values changed the folder";
    }
}

// A disk that fails at any step after the temporary file exists: the error names the file, the
// file keeps its text and mode, and no temporary is left. A save that works flushes and renames
// exactly once.
int g_failAt = 0;  // 1 write, 2 fsync, 3 rename
int g_fsyncs = 0, g_renames = 0;
// Fails as the real call would, with errno set and -1 returned. Writes are not counted, so a save
// may use as many as it needs.
ssize_t CountedWrite(int fd, const void* data, size_t size) {
    if (g_failAt == 1) return errno = ENOSPC, -1;
    return write(fd, data, size);
}
int CountedFsync(int fd) {
    // Counted before the failure is decided, so a failing call counts too.
    ++g_fsyncs;
    if (g_failAt == 2) return errno = EIO, -1;
    return fsync(fd);
}
int CountedRename(const char* from, const char* to) {
    ++g_renames;
    // Returns before the real rename, so the temporary is still on disk for WriteIniFile to
    // remove.
    if (g_failAt == 3) return errno = EXDEV, -1;
    return rename(from, to);
}

TEST(IniFileOnDisk, EveryFailingStepOfASaveLeavesTheFileAndNoTemporary) {
    const IniSaveCalls calls{CountedWrite, CountedFsync, CountedRename};
    // Covers the three kinds of change in one save: Left is replaced, Top is added to a section
    // that exists, and Dposx needs a new section.
    const std::vector<IniValue> values = {{"Form", "Left", "1"}, {"Form", "Top", "2"}, {"Setting", "Dposx", "3"}};
    for (int failAt : {1, 2, 3, 0}) {
        SCOPED_TRACE("failing step " + std::to_string(failAt));
        TempDir dir;
        const fs::path path = dir.Path() / "Lumivex.ini";
        Write(path, "[Form]\r\nLeft=9\r\n");
        // The mode is checked after every run, so a file that takes this one's place must be given
        // 0640 as well.
        chmod(path.c_str(), 0640);
        g_failAt = failAt;
        // Reset for each run, so the counts at the end belong to the one successful save.
        g_fsyncs = g_renames = 0;
        try {
            WriteIniFile(path.string(), values, calls);
            // Reached only when nothing was thrown, which is right for step 0 alone.
            EXPECT_EQ(failAt, 0) << "no error";
        } catch (const IniFileError& e) {
            EXPECT_EQ(std::string(e.what()), path.string() + " に書き込めません");
        }
        const Tree tree = Snapshot(dir.Path());
        // One entry means only the settings file is left, so begin() below is that file.
        EXPECT_EQ(tree.size(), 1u) << "a temporary was left behind";
        EXPECT_EQ(tree.begin()->second.mode, 0640u);
        EXPECT_EQ(Read(path), failAt ? "[Form]\r\nLeft=9\r\n" : "[Form]\r\nLeft=1\r\nTop=2\r\n\r\n[Setting]\r\nDposx=3\r\n");
        if (failAt == 0) {
            EXPECT_EQ(g_fsyncs, 1);
            EXPECT_EQ(g_renames, 1);
        }
    }
    g_failAt = 0;
}

}  // namespace
}  // namespace lumivex::test
