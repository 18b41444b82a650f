// Design projects with a hierarchy: cells written through the DDM whose mc
// streams place other cells, registered in their view's celllist as a
// design tool would.
#ifndef DDM_DESIGN_FIXTURE_H
#define DDM_DESIGN_FIXTURE_H

#include <string>
#include <vector>

#include "project_fixture.h"

namespace ddmtest {

using Names = std::vector<std::string>;

// The project "p", open as key.
class DesignFixture : public ProjectFixture {
protected:
    void SetUp() override;

    // Creates cell in view with an mc stream placing children, in the
    // record format of the view, and appends it to the view's celllist.
    void addCell(DmProjectKey *key, const char *view, const std::string &cell,
                 const std::vector<std::string> &children);
    // The directory of a cell of project relative (below the scratch
    // directory).
    std::string cellDir(const std::string &relative, const char *view, const std::string &cell) const
    {
        return dir.path() + "/" + relative + "/" + view + "/" + cell;
    }
    // The fathers of cell, in the order the query hands them out, until it
    // says there are no more.
    std::vector<std::string> fathers(DmProjectKey *key, const char *cell, const char *view);

    DmProjectKey *key = nullptr;
};

}  // namespace ddmtest

#endif
