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
 *
 * A project is a directory holding .dmrc (four lines: release, process id
 * or process path, a real, an integer), one directory per view, and
 * optionally projlist and .dmxdata.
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
    char *path;      /* fullPath without the host prefix; files are built on it */
    char *name;      /* last component of path */
    int32_t mode;    /* as given to dmOpenProject; 2 allows cell removal */
    int32_t index;   /* slot in the key table */
    int32_t release; /* .dmrc line 1: 3, 301 or 302 */
    char **cellLists[3];                       /* cached, per view */
    DmImportedCell **importedCellLists[3];     /* cached, per view */
    struct DmProcess *processData;             /* cached, null until read */
    const char *programName;                   /* as given to dmStart */
} DmProjectKey;

/* Opens the project named by name (absolute, or relative to $CWD or else
 * the working directory).  Mode 2 opens .dmrc for update.  A project that
 * is open already yields its key again with dmErrorNumber 25 and no
 * report.  Null after a reported error. */
DmProjectKey *dmOpenProject(const char *name, int mode);
/* DM_KEEP leaves the key open; DM_RELEASE and DM_ABANDON release it and
 * the lists cached in it. */
int dmCloseProject(DmProjectKey *key, int mode);
/* kind 0: imported-cell list of a view (view name follows);
 * kind 1: a new empty cell list (three ignored arguments follow);
 * kind 3: cell list of a view (view name follows);
 * kind 4: project list;
 * any other kind: null, no error. */
void *dmQueryProject(int kind, DmProjectKey *key, ...);
/* The words of projlist (those beginning with "#" skipped), at most 127,
 * null-terminated, in a table that the next call overwrites. */
char **_dmProjectlist(DmProjectKey *key);
/* Expands $$, ${name} and $name; unset variables are reported and expand
 * to nothing.  The result lives in a library buffer of DM_MAXPATHLEN
 * bytes, cut to fit and overwritten by the next call. */
char *dmExpandVariables(const char *text);
/* .dmxdata in the project directory, opened untranslated ("r", "w+" ...),
 * examined or removed; no error is set. */
FILE *dmProjectDataOpen(DmProjectKey *key, const char *mode);
int dmProjectDataStat(DmProjectKey *key, struct stat *status);
int dmProjectDataRemove(DmProjectKey *key);
void dmApplyRelease(DmProjectKey *key);
/* 0 for an open key, else -1 with dmErrorNumber 8 (nothing reported). */
int dmCheckProjectKey(DmProjectKey *key);

/* ---------------------------------------------------------------------
 * Cells, cell lists and cell keys
 * ------------------------------------------------------------------- */

#define DM_VIEW_LAYOUT 0
#define DM_VIEW_CIRCUIT 1
#define DM_VIEW_FLOORPLAN 2

/* Cell key mode bits. */
#define DM_READ_ONLY 0x1 /* streams cannot be opened for writing */
#define DM_NEW_CELL 0x10 /* created under this key: check-in registers it in
                            celllist, abandoning removes its directory */

typedef struct DmCellKey {
    DmProjectKey *project;
    char *cell;
    char *auxText;
    char *view;
    uint32_t mode;
    int32_t index;
} DmCellKey;

/* 0 layout, 1 circuit, 2 floorplan; -1 after a reported error 6. */
int dmViewIndex(const char *view);
/* 0 valid; 1 valid but too long for the current release (name is cut);
 * -1 after a reported error 22. */
int dmCheckName(char *name);
/* 1 when the cell's directory exists; 0 when not (error 7, no report);
 * -1 after a reported error. */
int dmCellExists(DmProjectKey *key, const char *cell, const char *view);
/* 1 when the view's directory exists; 0 when not (error 23, no report);
 * -1 after a reported error. */
int dmViewExists(DmProjectKey *key, const char *view);
/* The lists of a view, cached in the key until the next read of the same
 * list; null after a reported error. */
char **_dmCelllist(DmProjectKey *key, const char *view);
DmImportedCell **_dmImportedCelllist(DmProjectKey *key, const char *view);
/* A new, empty cell list; release it with free(). */
char **_dmCellEquivalence(void);
DmCellKey *_dmMk_cellkey(void);
/* 0 for an open key, else -1 with dmErrorNumber 8 (nothing reported). */
int dmCheckCellKey(DmCellKey *key);
/* -1 with dmErrorNumber 9 when a cell key is open for this cell view,
 * else 0; nothing reported. */
int dmCellIsCheckedOut(DmProjectKey *key, const char *cell, const char *view);
/* Opens a cell view for work.  mode is 0 (read and write), DM_READ_ONLY,
 * or DM_NEW_CELL, which creates the cell's directory (a cell that exists
 * already is error 12).  A cell checked out already is error 9, a missing
 * cell error 7, a name that does not pass dmCheckName whole error 22.
 * Null after a reported error. */
DmCellKey *dmCheckOut(DmProjectKey *key, const char *cell, const char *view, uint32_t mode);
/* Closes the cell's streams with mode, then: DM_KEEP registers a new cell
 * and keeps the key; DM_RELEASE registers a new cell and releases the key;
 * DM_ABANDON removes a new cell's directory and releases the key. */
int dmCheckIn(DmCellKey *key, int mode);
/* Removes a directory tree; symbolic links inside are removed, not
 * followed.  The key is not used. */
int _dmRmDir(DmProjectKey *key, const char *path);

/* ---------------------------------------------------------------------
 * Streams
 * ------------------------------------------------------------------- */

#define DM_MAXSTREAMS 800

typedef struct DmStreamKey {
    DmCellKey *cellKey;
    FILE *file;
    char *name; /* as given to dmOpenStream */
    char *mode; /* the mode the file was opened with ("rb", "wb", "rb+") */
    int32_t index;
} DmStreamKey;

/* Opens a stream of a cell view with an fopen mode.  "info2" and "info3"
 * are parts of "info" starting at bytes 195 and 276; writing them updates
 * info in place.  Null after a reported error. */
DmStreamKey *dmOpenStream(DmCellKey *key, const char *name, const char *mode);
/* DM_ABANDON empties a stream that was opened for writing or appending. */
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
/* Closes every open stream of the cell key with mode, most recent first. */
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
