// Streams: the files of a cell view, opened through a cell key, with the
// two named parts info2 and info3 of the info stream.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "ddm_internal.h"

namespace {

std::array<DmStreamKey *, DM_MAXSTREAMS> streamKeys;
size_t streamCount = 0;

// Records go to and from a stream a few bytes at a time; a buffer much
// larger than stdio's default saves most of the system calls.  Each key
// slot holds the buffer of its stream's file (null when the file has
// stdio's own).  Plain pointers: a file still open at exit is flushed
// after static objects are destroyed, so its buffer must not go with them.
constexpr size_t streamBufferSize = 64 * 1024;
std::array<char *, DM_MAXSTREAMS> streamBuffers;

// Byte offsets of the named parts inside info: after three packed cell
// records of 65 bytes, and after one more record of 81 bytes.
constexpr long info2Offset = 195;
constexpr long info3Offset = 276;

DmStreamKey *makeStreamKey()
{
    if (streamCount == DM_MAXSTREAMS) dmFatal("_dmMk_streamkey: too many open streams", nullptr, nullptr);
    auto *stream = new (std::nothrow) DmStreamKey{};
    if (stream == nullptr) dmFatal("_dmMk_streamkey: cannot alloc key", nullptr, nullptr);
    stream->index = static_cast<int32_t>(streamCount);
    streamKeys[streamCount++] = stream;
    return stream;
}

void releaseStreamKey(DmStreamKey *stream)
{
    DmStreamKey *last = streamKeys[--streamCount];
    streamKeys[stream->index] = last;
    // The file is closed (or was never opened): its buffer can go.
    char *buffer = streamBuffers[stream->index];
    streamBuffers[stream->index] = streamBuffers[streamCount];
    streamBuffers[streamCount] = nullptr;
    std::free(buffer);
    last->index = stream->index;
    streamKeys[streamCount] = nullptr;
    dmStrFree(stream->name);
    dmStrFree(stream->mode);
    delete stream;
}

bool isOpenStream(const DmStreamKey *stream)
{
    return stream != nullptr &&
           std::find(streamKeys.begin(), streamKeys.begin() + streamCount, stream) !=
               streamKeys.begin() + streamCount;
}

bool isInfoPart(const char *name)
{
    return std::strcmp(name, "info2") == 0 || std::strcmp(name, "info3") == 0;
}

// A stream is a file of its cell directory (or below it): an empty name,
// an absolute one or one with a ".." component would name something else.
bool isNameInCell(std::string_view name)
{
    if (name.empty() || name.front() == '/') return false;
    for (size_t start = 0; start <= name.size();) {
        const size_t end = std::min(name.find('/', start), name.size());
        if (name.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

bool writes(const std::string &mode)
{
    return mode[0] == 'a' || mode[0] == 'w' || (mode.size() > 1 && mode[1] == '+');
}

// The mode the file is opened with: "b" before a final "+", else at the end.
std::string untranslatedMode(const std::string &mode)
{
    if (mode.back() == '+') return mode.substr(0, mode.size() - 1) + "b+";
    return mode + "b";
}

bool streamPath(std::span<char> buffer, const DmCellKey *key, const char *file)
{
    return ddm::joinPath(buffer, {key->project->path, key->view, key->cell, file});
}

// Gives the newly opened file of a stream its buffer.  Without memory
// for one the file keeps stdio's own.
void bufferStream(const DmStreamKey *stream)
{
    char *buffer = static_cast<char *>(std::malloc(streamBufferSize));
    if (buffer == nullptr) return;
    streamBuffers[stream->index] = buffer;
    std::setvbuf(stream->file, buffer, _IOFBF, streamBufferSize);
}

// Abandoning a stream that was being written leaves it empty.
void emptyStream(const DmStreamKey *stream)
{
    char path[DM_MAXPATHLEN];
    if (!streamPath(path, stream->cellKey, stream->name)) return;
    if (FILE *file = std::fopen(path, "w")) std::fclose(file);
}

}  // namespace

extern "C" {

DmStreamKey *dmOpenStream(DmCellKey *key, const char *name, const char *mode)
{
    if (!ddm::isValidCellKey(key)) {
        ddm::reportAt(8, "dmOpenStream: stream", name != nullptr ? name : "NULL");
        return nullptr;
    }
    if (name == nullptr || mode == nullptr || mode[0] == '\0') {
        ddm::report(3, "dmOpenStream");
        return nullptr;
    }
    if (!isNameInCell(name)) {
        ddm::reportAt(22, "dmOpenStream", name);
        return nullptr;
    }
    const bool infoPart = isInfoPart(name);
    const char *fileName = infoPart ? "info" : name;
    std::string given = mode;
    if (writes(given)) {
        // The parts of info are updated in place, never truncated.
        if (infoPart) given = "r+";
        if ((key->mode & DM_READ_ONLY) != 0) {
            std::string detail = std::string(name) + ": " + given;
            ddm::reportAt(4, "dmOpenStream", detail.c_str());
            return nullptr;
        }
    }

    char path[DM_MAXPATHLEN];
    const bool fits = streamPath(path, key, fileName);
    const std::string actual = untranslatedMode(given);
    DmStreamKey *stream = makeStreamKey();
    stream->cellKey = key;
    stream->file = fits ? std::fopen(path, actual.c_str()) : nullptr;
    stream->name = dmStrDup(name);
    stream->mode = dmStrDup(actual.c_str());
    if (stream->file == nullptr) {
        releaseStreamKey(stream);
        ddm::reportAt(26, "dmOpenStream", name);
        return nullptr;
    }
    if (stream->name == nullptr || stream->mode == nullptr)
        dmFatal("_dmMk_streamkey: cannot alloc key", nullptr, nullptr);
    bufferStream(stream);

    if (std::strcmp(name, "info2") == 0) std::fseek(stream->file, info2Offset, SEEK_SET);
    if (std::strcmp(name, "info3") == 0) std::fseek(stream->file, info3Offset, SEEK_SET);
    return stream;
}

int dmCloseStream(DmStreamKey *stream, int mode)
{
    if (!isOpenStream(stream)) {
        ddm::report(8, "dmCloseStream");
        return -1;
    }
    if (mode < DM_KEEP || mode > DM_ABANDON) {
        ddm::report(3, "dmCloseStream");
        return -1;
    }
    // The file is gone after fclose even when it fails; forgetting it keeps
    // a second close from closing it again.
    FILE *file = stream->file;
    stream->file = nullptr;
    if (file != nullptr && std::fclose(file) != 0) {
        ddm::report(1, "dmCloseStream");
        return -1;
    }
    if (mode == DM_ABANDON && (stream->mode[0] == 'w' || stream->mode[0] == 'a')) emptyStream(stream);
    releaseStreamKey(stream);
    return 0;
}

void dmCloseCellStreams(DmCellKey *key, int mode)
{
    for (size_t slot = streamCount; slot-- > 0;) {
        DmStreamKey *stream = streamKeys[slot];
        if (stream->cellKey != key) continue;
        // A stream whose file failed to close has no file left; it is
        // dropped rather than left pointing at a cell key on its way out.
        if (dmCloseStream(stream, mode) != 0 && stream->file == nullptr) dmCloseStream(stream, mode);
    }
}

int dmStreamPrintf(DmStreamKey *stream, const char *format, ...)
{
    if (stream == nullptr || stream->file == nullptr) return -1;
    va_list args;
    va_start(args, format);
    int written = std::vfprintf(stream->file, format, args);
    va_end(args);
    return std::ferror(stream->file) ? -1 : written;
}

int dmStreamScanf(DmStreamKey *stream, const char *format, ...)
{
    if (stream == nullptr || stream->file == nullptr) return EOF;
    va_list args;
    va_start(args, format);
    int converted = std::vfscanf(stream->file, format, args);
    va_end(args);
    return converted;
}

}  // extern "C"
