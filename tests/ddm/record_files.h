// Fixtures of the packed-record and record-format tests: a temporary file
// to write records into and read them back from, hexadecimal views of its
// bytes, and the release settings under which a test runs.
#ifndef DDM_RECORD_FILES_H
#define DDM_RECORD_FILES_H

#include <cstdio>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ddm.h"
#include "ddm_internal.h"

namespace ddmtest {

class TempFile {
public:
    TempFile() : _file(std::tmpfile())
    {
        if (_file == nullptr) throw std::runtime_error("tmpfile failed");
    }
    explicit TempFile(const std::string &bytes) : TempFile()
    {
        std::fwrite(bytes.data(), 1, bytes.size(), _file);
        std::rewind(_file);
    }
    ~TempFile() { std::fclose(_file); }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;

    FILE *get() const { return _file; }
    operator FILE *() const { return _file; }

    void rewind() const { std::rewind(_file); }

    // Everything in the file; the file position is left at the start.
    std::string bytes() const
    {
        std::fflush(_file);
        std::rewind(_file);
        std::string out;
        int c;
        while ((c = std::getc(_file)) != EOF) out.push_back(static_cast<char>(c));
        std::rewind(_file);
        return out;
    }

private:
    FILE *_file;
};

// A temporary file holding bytes, read through a stdio buffer of the
// given size (0: unbuffered).  The buffer outlives the file.
class BytesFile {
public:
    explicit BytesFile(const std::string &bytes, size_t bufferSize = BUFSIZ) : _buffer(bufferSize + 1)
    {
        const int mode = bufferSize == 0 ? _IONBF : _IOFBF;
        if (std::setvbuf(_file, bufferSize == 0 ? nullptr : _buffer.data(), mode, bufferSize) != 0)
            throw std::runtime_error("setvbuf failed");
        std::fwrite(bytes.data(), 1, bytes.size(), _file);
        _file.rewind();
    }

    operator FILE *() const { return _file; }

    // Everything in the file; the file position is left at the start.
    std::string bytes() const { return _file.bytes(); }

private:
    std::vector<char> _buffer;
    TempFile _file;
};

// "5E 7F" for the bytes 0x5E 0x7F.
inline std::string hex(const std::string &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) out.push_back(' ');
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// The bytes of a text such as "5E 7F" (blanks ignored).
inline std::string unhex(const std::string &text)
{
    std::string out;
    std::string pair;
    for (char c : text) {
        if (c == ' ') continue;
        pair.push_back(c);
        if (pair.size() == 2) {
            out.push_back(static_cast<char>(std::stoi(pair, nullptr, 16)));
            pair.clear();
        }
    }
    return out;
}

// The bytes of runs of codes, each given as {code, count}, two codes to a
// byte (the first in the high half).
inline std::string fromCodes(std::initializer_list<std::pair<int, int>> runs)
{
    std::vector<int> codes;
    for (auto [code, count] : runs) codes.insert(codes.end(), static_cast<size_t>(count), code);
    if (codes.size() % 2 != 0) throw std::logic_error("an odd number of codes");
    std::string bytes;
    for (size_t k = 0; k < codes.size(); k += 2) bytes.push_back(static_cast<char>(codes[k] << 4 | codes[k + 1]));
    return bytes;
}

// Puts a release's settings in force for the life of the object, then
// the settings that hold before any project is opened.
class ReleaseScope {
public:
    explicit ReleaseScope(int release)
    {
        DmProjectKey key{};
        key.release = release;
        dmApplyRelease(&key);
    }
    ~ReleaseScope()
    {
        ddm::maxNameLength = 255;
        ddm::newRealPacking = false;
    }
    ReleaseScope(const ReleaseScope &) = delete;
    ReleaseScope &operator=(const ReleaseScope &) = delete;
};

// The keys of a stream over an open file, made by hand: a project of the
// given release, a cell of it and the stream.
struct StreamOver {
    DmProjectKey project{};
    DmCellKey cell{};
    DmStreamKey stream{};

    StreamOver(FILE *file, int release)
    {
        project.release = release;
        cell.project = &project;
        stream.cellKey = &cell;
        stream.file = file;
    }
    StreamOver(const StreamOver &) = delete;
    StreamOver &operator=(const StreamOver &) = delete;

    DmStreamKey *operator->() { return &stream; }
    DmStreamKey *key() { return &stream; }
};

}  // namespace ddmtest

#endif
