// Process data: the lookup of a process directory through the
// installation's processlist, the reader of a process's maskdata, and the
// process data of open projects.
//
// Both files may hold anything.  Lines are read into a string of at most
// maxLineLength characters (a longer line is an error at that line), words
// are views into it, and numbers are converted with a range check, so no
// content can write past a field or make the reader allocate more than the
// counted masks need.  Every mask slot is filled exactly once: a mask
// number, given or positional, that is taken already is an error.
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "ddm_internal.h"
#include "process_internal.h"

namespace ddm::process {

namespace {

using FilePtr = std::unique_ptr<FILE, int (*)(FILE *)>;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The next word of rest, which is advanced past it; empty when none is left.
std::string_view nextWord(std::string_view &rest)
{
    size_t start = 0;
    while (start < rest.size() && isBlank(rest[start])) ++start;
    size_t end = start;
    while (end < rest.size() && !isBlank(rest[end])) ++end;
    std::string_view word = rest.substr(start, end - start);
    rest.remove_prefix(end);
    return word;
}

// A line with no word, or whose first word begins with "#".
bool isComment(std::string_view line)
{
    std::string_view word = nextWord(line);
    return word.empty() || word[0] == '#';
}

bool isDigits(std::string_view word)
{
    if (word.empty()) return false;
    for (char c : word)
        if (c < '0' || c > '9') return false;
    return true;
}

// A whole word as a 32-bit integer: an optional sign and digits.
bool toInteger(std::string_view word, int32_t &value)
{
    if (word.size() > 1 && word[0] == '+') word.remove_prefix(1);
    const char *end = word.data() + word.size();
    auto [stop, error] = std::from_chars(word.data(), end, value);
    return !word.empty() && error == std::errc{} && stop == end;
}

// Reads lines of a file, counting them from 1.
class LineReader {
public:
    enum Status { ok, end, tooLong };

    explicit LineReader(FILE *file) : _file(file) {}

    // The next line without its newline.  A NUL byte ends the line's text,
    // as it ends every text of the library.
    Status next(std::string &line)
    {
        line.clear();
        int c = std::getc(_file);
        if (c == EOF) return end;
        ++_number;
        bool ended = false;
        for (size_t length = 0; c != EOF && c != '\n'; c = std::getc(_file), ++length) {
            if (length == maxLineLength) return tooLong;
            if (c == '\0') ended = true;
            if (!ended) line.push_back(static_cast<char>(c));
        }
        return ok;
    }

    // The next line that is not a comment.
    Status nextContent(std::string &line)
    {
        for (;;) {
            Status status = next(line);
            if (status != ok || !isComment(line)) return status;
        }
    }

