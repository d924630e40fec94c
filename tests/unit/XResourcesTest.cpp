#include <gtest/gtest.h>

#include "x11/XResources.h"

namespace lumivex::x11 {
namespace {

TEST(XResources, XftDpiIsTheDesktopsDpi) {
    struct Case {
        const char* resources;
        int dpi;
    } cases[] = {
        {"Xft.dpi:\t192\n", 192},
        {"Xcursor.size:\t24\nXft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 144},
        {"Xft.dpi: 120", 120},         // no line end, blanks instead of a tab
        {"Xft.dpi:\t96.6\r\n", 97},     // fractional: the nearest whole value
        {"", 96},                        // no resources at all
        {"Xcursor.size:\t24\n", 96},   // no Xft.dpi
        {"Xft.dpix:\t192\n", 96},       // another name
        {"xft.dpi:\t192\n", 96},        // resource names are case-sensitive
        {"Xft.dpi:\tlarge\n", 96},
        {"Xft.dpi:\t192dpi\n", 96},
        {"Xft.dpi:\t0\n", 96},
        {"Xft.dpi:\t-192\n", 96},
        {"Xft.dpi:\t100000\n", 96},     // beyond any screen
        {"Xft.dpi:\n", 96},
    };
    for (const Case& c : cases) EXPECT_EQ(DpiFromXResources(c.resources), c.dpi) << c.resources;
}

}  // namespace
}  // namespace lumivex::x11
