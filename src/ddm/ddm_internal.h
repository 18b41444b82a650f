// Library-private declarations shared by the modules of the DDM.
#ifndef DDM_INTERNAL_H
#define DDM_INTERNAL_H

#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <span>
#include <string_view>

#include "ddm.h"

namespace ddm {

// Release settings, applied on behalf of the project an operation works
// for (dmApplyRelease).  Before any project is opened names may be 255
// characters long, follow the rules of the early releases, and reals are
// packed as thousandths.
extern int maxNameLength;
extern bool newRealPacking;
extern int32_t release;

// dmApplyRelease, inline for the record routines, which apply the
// settings of their stream's project before every record.
inline void applyRelease(const DmProjectKey *key)
{
    if (key == nullptr) return;
    release = key->release;
    if (key->release <= 100) {
        maxNameLength = 14;
        newRealPacking = false;
    } else if (key->release == 301) {
        maxNameLength = 32;
        newRealPacking = true;
    } else {
        maxNameLength = 255;
        newRealPacking = true;
    }
}

// Reports an error the library's way: sets dmErrorNumber, then calls the
// application's dmOnError with text.
void report(int32_t error, const char *text);
// The same with the text composed as "context: detail".
void reportAt(int32_t error, const char *context, const char *detail);

// Whether dmStart has run (and dmStop not since), and the program name
// it was given ("unknown" when none).
bool isStarted();
const char *startedProgramName();

// Used by dmStop: abandon every open cell key, most recent first, then
// close every open project key, most recent first.
void abandonAllCellKeys();
void closeAllProjects();

// Key validity without reporting or touching dmErrorNumber.
bool isValidProjectKey(const DmProjectKey *key);
bool isValidCellKey(const DmCellKey *key);

// Detaches the lists a project key caches when the key is released; the
// lists stay valid for callers that hold them (cell_lists.cpp).
void retireCachedLists(DmProjectKey *key);

// Joins parts with slashes into buffer.  Returns false, with errno set to
// ENAMETOOLONG and an empty buffer, when the result would not fit: a cut
// path would name a different file.
bool joinPath(std::span<char> buffer, std::initializer_list<std::string_view> parts);

// The directory of a cell view: project path, view, cell.
bool cellPath(std::span<char> buffer, const DmCellKey *key);

// Reads the next whitespace-separated word of file into buffer, cutting a
// longer word to fit (the rest of it is skipped).  Returns false at the end
// of the file.
bool readWord(FILE *file, std::span<char> buffer);

// Whether path names an existing directory.
bool isDirectory(const char *path);

// Opens a file as fopen does with mode ("r", "r+", "w", "w+", "a", "a+",
// each with or without "b"), but only a regular file: the open does not
// wait for a FIFO or a device, and anything but a regular file gives
// null with errno EINVAL.
FILE *openRegularFile(const char *path, const char *mode);

// Whether a failed open ran into a limit of the process, the system or
// the library's path buffers (descriptors, memory, path length) rather
// than anything about the file: such a failure must not pass for a
// missing file.
bool hitLimit(int error);

// Where the project path begins in a resolved project path: after the
// host prefix when the path without it names the same directory, else at
// the start.
size_t projectPathStart(const char *resolved, std::string_view prefix);

// Where the host prefix ends in a resolved project path: the prefix's
// length when path begins with it and continues with a slash, else 0.
size_t hostPrefixLength(std::string_view path, std::string_view prefix);

// The open project keys, in the order of the key table.
std::span<DmProjectKey *const> openProjectKeys();

// The index of a view name (0 layout, 1 circuit, 2 floorplan), or -1 for
// any other name; nothing is reported.
int viewIndex(const char *view);

// Reads the view's celllist afresh into a new list that is not cached;
// errors are reported with context (28 missing, 19 no memory) and a list
// that changes while it is read ends the process ("<context>: read
// error").  Released with releaseCellList.
char **readCellListFile(const DmProjectKey *key, const char *view, const char *context);
void releaseCellList(char **list);

// Takes the cell list of the view out of the key's cache without freeing
// it: callers may still be walking it, and the next reading sees the file.
void retireCachedCellList(DmProjectKey *key, int view);

// Forget what was learnt of an installation or a project: the process
// directory found last (process.cpp), and the father-cell index of one
// view or of all three (father_cells.cpp).
void forgetProcessDirectory();
void dropFatherIndex(int view);
void dropFatherIndexes();

}  // namespace ddm

#endif
