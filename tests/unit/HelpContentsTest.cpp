// The contents file as the Linux viewer reads it: the topics in order, with their nesting, and
// nothing thrown for a file it does not understand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/HelpContents.h"

namespace lumivex::test {
namespace {

using Topics = std::vector<HelpTopic>;

// Each row parses one text and compares the whole result, so order, count, title, page and depth
// must all match. An exception from the parser would fail the test, so the rows that expect
// nothing also show that broken input is taken quietly.
TEST(HelpContents, TopicsInTheFilesOrder) {
    struct Case {
        const char* name;
        // Passed on as a C string, so a row's text ends at its first NUL byte.
        const char* text;
        // Title, page and depth. Depth is 0 in the outermost list and grows by one for each list
        // inside it: "Book" is 0, "Page & more" in the inner list is 1, and "Last", after that
        // list has closed, is 0 again.
        Topics topics;
    } cases[] = {
        {"as the help compiler takes it: site properties first, then one flat list",
         R"(<HTML><BODY><OBJECT type="text/site properties"><param name="Window Styles" value="0x800025"></OBJECT>
<UL>
<LI><OBJECT type="text/sitemap"><param name="Name" value="Lumivex について"><param name="Local" value="index.htm"></OBJECT>
<LI><OBJECT type="text/sitemap"><param name="Name" value="複数のモニター"><param name="Local" value="monitors.htm"></OBJECT>
</UL></BODY></HTML>)",
         {{"Lumivex について", "index.htm", 0}, {"複数のモニター", "monitors.htm", 0}}},
        {"nested lists give the depth; case and quoting as HTML allows",
         R"(<ul><li><object TYPE='text/sitemap'><PARAM NAME=Name VALUE="Book"><param name=Local value=book.htm></object>
<ul><li><object type="text/sitemap"><param value="a.htm" name="Local"><param name="Name" value="Page &amp; more"></object></ul>
<li><object type="text/sitemap"><param name="Name" value="Last"><param name="Local" value="last.htm"></object></ul>)",
         {{"Book", "book.htm", 0}, {"Page & more", "a.htm", 1}, {"Last", "last.htm", 0}}},
        {"a topic without a page or a name is no topic",
         R"(<ul><li><object type="text/sitemap"><param name="Name" value="Heading only"></object>
<li><object type="text/sitemap"><param name="Local" value="nameless.htm"></object>
<li><object type="text/sitemap"><param name="Name" value="Kept"><param name="Local" value="kept.htm"></object></ul>)",
         {{"Kept", "kept.htm", 0}}},
        {"cut off in the middle of a topic", R"(<ul><li><object type="text/sitemap"><param name="Name" value="A"><param name="Lo)",
         {}},
        {"not a contents file at all", "\x89PNG\r\n\x1a\n<<>>", {}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Expects rather than asserts, so the rows after a failing one still run.
        EXPECT_EQ(ParseHelpContents(c.text), c.topics);
    }
}

}  // namespace
}  // namespace lumivex::test
