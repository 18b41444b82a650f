/* A C program built against an installed DDM with nothing but
 * `pkg-config --cflags --libs ddm`: run in a project, it makes a layout
 * cell with one repeated box, reads the box back and lists the view. */
#include <ddm.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>

void dmOnError(const char *text)
{
    fputs("c_consumer: ", stderr);
    dmReportError(text);
    exit(1);
}

int main(void)
{
    dmStart("c_consumer");
    DmProjectKey *project = dmOpenProject(".", 3);

    DmCellKey *cell = dmCheckOut(project, "inv", "layout", DM_NEW_CELL);
    DmStreamKey *box = dmOpenStream(cell, "box", "w");
    geoRecord1.i1 = 3;
    geoRecord1.x1 = 0;
    geoRecord1.x2 = 40;
    geoRecord1.y1 = 0;
    geoRecord1.y2 = 20;
    geoRecord1.xStep = 50;
    geoRecord1.xCount = 2;
    dmPutDesignData(box, 1);
    dmCheckIn(cell, DM_RELEASE);

    cell = dmCheckOut(project, "inv", "layout", DM_READ_ONLY);
    box = dmOpenStream(cell, "box", "r");
    while (dmGetDesignData(box, 1) > 0)
        printf("box on layer %" PRId64 " from %" PRId64 " to %" PRId64 "\n", geoRecord1.i1, geoRecord1.bx1,
               geoRecord1.bx2);
    dmCheckIn(cell, DM_RELEASE);

    for (char **name = (char **)dmQueryProject(3, project, "layout"); *name != NULL; ++name)
        printf("layout cell %s\n", *name);
    dmStop();
    return 0;
}
