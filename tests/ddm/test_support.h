// Shared fixtures of the DDM tests: the application's error routine, which
// records every report instead of ending the program, and scratch
// directories.
#ifndef DDM_TEST_SUPPORT_H
#define DDM_TEST_SUPPORT_H

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ddm.h"

namespace ddmtest {

// Texts passed to dmOnError since the last clearReports().
std::vector<std::string> &reports();
void clearReports();

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes away.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    const std::string &path() const { return _path; }
    // Writes a file (creating parent directories) with the given bytes.
    std::string write(const std::string &relative, const std::string &bytes) const;
    std::string mkdir(const std::string &relative) const;

private:
    std::string _path;
};

std::string readFile(const std::string &path);

// Runs statement with standard error sent to a file and returns what it
// wrote there; used for routines that print their reports.
std::string captureStderr(const std::function<void()> &statement);

// Rewrites path over and over, between content and its first keep bytes
// (by default nothing), while read() reads it again and again: sooner or
// later a list is counted with one and read with the other, as when a file
// changes between the two readings of a list.  The file starts with the
// first keep bytes.  Meant for the body of a death test: ends the process,
// with status 0 when read() never ended it.
[[noreturn]] void readWhileChanging(const std::string &path, const std::string &content,
                                    const std::function<void()> &read, size_t keep = 0);

}  // namespace ddmtest

#endif
