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
    puts("ddm.h works from C");
    return 0;
}
