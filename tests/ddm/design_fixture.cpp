/*
 * Implements DesignFixture. SetUp opens a fresh project p as key. addCell checks a new cell out,
 * writes one placement record per child into its mc stream in the view's record format, and checks
 * it in with DM_RELEASE, which registers it in the view's celllist. placement fills the global
 * record buffers that dmPutDesignData then writes, and fathers repeats the father query until it
 * returns null.
 */
#include "design_fixture.h"

#include <cstring>

namespace ddmtest {

namespace {

template <size_t N>
void setName(char (&field)[N], const std::string &name)
{
    // snprintf cuts longer names to N-1 characters and always terminates the field.
    std::snprintf(field, N, "%s", name.c_str());
}

// Fills the buffer of the view's placement format; returns the format.
int placement(const char *view, const std::string &child, int number)
{
    // Children are numbered from 1, giving instances I1, I2 and so on; in layout and floorplan the
    // third child gets i4 = 30.
    const std::string instance = "I" + std::to_string(number);
    if (std::strcmp(view, "circuit") == 0) {
        cirRecord100 = DmCirRecord100{};
        setName(cirRecord100.cellName, child);
        setName(cirRecord100.name2, instance);
        return 100;
    }
    DmGeoRecord2 &r = std::strcmp(view, "layout") == 0 ? geoRecord2 : flpRecord200;
    r = DmGeoRecord2{};
    setName(r.name, instance);
    setName(r.cellName, child);
    r.i2 = r.i6 = 1;
    r.i4 = 10 * number;
    return std::strcmp(view, "layout") == 0 ? 2 : 200;
}

}  // namespace

void DesignFixture::SetUp()
{
    ProjectFixture::SetUp();
    key = openNewProject("p");
    ASSERT_NE(key, nullptr);
}

void DesignFixture::addCell(DmProjectKey *key, const char *view, const std::string &cell,
                            const std::vector<std::string> &children)
{
    DmCellKey *cellKey = dmCheckOut(key, cell.c_str(), view, DM_NEW_CELL);
    ASSERT_NE(cellKey, nullptr) << cell;
    DmStreamKey *mc = dmOpenStream(cellKey, "mc", "w");
    ASSERT_NE(mc, nullptr) << cell;
    int number = 0;
    for (const std::string &child : children) {
        int format = placement(view, child, ++number);
        ASSERT_EQ(dmPutDesignData(mc, format), 0) << cell << " places " << child;
    }
    ASSERT_EQ(dmCloseStream(mc, DM_KEEP), 0);
    ASSERT_EQ(dmCheckIn(cellKey, DM_RELEASE), 0);
}

std::vector<std::string> DesignFixture::fathers(DmProjectKey *key, const char *cell, const char *view)
{
    std::vector<std::string> names;
    // Bounded: a query that never says "no more" fails the test, not hangs it.
    for (int i = 0; i < 1000; ++i) {
        // Each call hands out the next father; null ends the sequence.
        const char *father = _dmFatherCell(key, cell, view);
        if (father == nullptr) return names;
        names.emplace_back(father);
    }
    ADD_FAILURE() << "the father query of " << cell << " never ends";
    return names;
}

}  // namespace ddmtest
