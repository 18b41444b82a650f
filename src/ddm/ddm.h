/*
 * ddm.h - the design data manager library.
 *
 * Gives design tools access to design projects: the project description
 * (.dmrc), the views layout, circuit and floorplan, their cells and cell
 * lists, the data streams of a cell view and the design-data records stored
 * in them in the library's packed 4-bit encoding; the hierarchy that the
 * cells' mc streams record (father cells, the root test, cell removal); and
 * the process data of the installation tree.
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
 * kind 2: process data of the project (dmProjectProcess);
 * kind 3: cell list of a view (view name follows);
 * kind 4: project list;
 * kind 7: path of a file in the project's process directory (file name
 *         follows; _dmGetProcPath);
 * kind 8: root test (cell and view names follow; _dmCellIsRoot), the
 *         result 1, 0 or -1 converted to a pointer: read it back with
 *         (int)(intptr_t)dmQueryProject(8, ...);
 * kind 9: next father cell (cell and view names follow; _dmFatherCell);
 * kinds 2 and 7 with an invalid key: null after a reported error 8;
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
 * cell error 7, a name that does not pass dmCheckName whole, or is "", "."
 * or "..", error 22.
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
 * info in place.  A name that is empty, absolute or has a ".." component
 * is error 22.  Null after a reported error. */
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

/* A packed record is a run of 4-bit codes: numbers as base-13 digits,
 * fields parted by separators, an end mark closing the record.  One letter
 * of the format per field (blanks, tabs and newlines are ignored):
 *
 *   letter  _dmPack takes      _dmUnpack takes
 *   S       const char *       char *buffer, size_t capacity
 *   A       const char *       char *buffer, size_t capacity
 *   C       int                unsigned char *
 *   D       int64_t            int64_t *
 *   W       int64_t            int64_t *
 *   L       int64_t            int64_t *
 *   F       double             double *
 *
 * S writes at most the release's longest name, A the whole text; a null
 * text is written as an empty one.  Texts hold characters 1 to 168.
 * C writes the low 8 bits of its value.  D and W take -2147483647 to
 * 2147483647 (W always takes 32 codes: records of W fields have a fixed
 * size), L any value.  F is packed as thousandths or as integer part and
 * fraction digits, as the release settings say.
 *
 * The integer letters take int64_t through the variable arguments: C
 * callers must pass int64_t values, e.g. (int64_t)5, not plain int.
 *
 * _dmUnpack stores each text with its terminator in buffer, cut to
 * capacity - 1 characters; the rest of the stored text is skipped.  The
 * capacity argument is this library's own: it keeps a long stored text
 * from running past the caller's buffer.
 *
 * _dmPack returns 0, or -1 when a value is out of range (error 14, the
 * record is left incomplete) or the file is in error.  _dmUnpack returns
 * the number of letters of the format, or -1 at the end of the file, when
 * the file ends inside the record (error 15) or when the file is in
 * error.  Other format characters are reported (error 2) and skipped. */
int _dmPack(FILE *file, const char *format, ...);
int _dmUnpack(FILE *file, const char *format, ...);

/* ---------------------------------------------------------------------
 * Design data records
 * ------------------------------------------------------------------- */

/* One record is moved at a time between a stream and the buffer of its
 * format: geoRecordN for the layout formats (0-15, 19-22), cirRecordN for
 * the circuit formats (100-109), flpRecordN for the floorplan formats
 * (200-203).  Tools fill a buffer before writing it and read it after a
 * read.  Integers are int64_t unless said otherwise.
 *
 * Repetition (xStep, xCount, yStep, yCount): on writing, a step whose
 * count is 0 is set to 0.  Extent (bx1, bx2, by1, by2): not stored;
 * derived on reading from x1, x2, y1, y2 widened by xCount * xStep and
 * yCount * yStep.
 *
 * Memory: a read allocates (with malloc) the texts ("char *"), the lists
 * ("int64_t *", null for a count of 0), nested nets and trees and the
 * items of format 203; the next read does not release them, so a caller
 * that keeps them owns them.  dmFreeRecordData(format) releases what the
 * format's buffer points to and clears those pointers and counts.  A read
 * that fails leaves the pointers of the buffer as they were. */

/* --- layout ---------------------------------------------------------- */

typedef struct DmGeoRecord0 {
    int64_t i1, i2, i3, i4;
} DmGeoRecord0;

typedef struct DmGeoRecord1 {
    int64_t i1, x1, x2, y1, y2;
    int64_t bx1, bx2, by1, by2;
    int64_t xStep, xCount, yStep, yCount;
} DmGeoRecord1;

