// Checks the resources that the Windows build put into Lumivex.exe: icon group, manifest and
// version record, all in Japanese (0x0411).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "PeResources.h"
#include "core/Texts.h"

namespace lumivex::pe {
namespace {

// These are the type numbers Windows itself assigns. A group resource only lists its images; the
// pixels sit in separate icon resources that it refers to by id.
constexpr uint16_t RtIcon = 3, RtGroupIcon = 14, RtVersion = 16, RtManifest = 24;
constexpr uint16_t Japanese = 0x0411;

using Bytes = std::vector<uint8_t>;

// A file that cannot be opened gives an empty vector, not an error. The callers catch that:
// ReadResources throws PeError on an empty span, and the icon test asserts a minimum size.
Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}
// Little-endian. at() throws on a short record, so a truncated resource fails the test instead of
// reading past the end.
uint16_t U16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8); }
uint32_t U32(const Bytes& b, size_t at) { return uint32_t{U16(b, at)} | uint32_t{U16(b, at + 2)} << 16; }

// Reads the built program's resources afresh for each test. Tests fetch a resource through Only
// when exactly one may exist; it builds on Find, which matches type and name but ignores language,
// so a second copy in another language is counted too.
class ExeResources : public ::testing::Test {
protected:
    void SetUp() override {
        const std::filesystem::path exe = LUMIVEX_WINDOWS_EXE;
        // The skip returns from SetUp, and googletest then does not run the test body, so no test
        // sees an empty resources_ for want of a build.
        if (!std::filesystem::exists(exe)) GTEST_SKIP() << exe << " is not built (build the windows preset first)";
        // The file's bytes are a temporary that ends with this statement. That works because the
        // walker copies each resource's data into a vector of its own.
        resources_ = ReadResources(ReadFile(exe));
    }

    // The pointers refer into resources_, so they hold only while that vector is left unchanged
    // after SetUp.
    std::vector<const Resource*> Find(uint16_t type, const ResourceId& name) const {
        std::vector<const Resource*> found;
        for (const Resource& r : resources_)
            if (r.type == ResourceId::Number(type) && r.name == name) found.push_back(&r);
        return found;
    }
    // The one resource of that type and name; it must exist in Japanese only.
    const Resource& Only(uint16_t type, const ResourceId& name) const {
        const auto found = Find(type, name);
        // ASSERT macros need a function returning void, so this throws; googletest reports the
        // exception as a failure of the running test.
        if (found.size() != 1) throw std::runtime_error("expected one resource, found " + std::to_string(found.size()));
        EXPECT_EQ(found[0]->language, Japanese);
        return *found[0];
    }

    std::vector<Resource> resources_;
};

TEST_F(ExeResources, IconGroupHoldsTheFourIconImagesInOrder) {
    const Resource& group = Only(RtGroupIcon, ResourceId::Name("MAINICON"));
    const Bytes& g = group.data;
    // A group is a 6-byte header (reserved 0, type 1 for icons, image count) followed by 14 bytes
    // per image, here 62 bytes in all.
    ASSERT_GE(g.size(), 6u);
    EXPECT_EQ(U16(g, 0), 0);
    EXPECT_EQ(U16(g, 2), 1);
    ASSERT_EQ(U16(g, 4), 4);
    ASSERT_EQ(g.size(), 6u + 4 * 14);

    // Each image must be the committed icon file's image of that size, byte for byte.
    const Bytes ico = ReadFile(std::filesystem::path(LUMIVEX_RESOURCES_DIR) / "Lumivex.ico");
    // The .ico file has the same header but 16-byte entries: they end in a 4-byte file offset
    // where the group has a 2-byte resource id. Both lists must be in the same order, since index
    // i is used for both.
    ASSERT_GE(ico.size(), 6u + 4 * 16);
    const int sides[] = {256, 48, 32, 16};
    for (int i = 0; i < 4; ++i) {
        // For i = 2 the group entry starts at 6 + 28 = 34 and the .ico entry at 6 + 32 = 38.
        const size_t e = 6 + 14 * static_cast<size_t>(i);
        SCOPED_TRACE("entry " + std::to_string(i));
        // Width and height are single bytes, so 256 does not fit and is stored as 0.
        EXPECT_EQ(g[e] == 0 ? 256 : g[e], sides[i]);
        EXPECT_EQ(g[e + 1] == 0 ? 256 : g[e + 1], sides[i]);
        EXPECT_EQ(U16(g, e + 4), 1);   // planes
        EXPECT_EQ(U16(g, e + 6), 24);  // bits per pixel
        const uint32_t size = U32(g, e + 8);
        // The entry's last field is the id of the icon resource that holds the pixels; looking it
        // up through Only also checks its language.
        const Resource& image = Only(RtIcon, ResourceId::Number(U16(g, e + 12)));
        ASSERT_EQ(image.data.size(), size);
        ASSERT_GE(size, 40u);
        EXPECT_EQ(U32(image.data, 0), 40u);  // an uncompressed DIB, not PNG
        // Offset 14 of the 40-byte DIB header is its own bit count, which must agree with the
        // group entry.
        EXPECT_EQ(U16(image.data, 14), 24);
        const size_t icoEntry = 6 + 16 * static_cast<size_t>(i);
        const uint32_t icoSize = U32(ico, icoEntry + 8), icoOffset = U32(ico, icoEntry + 12);
        // Must precede the comparison below, which forms iterators from these two file-supplied
        // numbers.
        ASSERT_LE(size_t{icoOffset} + icoSize, ico.size());
        EXPECT_TRUE(image.data == Bytes(ico.begin() + icoOffset, ico.begin() + icoOffset + icoSize))
            << "differs from image " << i << " of Lumivex.ico";
    }
}

