#include "project_fixture.h"

#include <cstdlib>

namespace ddmtest {

void ProjectFixture::SetUp()
{
    if (const char *cwd = std::getenv("CWD")) _savedCwd = cwd;
    unsetenv("CWD");
    setenv("ZYDPATH", dir.path().c_str(), 1);
    ASSERT_EQ(dmStart("ddmtest"), 0);
    clearReports();
}

void ProjectFixture::TearDown()
{
    dmStop();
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
    EXPECT_NE(key, nullptr) << (reports().empty() ? "" : reports().back());
    return key;
}

}  // namespace ddmtest