typedef struct DmGeoRecord2 {
    char name[256];
    char cellName[256]; /* the placed cell */
    int64_t i1, i2, i3, i4, i5, i6, i7;
    int64_t j1, j2, j3, j4;
    int64_t xStep, xCount, yStep, yCount;
} DmGeoRecord2;

typedef struct DmGeoRecord3 {
    char name[256];
    int64_t i1;
} DmGeoRecord3;

typedef struct DmGeoRecord4 {
    char name[256];
    int64_t i1, x1, x2, y1, y2;
    int64_t bx1, bx2, by1, by2;
    int64_t xStep, xCount, yStep, yCount;
} DmGeoRecord4;

typedef struct DmGeoRecord5 {
    int64_t i1, i2, i3, i4, i5, i6, i7;
    int64_t j1, j2, j3, j4, j5, j6;
    double r1, r2;
} DmGeoRecord5;

typedef struct DmGeoRecord6 {
    double r1, r2;
} DmGeoRecord6;

typedef struct DmGeoRecord7 {
    int64_t i1, i2, i3, i4, i5;
} DmGeoRecord7;
typedef DmGeoRecord7 DmGeoRecord8;

typedef struct DmGeoRecord9 {
    int64_t i1, i2, i3;
    unsigned char c1, c2;
    int64_t i4, i5;
} DmGeoRecord9;

typedef struct DmGeoRecord10 {
    int64_t i1, i2;
} DmGeoRecord10;

/* kind -1 uses name1, name2, i1, i2; any other kind name3, i3, i4. */
typedef struct DmGeoRecord11 {
    int64_t kind;
    char name1[256], name2[256], name3[256];
    int64_t i1, i2, i3, i4;
} DmGeoRecord11;

typedef struct DmGeoRecord12 {
    int64_t i1, i2;
} DmGeoRecord12;

typedef struct DmGeoRecord13 {
    int64_t i1, i2, i3, i4, i5;
} DmGeoRecord13;

/* r1 to r6 are stored only for kind 3. */
typedef struct DmGeoRecord14 {
    int64_t kind, i1;
    double r1, r2, r3, r4, r5, r6;
} DmGeoRecord14;

typedef DmGeoRecord6 DmGeoRecord15;

typedef struct DmGeoRecord19 {
    char name[40]; /* at most 39 characters */
    int64_t i1, i2, i3, i4;
    char name2[256];
} DmGeoRecord19;

/* u1 and u2 are stored as unsigned numbers below 2^31. */
typedef struct DmGeoRecord20 {
    uint32_t u1, u2;
    int64_t i1, i2, i3, i4, i5;
} DmGeoRecord20;

/* Stored as x1, y1 and the sizes x2 - x1, y2 - y1. */
typedef struct DmGeoRecord21 {
    int64_t x1, x2, y1, y2;
} DmGeoRecord21;

/* A line of text, not packed.  The fields of the kinds share storage:
 * kind 0 a, b; kind 1 r1-r4, n; kind 2 r1, r2, r5, r6, text (one to 1023
 * characters, no '~'); kind 3 t1, t2, n, r1-r4, t3 (texts without blanks;
 * an empty one is stored as "~"; blanks and controls in t1 are written
 * as '_'); any other kind only the kind. */
typedef struct DmGeoRecord22 {
    int32_t kind;
    union {
        struct {
            int64_t a, b;
        };
        struct {
            double r1, r2;
            union {
                char text[1024];
                struct {
                    double r3, r4;
                    int32_t n;
                    char t1[256], t2[256];
                    char t3[492]; /* at most 491 characters */
                };
            };
            double r5, r6;
        };
    };
} DmGeoRecord22;

extern DmGeoRecord0 geoRecord0;
extern DmGeoRecord1 geoRecord1;
extern DmGeoRecord2 geoRecord2;
extern DmGeoRecord3 geoRecord3;
extern DmGeoRecord4 geoRecord4;
extern DmGeoRecord5 geoRecord5;
extern DmGeoRecord6 geoRecord6;
extern DmGeoRecord7 geoRecord7;
extern DmGeoRecord8 geoRecord8;
extern DmGeoRecord9 geoRecord9;
extern DmGeoRecord10 geoRecord10;
extern DmGeoRecord11 geoRecord11;
extern DmGeoRecord12 geoRecord12;
extern DmGeoRecord13 geoRecord13;
extern DmGeoRecord14 geoRecord14;
extern DmGeoRecord15 geoRecord15;
extern DmGeoRecord19 geoRecord19;
extern DmGeoRecord20 geoRecord20;
extern DmGeoRecord21 geoRecord21;
extern DmGeoRecord22 geoRecord22;

