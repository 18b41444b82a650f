// A started library and a scratch directory in which tests build design
// projects.  TearDown stops the library, which releases every key a test
// left open, and restores the default release settings.
#ifndef DDM_PROJECT_FIXTURE_H
#define DDM_PROJECT_FIXTURE_H

#include <optional>
#include <string>

#include "test_support.h"

namespace ddmtest {

// .dmrc of a release 302 project with process id 1.
inline const char *const defaultDmrc = "302\n1\n1.0\n4\n";

class ProjectFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates project directory relative (below the scratch directory)
    // with the given .dmrc and the three view directories; returns its path.
    std::string makeProject(const std::string &relative, const std::string &dmrc = defaultDmrc);
    // Creates a project and opens it (mode 3); fails the test when it
    // cannot be opened.
    DmProjectKey *openNewProject(const std::string &relative, const std::string &dmrc = defaultDmrc);

    ScratchDir dir;

private:
    std::optional<std::string> _savedCwd;
};

}  // namespace ddmtest

#endif
