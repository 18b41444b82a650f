/*
 * ddm.h - the design data manager library.
 *
 * Gives design tools access to design projects: the project description
 * (.dmrc), the views layout, circuit and floorplan, their cells and cell
 * lists, the data streams of a cell view and the design-data records stored
 * in them in the library's packed 4-bit encoding.
 *
 * Usable from C and from C++: every function and global has C linkage.
 *
 * Error convention: an operation that fails sets dmErrorNumber and calls
 * dmOnError(text), a routine that the application supplies; when that
 * routine returns, the operation returns its failure value (a null pointer
 * or -1).  Unrecoverable conditions end the process through dmFatal (exit
 * status 2).  The library is single-threaded.
 */
#ifndef DDM_H
#define DDM_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------------
 * Environment, start-up and error reporting
 * ------------------------------------------------------------------- */

/* Close modes shared by projects, cells and streams. */
#define DM_KEEP 0
#define DM_RELEASE 1
#define DM_ABANDON 2

/* Size of the path buffers the library composes file names in. */
#define DM_MAXPATHLEN 1024

/* Number of the last error (see the message table in dmErrorText). */
extern int32_t dmErrorNumber;

/* Canonical absolute path of the installation tree ($ZYDPATH), with
 * every backslash replaced by a slash. */
extern char dmInstallRoot[DM_MAXPATHLEN];

int dmStart(const char *programName);
int dmStop(void);

/* Supplied by the application: called after dmErrorNumber is set. */
void dmOnError(const char *text);

void dmReportAt(const char *context, const char *detail);
void dmReportError(const char *text);
char *dmErrorText(void);

#if defined(__GNUC__)
__attribute__((noreturn))
#endif
void dmFatal(const char *format, const char *arg1, const char *arg2);

/* Formats into buffer (of bufferSize bytes) understanding only %s and %d;
 * a result that does not fit is cut.  Returns 0, or -1 (error 2) for any
 * other conversion. */
int _dmSprintf(char *buffer, size_t bufferSize, const char *format, ...);

/* A copy of text owned by the caller, or null; release it with
 * dmStrFree, which accepts null. */
char *dmStrDup(const char *text);
void dmStrFree(char *text);

/* ---------------------------------------------------------------------
 * Projects
 * ------------------------------------------------------------------- */

#define DM_MAXPROCESSPATH 1001

struct DmProcess; /* process data of the installation */

/* A record of an imported-cell list: the name the cell is known by in
 * this project, a further name of the cell, and the (expanded) path of the
 * project it comes from. */
typedef struct DmImportedCell {
    char *alias;
    char *cellName;
    char *path;
} DmImportedCell;

typedef struct DmProjectKey {
    int32_t processId;                          /* -9 when line 2 is a path */
    char processPath[DM_MAXPROCESSPATH + 1];    /* empty for a process id */
    double dmrcReal;
    int32_t dmrcInteger;
    char *fullPath;  /* canonical absolute path, owned */
    char *path;      /* fullPath without the host prefix */
    char *name;      /* last component of path */
    int32_t mode;
    int32_t index;
    int32_t release;
    char **cellLists[3];
    DmImportedCell **importedCellLists[3];
    struct DmProcess *processData;
    char *programName;
} DmProjectKey;

DmProjectKey *dmOpenProject(const char *name, int mode);
int dmCloseProject(DmProjectKey *key, int mode);
void *dmQueryProject(int kind, DmProjectKey *key, ...);
char **_dmProjectlist(DmProjectKey *key);
char *dmExpandVariables(const char *text);
FILE *dmProjectDataOpen(DmProjectKey *key, const char *mode);
int dmProjectDataStat(DmProjectKey *key, struct stat *status);
int dmProjectDataRemove(DmProjectKey *key);
void dmApplyRelease(DmProjectKey *key);
int dmCheckProjectKey(DmProjectKey *key);

/* ---------------------------------------------------------------------
 * Cells, cell lists and cell keys
 * ------------------------------------------------------------------- */

#define DM_VIEW_LAYOUT 0
#define DM_VIEW_CIRCUIT 1
#define DM_VIEW_FLOORPLAN 2

/* Cell key mode bits. */
#define DM_READ_ONLY 0x1
#define DM_NEW_CELL 0x10

typedef struct DmCellKey {
    DmProjectKey *project;
    char *cell;
    char *auxText;
    char *view;
    uint32_t mode;
    int32_t index;
} DmCellKey;

int dmViewIndex(const char *view);
int dmCheckName(char *name);
int dmCellExists(DmProjectKey *key, const char *cell, const char *view);
int dmViewExists(DmProjectKey *key, const char *view);
char **_dmCelllist(DmProjectKey *key, const char *view);
DmImportedCell **_dmImportedCelllist(DmProjectKey *key, const char *view);
char **_dmCellEquivalence(void);
DmCellKey *_dmMk_cellkey(void);
int dmCheckCellKey(DmCellKey *key);
int dmCellIsCheckedOut(DmProjectKey *key, const char *cell, const char *view);
int dmCheckIn(DmCellKey *key, int mode);
int _dmRmDir(DmProjectKey *key, const char *path);

/* ---------------------------------------------------------------------
 * Streams
 * ------------------------------------------------------------------- */

#define DM_MAXSTREAMS 800

typedef struct DmStreamKey {
    DmCellKey *cellKey;
    FILE *file;
    char *name;
    char *mode;
    int32_t index;
} DmStreamKey;

DmStreamKey *dmOpenStream(DmCellKey *key, const char *name, const char *mode);
int dmCloseStream(DmStreamKey *stream, int mode);
int dmStreamPrintf(DmStreamKey *stream, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
int dmStreamScanf(DmStreamKey *stream, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(scanf, 2, 3)))
#endif
    ;
void dmCloseCellStreams(DmCellKey *key, int mode);

/* ---------------------------------------------------------------------
 * Packed records
 * ------------------------------------------------------------------- */

int _dmPack(FILE *file, const char *format, ...);
int _dmUnpack(FILE *file, const char *format, ...);

/* ---------------------------------------------------------------------
 * Design data records
 * ------------------------------------------------------------------- */

/* (record buffers and their routines) */

#ifdef __cplusplus
}
#endif

#endif /* DDM_H */