// Attributes of each element named `element` in an XML text.
std::vector<std::map<std::string, std::string>> Elements(const std::string& xml, const std::string& element) {
    std::vector<std::map<std::string, std::string>> out;
    // The \b keeps a name from matching a longer one that starts with it. Closing tags do not
    // match, because the name must directly follow the "<".
    const std::regex tag("<" + element + "\\b([^>]*)>");
    const std::regex attr("([A-Za-z:]+)\\s*=\\s*\"([^\"]*)\"");
    for (std::sregex_iterator t(xml.begin(), xml.end(), tag), end; t != end; ++t) {
        std::map<std::string, std::string> attrs;
        // Needs to be a named string: the regex iterator keeps pointing into it for the whole
        // inner loop.
        const std::string body = (*t)[1];
        for (std::sregex_iterator a(body.begin(), body.end(), attr); a != end; ++a) attrs[(*a)[1]] = (*a)[2];
        out.push_back(attrs);
    }
    return out;
}

TEST_F(ExeResources, ManifestAsksForCommonControls6AndNoElevation) {
    // Id 1 is where Windows looks for the manifest of an executable.
    const Resource& manifest = Only(RtManifest, ResourceId::Number(1));
    const std::string xml(manifest.data.begin(), manifest.data.end());
    using Attrs = std::map<std::string, std::string>;
    const auto ids = Elements(xml, "assemblyIdentity");
    // Elements returns matches in document order: the program's own identity first, then that of
    // the library it depends on.
    ASSERT_EQ(ids.size(), 2u) << xml;
    // Whole maps are compared, so an extra attribute fails as well as a missing or changed one.
    EXPECT_EQ(ids[0], (Attrs{{"type", "win32"}, {"name", "Lumivex"}, {"version", "1.0.0.0"}, {"processorArchitecture", "*"}}));
    EXPECT_EQ(ids[1], (Attrs{{"type", "win32"},
                             {"name", "Microsoft.Windows.Common-Controls"},
                             {"version", "6.0.0.0"},
                             {"processorArchitecture", "*"},
                             {"publicKeyToken", "6595b64144ccf1df"},
                             {"language", "*"}}));
    EXPECT_NE(xml.find("<dependentAssembly>"), std::string::npos);
    const auto level = Elements(xml, "requestedExecutionLevel");
    ASSERT_EQ(level.size(), 1u);
    EXPECT_EQ(level[0], (Attrs{{"level", "asInvoker"}, {"uiAccess", "false"}}));
}

