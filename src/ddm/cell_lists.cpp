// Cell lists and imported-cell lists of a view, read from the view's
// celllist and impcelllist files and cached in the project key.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ddm_internal.h"

namespace {

using FilePtr = std::unique_ptr<FILE, int (*)(FILE *)>;

// Words longer than any cell name are cut to this buffer.
constexpr size_t wordBufferSize = DM_MAXPATHLEN;
constexpr size_t importLineSize = 3072;

void freeCellList(char **list)
{
    if (list == nullptr) return;
    for (char **name = list; *name != nullptr; ++name) dmStrFree(*name);
    std::free(list);
}

void freeImportedCell(DmImportedCell *cell)
{
    if (cell == nullptr) return;
    dmStrFree(cell->alias);
    dmStrFree(cell->cellName);
    dmStrFree(cell->path);
    std::free(cell);
}

void freeImportedList(DmImportedCell **list)
{
    if (list == nullptr) return;
    for (DmImportedCell **cell = list; *cell != nullptr; ++cell) freeImportedCell(*cell);
    std::free(list);
}

FilePtr openViewFile(const DmProjectKey *key, const char *view, const char *name)
{
    char path[DM_MAXPATHLEN];
    if (!ddm::joinPath(path, {key->path, view, name})) return FilePtr(nullptr, std::fclose);
    return FilePtr(ddm::openRegularFile(path, "r"), std::fclose);
}

// Reports a list file that could not be opened: as missing (error
// missing), or as the failed system call when a limit was hit.
void reportUnopenedList(int32_t missing, const char *context)
{
    ddm::report(ddm::hitLimit(errno) ? 1 : missing, context);
}

// Checks the view and the key the way both list readers do; returns the
// view's index or -1 after a report.
int checkListArguments(const DmProjectKey *key, const char *view)
{
    int index = dmViewIndex(view);
    if (index < 0) return -1;
    if (!ddm::isValidProjectKey(key)) {
        ddm::report(8, "project key");
        return -1;
    }
    return index;
}

size_t countWords(FILE *file)
{
    char word[wordBufferSize];
    size_t count = 0;
    while (ddm::readWord(file, word)) ++count;
    return count;
}

// Lines, counting a last line that lacks its newline.
size_t countLines(FILE *file)
{
    size_t count = 0;
    int previous = '\n';
    for (int c; (c = std::getc(file)) != EOF; previous = c)
        if (c == '\n') ++count;
    return previous == '\n' ? count : count + 1;
}

// Reads count words into a new list.  Returns null after reporting error
// 19; ends the process when the file no longer holds count words.
char **readCellList(FILE *file, size_t count, const char *context, const char *readError)
{
    auto **list = static_cast<char **>(std::calloc(count + 1, sizeof(char *)));
    if (list == nullptr) {
        ddm::report(19, context);
        return nullptr;
    }
    char word[wordBufferSize];
    size_t read = 0;
    while (ddm::readWord(file, word)) {
        if (read == count) {
            ++read;
            break;
        }
        list[read] = dmStrDup(word);
        if (list[read] == nullptr) {
            freeCellList(list);
            ddm::report(19, context);
            return nullptr;
        }
        ++read;
    }
    if (read != count) {
        freeCellList(list);
        dmFatal(readError, nullptr, nullptr);
    }
    return list;
}

enum class LineResult { ok, end, badFormat, noMemory };

// Reads one impcelllist line: "alias name rest\n", the rest with
// environment variables expanded.
LineResult readImportedCell(FILE *file, DmImportedCell *&cell)
{
    char line[importLineSize];
    if (std::fgets(line, sizeof line, file) == nullptr) return LineResult::end;
    // No newline in the buffer: a line too long for it, a last line
    // without one, or a NUL byte inside.
    char *newline = std::strchr(line, '\n');
    char *first = std::strchr(line, ' ');
    char *second = first != nullptr ? std::strchr(first + 1, ' ') : nullptr;
    if (newline == nullptr || second == nullptr) return LineResult::badFormat;
    *first = *second = *newline = '\0';

    cell = static_cast<DmImportedCell *>(std::calloc(1, sizeof(DmImportedCell)));
    if (cell == nullptr) return LineResult::noMemory;
    cell->alias = dmStrDup(line);
    cell->cellName = dmStrDup(first + 1);
    cell->path = dmStrDup(dmExpandVariables(second + 1));
    if (cell->alias == nullptr || cell->cellName == nullptr || cell->path == nullptr) {
        freeImportedCell(cell);
        cell = nullptr;
        return LineResult::noMemory;
    }
    return LineResult::ok;
}

// Reads count imported-cell lines into a new list, or null after a report.
DmImportedCell **readImportedList(FILE *file, size_t count)
{
    constexpr const char *context = "_dmImportedCelllist";
    auto **list = static_cast<DmImportedCell **>(std::calloc(count + 1, sizeof(DmImportedCell *)));
    if (list == nullptr) {
        ddm::report(19, context);
        return nullptr;
    }
    size_t read = 0;
    for (;;) {
        DmImportedCell *cell = nullptr;
        LineResult result = readImportedCell(file, cell);
        if (result == LineResult::end) break;
        if (result != LineResult::ok) {
            freeImportedList(list);
            ddm::report(result == LineResult::badFormat ? 16 : 19, context);
            return nullptr;
        }
        if (read == count) {
            freeImportedCell(cell);
            ++read;
            break;
        }
        list[read++] = cell;
    }
    if (read != count) {
        freeImportedList(list);
        dmFatal("_dmImportedCelllist: read error", nullptr, nullptr);
    }
    return list;
}

// Callers may still walk a list they were given after closing its
// project, so the lists outlive the key: they are kept here, not freed.
// The stores are never destroyed, so the lists stay reachable until the
// process has ended.
std::vector<char **> &retiredCellLists()
{
    static auto *lists = new std::vector<char **>;
    return *lists;
}

std::vector<DmImportedCell **> &retiredImportedLists()
{
    static auto *lists = new std::vector<DmImportedCell **>;
    return *lists;
}

}  // namespace