/* --- circuit --------------------------------------------------------- */

/* count entries in each list. */
typedef struct DmCirRecord100 {
    char cellName[256]; /* the placed cell */
    char name2[256];
    int64_t i1;
    char *text;
    int64_t count;
    int64_t *list1, *list2;
} DmCirRecord100;

typedef struct DmCirRecord101 {
    char name[256];
    char *text;
    int64_t count;
    int64_t *list1, *list2;
} DmCirRecord101;

/* A net with its nested nets (subs, subCount of them).  Format 108 moves
 * the net without its nested nets and reads subs as null. */
typedef struct DmCirRecord102 {
    char name[256];
    char *text;
    int64_t count1;
    int64_t *list1a, *list1b;
    char name2[256];
    int64_t count2;
    int64_t *list2a, *list2b;
    int64_t count3;
    int64_t *list3a, *list3b;
    int64_t subCount;
    struct DmCirRecord102 *subs;
} DmCirRecord102;

/* A raw block: the caller sets data and length (the buffer size for a
 * read, the number of bytes for a write); length becomes the number of
 * bytes moved. */
typedef struct DmCirRecord103 {
    char *data;
    int64_t length;
} DmCirRecord103;
typedef DmCirRecord103 DmCirRecord105;
typedef DmCirRecord103 DmCirRecord106;

typedef struct DmCirRecord104 {
    int64_t i1, i2, i3, i4;
} DmCirRecord104;

/* A tree node with its nested nodes (subs, subCount of them). */
typedef struct DmCirRecord107 {
    int64_t i1;
    char name[256];
    char *text;
    char name2[256];
    int64_t count1;
    int64_t *list1a, *list1b;
    int64_t count2;
    int64_t *list2a, *list2b;
    int64_t subCount;
    struct DmCirRecord107 *subs;
} DmCirRecord107;

/* s1, h1 and h2 keep the low 32 or 16 bits of what is read. */
typedef struct DmCirRecord109 {
    int64_t i1, i2, i3, i4, i5;
    int64_t l1;
    int32_t s1;
    int16_t h1, h2;
} DmCirRecord109;

extern DmCirRecord100 cirRecord100;
extern DmCirRecord101 cirRecord101;
extern DmCirRecord102 cirRecord102;
extern DmCirRecord103 cirRecord103;
extern DmCirRecord104 cirRecord104;
extern DmCirRecord105 cirRecord105;
extern DmCirRecord106 cirRecord106;
extern DmCirRecord107 cirRecord107;
extern DmCirRecord109 cirRecord109;
/* Format 108 works on the buffer of format 102. */
#define cirRecord108 cirRecord102

/* --- floorplan ------------------------------------------------------- */

typedef DmGeoRecord2 DmFlpRecord200;

typedef struct DmFlpRecord201 {
    int64_t i1, i2, i3, i4;
} DmFlpRecord201;

typedef struct DmFlpRecord202 {
    char name[256];
    char *text;
    int64_t i1, x1, x2, y1, y2;
    int64_t bx1, bx2, by1, by2;
    int64_t xStep, xCount, yStep, yCount;
} DmFlpRecord202;

typedef struct DmFlpSubItem203 {
    char name[256];
    int64_t i1;
    char name2[256];
    int64_t i2, i3;
} DmFlpSubItem203;

typedef struct DmFlpItem203 {
    char name[256];
    char *text;
    int64_t subCount;
    DmFlpSubItem203 *subItems;
} DmFlpItem203;

/* count items, each with subCount sub-items. */
typedef struct DmFlpRecord203 {
    char name[256];
    int64_t i1, i2, i3, i4, i5, i6;
    int64_t count;
    DmFlpItem203 *items;
} DmFlpRecord203;

extern DmFlpRecord200 flpRecord200;
extern DmFlpRecord201 flpRecord201;
extern DmFlpRecord202 flpRecord202;
extern DmFlpRecord203 flpRecord203;

/* --- reading and writing --------------------------------------------- */

/* Reads the next record of the stream into the format's buffer under the
 * release settings of the stream's project.  Returns the record's number
 * of fields (a positive number), 0 at the end of the stream, or -1 after
 * a reported error: 16 for a format that does not exist, 15 for a record
 * cut short after its first part. */
int dmGetDesignData(DmStreamKey *stream, int format);

/* Writes the format's buffer as the next record of the stream.  Returns
 * 0, or -1 after a reported error (16 bad format, 14 write error). */
