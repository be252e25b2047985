// The host's tests' own main. On Windows gridhost holds a module at arm's
// length by starting its own program again in its child mode; in these tests
// that program is this one, so a child-mode command line is handed to the
// child before GoogleTest sees it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner.h"

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == kModuleChildOption) {
        return RunModuleChild(std::vector<std::string>(argv + 1, argv + argc));
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