    int number() const { return _number; }
    void restartAt(int number) { _number = number; }

private:
    FILE *_file;
    int _number = 0;  // of the last line read
};

// The text between the next pair of double quotes in rest, which is
// advanced past it.  False for an opening quote without a closing one;
// found tells whether there was a quote at all.
bool quotedText(std::string_view &rest, std::string &text, bool &found)
{
    size_t open = rest.find('"');
    found = open != std::string_view::npos;
    if (!found) return true;
    size_t close = rest.find('"', open + 1);
    if (close == std::string_view::npos) return false;
    text.assign(rest.substr(open + 1, close - open - 1));
    rest.remove_prefix(close + 1);
    return true;
}

// The directory that holds the file path names: its second-to-last
// component, empty when the path has no slash.
std::string_view directoryName(std::string_view path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    std::string_view parent = path.substr(0, slash);
    size_t previous = parent.rfind('/');
    return previous == std::string_view::npos ? parent : parent.substr(previous + 1);
}

void allocateMasks(ProcessStore &store, size_t count)
{
    store.names.assign(count, {});
    store.comments.assign(count, {});
    store.numbers.assign(count, -1);
    store.value1.assign(count, 0);
    store.value2.assign(count, 0);
    store.value3.assign(count, 0);
    store.pair1.assign(count, {});
    store.pair2.assign(count, {});
    store.pair3.assign(count, {});
}

// Points the public record at the store's storage.
void publish(ProcessStore &store)
{
    DmProcess &d = store.data;
    d.maskCount = static_cast<int32_t>(store.names.size());
    d.processName = store.processName.data();
    d.description1 = store.description1.data();
    d.description2 = store.description2.data();
    d.maskNames = reinterpret_cast<char(*)[DM_MASKNAME_SIZE]>(store.names.data());
    store.commentTexts.clear();
    for (std::string &comment : store.comments) store.commentTexts.push_back(comment.data());
    d.maskComments = store.commentTexts.data();
    d.maskNumbers = store.numbers.data();
    d.maskValue1 = store.value1.data();
    d.maskValue2 = store.value2.data();
    d.maskValue3 = store.value3.data();
    d.maskPair1 = store.pair1.data();
    d.maskPair2 = store.pair2.data();
    d.maskPair3 = store.pair3.data();
}

// One mask line into the slot its number (given, or else position) names.
// False when the line breaks the format.
bool readMaskLine(std::string_view line, size_t position, ProcessStore &store)
{
    const size_t count = store.names.size();
    size_t slot = position;
    std::string_view rest = line;
    std::string_view word = nextWord(rest);
    if (isDigits(word)) {
        int32_t given = 0;
        if (!toInteger(word, given) || static_cast<size_t>(given) >= count) return false;
        slot = static_cast<size_t>(given);
        word = nextWord(rest);
    }
    if (slot >= count || store.numbers[slot] != -1) return false;

    if (word.empty() || word.size() >= DM_MASKNAME_SIZE) return false;
    int32_t values[9];
    for (int32_t &value : values)
        if (!toInteger(nextWord(rest), value)) return false;
    std::string comment;
    bool found = false;
    if (!quotedText(rest, comment, found)) return false;

    word.copy(store.names[slot].data(), word.size());
    store.comments[slot] = std::move(comment);
    store.numbers[slot] = static_cast<int32_t>(slot);
    store.value1[slot] = values[0];
    store.value2[slot] = values[1];
    store.value3[slot] = values[2];
    store.pair1[slot] = {values[3], values[4]};
    store.pair2[slot] = {values[5], values[6]};
    store.pair3[slot] = {values[7], values[8]};
    return true;
}

MaskdataResult stopped(MaskdataResult::Status status, const LineReader &lines)
{
    MaskdataResult result;
    result.status = status;
    result.line = lines.number();
    return result;
}

MaskdataResult readMaskdata(FILE *file, std::string_view path)
{
    auto store = std::make_unique<ProcessStore>();
    LineReader lines(file);
    std::string line;

    // The header: the first line that is not a comment.
    if (lines.nextContent(line) != LineReader::ok) return stopped(MaskdataResult::badContent, lines);
    std::string_view header = line;
    bool found = false;
    if (!quotedText(header, store->description1, found) || !found ||
        !quotedText(header, store->description2, found))
        return stopped(MaskdataResult::badContent, lines);
    store->processName = directoryName(path);
    const int headerLine = lines.number();
    const long masksStart = std::ftell(file);

    size_t count = 0;
    for (LineReader::Status status; (status = lines.nextContent(line)) != LineReader::end; ++count)
        if (status == LineReader::tooLong) return stopped(MaskdataResult::badContent, lines);
    if (count == 0 || count > DM_MAXMASKS) {
        MaskdataResult result = stopped(MaskdataResult::badMaskCount, lines);
        result.maskCount = count;
        return result;
    }

    if (masksStart < 0 || std::fseek(file, masksStart, SEEK_SET) != 0) {
        lines.restartAt(headerLine);
        return stopped(MaskdataResult::badContent, lines);
    }
    lines.restartAt(headerLine);
    allocateMasks(*store, count);
    for (size_t position = 0; position < count; ++position) {
        // The file may have changed since the count: it ends too early.
        if (lines.nextContent(line) != LineReader::ok || !readMaskLine(line, position, *store))
            return stopped(MaskdataResult::badContent, lines);
    }
    publish(*store);
    MaskdataResult result;
    result.store = std::move(store);
    return result;
}

}  // namespace

ListLookup findInProcessList(FILE *file, int32_t id)
{
    const std::string idText = std::to_string(id);
    LineReader lines(file);
    std::string line;
    ListLookup lookup;
    for (LineReader::Status status; (status = lines.next(line)) != LineReader::end;) {
        if (status == LineReader::tooLong) {
            lookup.result = ListLookup::badLine;
            lookup.line = lines.number();
            return lookup;
        }
        std::string_view rest = line;
        std::string_view first = nextWord(rest);
        std::string_view second = nextWord(rest);
        if (second.empty() || first[0] == '#' || first != idText) continue;
        second = second.substr(0, second.find('#'));
        if (second.size() > maxDirectoryName) {
            lookup.result = ListLookup::badLine;
            lookup.line = lines.number();
            return lookup;
        }
        lookup.result = ListLookup::found;
        lookup.directory = second;
        return lookup;
    }
    return lookup;
}

MaskdataResult parseMaskdata(FILE *file, std::string_view path)
{
    try {
        return readMaskdata(file, path);
    } catch (const std::bad_alloc &) {
        MaskdataResult result;
        result.status = MaskdataResult::noMemory;
        return result;
    }
}

}  // namespace ddm::process

