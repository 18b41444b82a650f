/*
 * Gives each test a scratch installation tree and a running library: SetUp removes CWD and points
 * ZYDPATH at the scratch directory before dmStart, and TearDown stops the library, puts back the
 * global release settings and CWD. makeProject writes a .dmrc and the layout, circuit and
 * floorplan directories; openNewProject opens the result and shows the last report when that
 * fails.
 */
#include "project_fixture.h"

#include <cstdlib>

#include "ddm_internal.h"

namespace ddmtest {

void ProjectFixture::SetUp()
{
    // Kept so TearDown can put back the caller's CWD, or remove it when there was none.
    if (const char *cwd = std::getenv("CWD")) _savedCwd = cwd;
    unsetenv("CWD");
    setenv("ZYDPATH", dir.path().c_str(), 1);
    ASSERT_EQ(dmStart("ddmtest"), 0);
    clearReports();
}

void ProjectFixture::TearDown()
{
    dmStop();
    // The release settings outlive the projects: put back those of a
    // library that has applied none, which other tests expect.
    ddm::maxNameLength = 255;
    ddm::newRealPacking = false;
    ddm::release = 0;
    if (_savedCwd)
        setenv("CWD", _savedCwd->c_str(), 1);
    else
        unsetenv("CWD");
}

std::string ProjectFixture::makeProject(const std::string &relative, const std::string &dmrc)
{
    dir.write(relative + "/.dmrc", dmrc);
    for (const char *view : {"layout", "circuit", "floorplan"}) dir.mkdir(relative + "/" + view);
    return dir.path() + "/" + relative;
}

DmProjectKey *ProjectFixture::openNewProject(const std::string &relative, const std::string &dmrc)
{
    DmProjectKey *key = dmOpenProject(makeProject(relative, dmrc).c_str(), 3);
    // A failure prints the last report, which tells why the project did not open.
    EXPECT_NE(key, nullptr) << (reports().empty() ? "" : reports().back());
    return key;
}

}  // namespace ddmtest