int dmPutDesignData(DmStreamKey *stream, int format);

/* The same per view on a file the caller opened, under the release
 * settings in force. */
int dmGetGeoRecord(FILE *file, int format);
int dmPutGeoRecord(FILE *file, int format);
int dmGetCirRecord(FILE *file, int format);
int dmPutCirRecord(FILE *file, int format);
int dmGetFlpRecord(FILE *file, int format);
int dmPutFlpRecord(FILE *file, int format);

/* Releases the texts, lists, nested records and items that the buffer of
 * format points to and sets those pointers to null and their counts to 0.
 * Formats without allocated parts are left alone. */
void dmFreeRecordData(int format);

/* ---------------------------------------------------------------------
 * Process data
 *
 * The installation tree holds share/lib/process/processlist, whose lines
 * "id directory" map process ids to process directories below
 * share/lib/process/, and each process directory a file maskdata that
 * describes the process and its masks.  A project names its process by id
 * or by the path of its process directory (.dmrc line 2); a relative
 * process path is taken as written, relative to the working directory.
 * ------------------------------------------------------------------- */

#define DM_MAXMASKS 2048
#define DM_MASKNAME_SIZE 33 /* a mask name of at most 32 characters */

typedef struct DmIntPair {
    int32_t first, second;
} DmIntPair;

/* Process data, read from maskdata.  Every array has maskCount entries,
 * indexed by mask number.  Owned by the library and kept for the life of
 * the process. */
typedef struct DmProcess {
    int32_t maskCount;
    char *processName;  /* the directory holding maskdata */
    char *description1; /* first quoted text of the header */
    char *description2; /* second quoted text of the header, or empty */
    char (*maskNames)[DM_MASKNAME_SIZE];
    char **maskComments;  /* empty when a mask line has none */
    int32_t *maskNumbers; /* the mask number of each read mask line */
    int32_t *maskValue1, *maskValue2, *maskValue3;
    DmIntPair *maskPair1, *maskPair2, *maskPair3;
} DmProcess;

/* The path of file in a process directory: the key's process path when
 * the key gives one, else the directory that processlist maps id to (the
 * last directory found is remembered).  In a library buffer of
 * DM_MAXPATHLEN bytes that the next call overwrites; null after a
 * reported error 17 (id not listed), 18 (process data not found, or a
 * path too long for the buffer) or 20 (a malformed processlist line). */
char *_dmGetProcPath(int32_t processId, const char *file, DmProjectKey *key);
/* Reads a maskdata file into new process data; null after a reported
 * error 18 (not readable), 19 (no memory) or 20 (malformed; the file and
 * line are printed on standard error first). */
DmProcess *_dmGetProcess(const char *path);
/* The maskdata of a process (id, or the key's process path) read anew. */
DmProcess *dmGetProcessData(int32_t processId, DmProjectKey *key);
/* The process data of a project, read once and shared between open
 * projects of the same process id. */
DmProcess *dmProjectProcess(DmProjectKey *key);

/* ---------------------------------------------------------------------
 * Father cells, root test and cell removal
 *
 * The hierarchy is read from the cells' mc streams: layout records of
 * format 2, circuit 100, floorplan 200, each placing the cell it names.
 * ------------------------------------------------------------------- */

/* The next cell of the view that places cell, most recently found first;
 * after the last one null with dmErrorNumber 38 (nothing reported), and
 * then the first one again.  The fathers come from an index of the view
 * built on the first query and kept until a cell of the view is removed
 * or a query names another project.  Null after a reported error. */
char *_dmFatherCell(DmProjectKey *key, const char *cell, const char *view);
/* 1 when no other cell of the view's celllist places cell, 0 when one
 * does, -1 after a reported error. */
int _dmCellIsRoot(DmProjectKey *key, const char *cell, const char *view);
/* Removes a cell from a view: its celllist entry and its directory.  The
 * version is "actual", "working", "backup" or "derived"; reserved is not
 * used.  The project must be open with the value 2 in its mode, and no
 * other cell of the view may place the cell.  0, or -1 after a reported
 * error; celllist is replaced whole, never left half written. */
int dmRemoveCell(DmProjectKey *key, const char *cell, const char *version, const char *reserved,
                 const char *view);
/* dmRemoveCell; with force set, a cell that other cells place is removed
 * too. */
int _dmRmCell(DmProjectKey *key, const char *cell, const char *version, const char *reserved,
              const char *view, int force);

#ifdef __cplusplus
}
#endif

#endif /* DDM_H */
