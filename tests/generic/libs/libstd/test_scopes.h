// Scoped process state for the libstd tests: a scratch directory, and the
// working directory and environment variables put back as they were.
#ifndef LIBSTD_TEST_SCOPES_H
#define LIBSTD_TEST_SCOPES_H

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "test_support.h"

namespace stdtest {

// A fresh directory, with everything in it removed at the end.  Its path
// is canonical so that it compares equal to what getcwd reports.
class ScratchDir {
public:
    ScratchDir()
    {
        std::string pattern = libstdtest::scratch_pattern();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        _path = std::filesystem::canonical(pattern).string();
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(_path, ignored);
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    const std::string &path() const { return _path; }
    std::string operator/(const std::string &relative) const { return _path + "/" + relative; }

    std::string write(const std::string &relative, const std::string &bytes) const
    {
        const std::string file = *this / relative;
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }

private:
    std::string _path;
};

// Puts the working directory back at the end of a test that changes it.
class WorkingDirectoryRestorer {
public:
    WorkingDirectoryRestorer() : _saved(std::filesystem::current_path()) {}
    ~WorkingDirectoryRestorer() { std::filesystem::current_path(_saved); }
    WorkingDirectoryRestorer(const WorkingDirectoryRestorer &) = delete;
    WorkingDirectoryRestorer &operator=(const WorkingDirectoryRestorer &) = delete;

private:
    std::filesystem::path _saved;
};

// Saves one environment variable and restores (or removes) it at the end;
// set() and unset() change it meanwhile.
class EnvironmentRestorer {
public:
    explicit EnvironmentRestorer(std::string name) : _name(std::move(name))
    {
        if (const char *value = std::getenv(_name.c_str())) _saved = value;
    }
    ~EnvironmentRestorer()
    {
        if (_saved)
            ::setenv(_name.c_str(), _saved->c_str(), 1);
        else
            ::unsetenv(_name.c_str());
    }
    EnvironmentRestorer(const EnvironmentRestorer &) = delete;
    EnvironmentRestorer &operator=(const EnvironmentRestorer &) = delete;

    void set(const std::string &value) const { ::setenv(_name.c_str(), value.c_str(), 1); }
    void unset() const { ::unsetenv(_name.c_str()); }

private:
    std::string _name;
    std::optional<std::string> _saved;
};

}  // namespace stdtest

#endif