namespace ddm {

void retireCachedLists(DmProjectKey *key)
{
    for (int view = 0; view < 3; ++view) {
        retireCachedCellList(key, view);
        if (key->importedCellLists[view] != nullptr)
            retiredImportedLists().push_back(key->importedCellLists[view]);
        key->importedCellLists[view] = nullptr;
    }
}

void retireCachedCellList(DmProjectKey *key, int view)
{
    if (key->cellLists[view] != nullptr) retiredCellLists().push_back(key->cellLists[view]);
    key->cellLists[view] = nullptr;
}

char **readCellListFile(const DmProjectKey *key, const char *view, const char *context)
{
    char path[DM_MAXPATHLEN];
    FilePtr file(nullptr, std::fclose);
    path[0] = '\0';
    if (ddm::joinPath(path, {key->path, view, "celllist"})) file.reset(ddm::openRegularFile(path, "r"));
    if (!file) {
        ddm::reportAt(ddm::hitLimit(errno) ? 1 : 28, context, path[0] != '\0' ? path : view);
        return nullptr;
    }
    size_t count = countWords(file.get());
    std::rewind(file.get());
    const std::string readError = std::string(context) + ": read error";
    return readCellList(file.get(), count, context, readError.c_str());
}

void releaseCellList(char **list) { freeCellList(list); }

}  // namespace ddm

extern "C" {

char **_dmCelllist(DmProjectKey *key, const char *view)
{
    int index = checkListArguments(key, view);
    if (index < 0) return nullptr;
    freeCellList(key->cellLists[index]);
    key->cellLists[index] = nullptr;

    FilePtr file = openViewFile(key, view, "celllist");
    if (!file) {
        reportUnopenedList(28, "_dmCelllist");
        return nullptr;
    }
    size_t count = countWords(file.get());
    std::rewind(file.get());
    key->cellLists[index] = readCellList(file.get(), count, "_dmCelllist", "_dmCelllist: read error");
    return key->cellLists[index];
}

DmImportedCell **_dmImportedCelllist(DmProjectKey *key, const char *view)
{
    int index = checkListArguments(key, view);
    if (index < 0) return nullptr;
    freeImportedList(key->importedCellLists[index]);
    key->importedCellLists[index] = nullptr;

    FilePtr file = openViewFile(key, view, "impcelllist");
    if (!file) {
        reportUnopenedList(31, "_dmImportedCelllist");
        return nullptr;
    }
    size_t count = countLines(file.get());
    std::rewind(file.get());
    key->importedCellLists[index] = readImportedList(file.get(), count);
    return key->importedCellLists[index];
}

char **_dmCellEquivalence(void)
{
    auto **list = static_cast<char **>(std::calloc(1, sizeof(char *)));
    if (list == nullptr) ddm::report(19, "_dmCellEquivalence");
    return list;
}

}  // extern "C"