namespace {

using namespace ddm::process;

// The process directory that processlist gave last, for the id it gave it
// for.  Looking up a project with a process path of its own forgets it.
struct DirectoryCache {
    bool valid = false;
    int32_t id = -1;
    std::string directory;
};
DirectoryCache cache;

// Process data lives as long as the process, shared by the projects that
// use it; the store is never destroyed, so the data stays reachable.
std::vector<std::unique_ptr<ProcessStore>> &processStores()
{
    static auto *stores = new std::vector<std::unique_ptr<ProcessStore>>;
    return *stores;
}

void printFileError(const char *path, int line)
{
    std::fprintf(stderr, "error in file '%s' at line %d\n", path, line);
}

// The process directory of id from processlist, or false after a report.
bool listedDirectory(int32_t id, std::string &directory)
{
    const std::string listPath = std::string(dmInstallRoot) + "/share/lib/process/processlist";
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(listPath.c_str(), "r"), std::fclose);
    if (!file) {
        ddm::report(18, listPath.c_str());
        return false;
    }
    ListLookup lookup = findInProcessList(file.get(), id);
    switch (lookup.result) {
    case ListLookup::notListed: ddm::report(17, "_dmGetProcPath"); return false;
    case ListLookup::badLine:
        printFileError(listPath.c_str(), lookup.line);
        ddm::report(20, "_dmGetProcPath");
        return false;
    case ListLookup::found: break;
    }
    directory = std::string(dmInstallRoot) + "/share/lib/process/" + lookup.directory;
    cache = {true, id, directory};
    return true;
}

bool isOpenableDirectory(const std::string &path)
{
    DIR *dir = opendir(path.c_str());
    if (dir == nullptr) return false;
    closedir(dir);
    return true;
}

// Another open project of the same process id that holds process data.
DmProcess *sharedProcess(const DmProjectKey *key)
{
    if (key->processId < 0) return nullptr;
    for (const DmProjectKey *other : ddm::openProjectKeys())
        if (other != key && other->processId == key->processId && other->processData != nullptr)
            return other->processData;
    return nullptr;
}

}  // namespace

namespace ddm {

void forgetProcessDirectory() { cache = {}; }

}  // namespace ddm

extern "C" {

char *_dmGetProcPath(int32_t processId, const char *file, DmProjectKey *key)
{
    static char result[DM_MAXPATHLEN];
    if (key != nullptr && !ddm::isValidProjectKey(key)) {
        ddm::report(8, "project key");
        return nullptr;
    }
    if (file == nullptr) {
        ddm::report(3, "_dmGetProcPath");
        return nullptr;
    }
    std::string directory;
    if (key != nullptr && key->processPath[0] != '\0') {
        directory = key->processPath;
        cache.valid = false;
    } else if (cache.valid && cache.id == processId) {
        directory = cache.directory;
    } else {
        cache.valid = false;
        if (!listedDirectory(processId, directory)) return nullptr;
    }
    // A path cut to the buffer would name another file.
    const std::string path = directory + "/" + file;
    if (path.size() >= sizeof result) {
        ddm::report(18, path.c_str());
        return nullptr;
    }
    if (!isOpenableDirectory(directory)) {
        ddm::report(18, directory.c_str());
        return nullptr;
    }
    path.copy(result, path.size());
    result[path.size()] = '\0';
    return result;
}

DmProcess *_dmGetProcess(const char *path)
{
    std::unique_ptr<FILE, int (*)(FILE *)> file(path != nullptr ? std::fopen(path, "r") : nullptr, std::fclose);
    if (!file) {
        ddm::report(18, "_dmGetProcess");
        return nullptr;
    }
    MaskdataResult result = parseMaskdata(file.get(), path);
    file.reset();
    switch (result.status) {
    case MaskdataResult::ok: break;
    case MaskdataResult::noMemory: ddm::report(19, "_dmGetProcess"); return nullptr;
    case MaskdataResult::badMaskCount:
        std::fprintf(stderr, "illegal number of masks, nomasks = %d\n",
                     static_cast<int>(std::min<size_t>(result.maskCount, INT32_MAX)));
        [[fallthrough]];
    case MaskdataResult::badContent:
        printFileError(path, result.line);
        ddm::report(20, "_dmGetProcess");
        return nullptr;
    }
    try {
        processStores().push_back(std::move(result.store));
    } catch (const std::bad_alloc &) {
        ddm::report(19, "_dmGetProcess");
        return nullptr;
    }
    return &processStores().back()->data;
}

DmProcess *dmGetProcessData(int32_t processId, DmProjectKey *key)
{
    const char *found = _dmGetProcPath(processId, "maskdata", key);
    if (found == nullptr) return nullptr;
    const std::string path = found;
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        ddm::report(18, path.c_str());
        return nullptr;
    }
    return _dmGetProcess(path.c_str());
}

DmProcess *dmProjectProcess(DmProjectKey *key)
{
    if (!ddm::isValidProjectKey(key)) {
        ddm::report(8, "project key");
        return nullptr;
    }
    if (key->processData != nullptr) return key->processData;
    if (DmProcess *shared = sharedProcess(key)) {
        key->processData = shared;
        return shared;
    }
    key->processData = dmGetProcessData(key->processId, key);
    return key->processData;
}

}  // extern "C"
