/* A design tool written in C: includes ddm.h and links the library. */
#include <stdio.h>
#include <string.h>

#include "ddm.h"

static int reports = 0;

void dmOnError(const char *text)
{
    (void)text;
    ++reports;
}

int main(void)
{
    char buffer[64];
    if (_dmSprintf(buffer, sizeof buffer, "%s/%s:%d", "a", "b", -7) != 0) return 1;
    if (strcmp(buffer, "a/b:-7") != 0) return 1;

    dmErrorNumber = 22;
    if (strcmp(dmErrorText(), "bad name") != 0) return 1;

    char *copy = dmStrDup("cell");
    if (copy == NULL || strcmp(copy, "cell") != 0) return 1;
    dmStrFree(copy);

    if (reports != 0) return 1;

    /* Projects, cells and streams: the error paths need no project. */
    dmErrorNumber = 0;
    if (dmCheckProjectKey(NULL) != -1 || dmErrorNumber != 8) return 1;
    if (dmCheckCellKey(NULL) != -1 || dmErrorNumber != 8) return 1;
    if (reports != 0) return 1;
    if (dmViewIndex("circuit") != DM_VIEW_CIRCUIT) return 1;
    if (dmOpenProject(".", 3) != NULL || dmErrorNumber != 34) return 1;
    if (dmQueryProject(5, NULL) != NULL) return 1;
    if (dmOpenStream(NULL, "info", "r") != NULL || dmErrorNumber != 8) return 1;
    if (dmCloseStream(NULL, DM_KEEP) != -1) return 1;
    if (dmCheckIn(NULL, DM_RELEASE) != -1) return 1;
    if (reports != 4) return 1;

    /* Process data and the hierarchy: a null key is refused and reported. */
    if (_dmFatherCell(NULL, "cell", "layout") != NULL || dmErrorNumber != 8) return 1;
    if (_dmCellIsRoot(NULL, "cell", "layout") != -1) return 1;
    if ((int)(intptr_t)dmQueryProject(8, NULL, "cell", "layout") != -1) return 1;
    if (dmRemoveCell(NULL, "cell", "actual", NULL, "layout") != -1) return 1;
    if (dmProjectProcess(NULL) != NULL || dmQueryProject(7, NULL, "maskdata") != NULL) return 1;
    if (reports != 10) return 1;
    puts("ddm.h works from C");
    return 0;
}