// Per-monitor v2 awareness where Windows 10 1703 reads it, per-monitor before that: each element
// in the namespace the system looks in, or it is silently ignored.
TEST_F(ExeResources, ManifestDeclaresPerMonitorDpiAwareness) {
    const Resource& manifest = Only(RtManifest, ResourceId::Number(1));
    const std::string xml(manifest.data.begin(), manifest.data.end());
    struct Setting {
        const char* element;
        const char* ns;
        const char* value;
    };
    for (const Setting& s : {Setting{"dpiAware", "http://schemas.microsoft.com/SMI/2005/WindowsSettings", "true/pm"},
                             Setting{"dpiAwareness", "http://schemas.microsoft.com/SMI/2016/WindowsSettings",
                                     "PerMonitorV2, PerMonitor"}}) {
        SCOPED_TRACE(s.element);
        // Group 1 is the namespace and group 2 the text. The \s+ after the name stops dpiAware
        // from matching dpiAwareness.
        const std::regex element("<" + std::string(s.element) + "\\s+xmlns=\"([^\"]*)\"\\s*>([^<]*)</" + s.element + ">");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(xml, m, element)) << xml;
        EXPECT_EQ(m[1], s.ns);
        EXPECT_EQ(m[2], s.value);
    }
    const std::regex settings(R"(<application\s+xmlns="urn:schemas-microsoft-com:asm.v3">\s*<windowsSettings>)");
    EXPECT_TRUE(std::regex_search(xml, settings)) << "the settings are not where the loader reads them";
}

TEST_F(ExeResources, VersionRecordHoldsTheFixedPartAndTheJapaneseStrings) {
    const VersionNode root = ParseVersionRecord(Only(RtVersion, ResourceId::Number(1)).data);
    EXPECT_EQ(root.key, "VS_VERSION_INFO");
    const Bytes& f = root.value;
    // The fixed part is 13 fields of 32 bits, 52 bytes, which the loop below reads at 4 * i.
    ASSERT_EQ(f.size(), 52u);
    const uint32_t expected[13] = {
        0xFEEF04BD, 0x00010000,  // signature, structure version
        0x00010000, 0x00000000,  // file version 1.0.0.0
        0x00010000, 0x00000000,  // product version 1.0.0.0
        0x3F, 0,                 // flags mask, flags
        4, 1, 0,                 // VOS__WINDOWS32, VFT_APP, subtype
        0, 0};                   // file date
    for (size_t i = 0; i < 13; ++i) EXPECT_EQ(U32(f, 4 * i), expected[i]) << "fixed field " << i;

    ASSERT_EQ(root.children.size(), 2u);
    const VersionNode& strings = root.children[0];
    EXPECT_EQ(strings.key, "StringFileInfo");
    ASSERT_EQ(strings.children.size(), 1u);
    const VersionNode& table = strings.children[0];
    // The key spells language and code page as hex digits: 0411, then 03A4, which is 932. The
    // Translation value further down must state the same pair as little-endian words.
    EXPECT_EQ(table.key, "041103A4");
    // Compared as a vector, so the order of the strings counts too.
    const std::vector<std::pair<std::string, std::string>> want = {
        {"CompanyName", ""},
        {"FileDescription", text::FileDescription},
        {"FileVersion", "1.0.0.0"},
        {"InternalName", text::ProductName},
        {"LegalCopyright", text::RightsNotice},
        {"LegalTrademarks", ""},
        {"OriginalFilename", "Lumivex.exe"},
        {"ProductName", text::ProductName},
        {"ProductVersion", "1.0"},
        {"Comments", text::Comments},
    };
    std::vector<std::pair<std::string, std::string>> got;
    for (const VersionNode& s : table.children) {
        // ParseNode fills in text only for nodes of type 1, so another type would also show up
        // below as a text mismatch.
        EXPECT_EQ(s.type, 1) << s.key;
        got.emplace_back(s.key, s.text);
    }
    EXPECT_EQ(got, want);

    const VersionNode& vars = root.children[1];
    EXPECT_EQ(vars.key, "VarFileInfo");
    ASSERT_EQ(vars.children.size(), 1u);
    EXPECT_EQ(vars.children[0].key, "Translation");
    EXPECT_EQ(vars.children[0].value, (Bytes{0x11, 0x04, 0xA4, 0x03}));  // 0x0411, 932
}

TEST_F(ExeResources, OwnResourcesAreAllJapanese) {
    for (const Resource& r : resources_) {
        // A named type has no meaningful number to compare. Numbered types other than the four
        // below pass in any language.
        if (r.type.named) continue;
        const uint16_t t = r.type.number;
        if (t == RtIcon || t == RtGroupIcon || t == RtVersion || t == RtManifest) {
            EXPECT_EQ(r.language, Japanese) << "type " << t;
        }
    }
}

}  // namespace
}  // namespace lumivex::pe
