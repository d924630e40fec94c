// The Wine tests' entry. Besides running the tests it prepares and removes the run's shared prefix
// (CTest calls it so before and after the tests), so wineboot runs once per run, not per test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

#include "WineSession.h"

int main(int argc, char** argv) {
    namespace w = lumivex::wine;
    // --prepare-prefix DIR [DPI]
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--prepare-prefix") == 0) {
        if (!w::fs::exists(w::LumivexExe())) {
            std::cout << "no " << w::LumivexExe() << ": no prefix made, the Wine tests will skip\n";
            return 0;
        }
        const int dpi = argc == 4 ? std::atoi(argv[3]) : 96;
        bool ok = dpi > 0 && w::PreparePrefix(argv[2], dpi);
        std::cout << (ok ? "prepared Wine prefix " : "could not prepare Wine prefix ") << argv[2] << "\n";
        return ok ? 0 : 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "--remove-prefix") == 0) {
        if (w::fs::exists(w::fs::path(argv[2]) / "system.reg")) w::KillWineServer(argv[2]);
        std::error_code ec;
        w::fs::remove_all(argv[2], ec);
        return 0;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
