/*
 * Test fixtures for the DDM tests. dmOnError appends each report text to a process-wide list.
 * Scratch directories are made with mkdtemp and removed recursively when they go away. Standard
 * error can be captured through a temporary file, and one routine races repeated reads of a file
 * against a thread that keeps rewriting it. The report list is a function-local static, so it
 * exists before the first report and is shared by every test in the process until clearReports
 * empties it.
 */
#include "test_support.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace ddmtest {

std::vector<std::string> &reports()
{
    static std::vector<std::string> texts;
    return texts;
}

void clearReports() { reports().clear(); }

ScratchDir::ScratchDir()
{
    std::string pattern = (fs::temp_directory_path() / "ddmtest.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    // The canonical form resolves symlinks in the system temporary path, so the paths that write
    // and mkdir return contain no symlinked components.
    _path = fs::canonical(pattern).string();
}

ScratchDir::~ScratchDir()
{
    std::error_code ignored;
    // Undo permission changes a test made so that removal cannot fail.
    for (auto it = fs::recursive_directory_iterator(_path, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // Symlinks are skipped because fs::permissions follows them and would change their
        // targets, which may lie outside the scratch directory.
        if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(_path, ignored);
}

std::string ScratchDir::write(const std::string &relative, const std::string &bytes) const
{
    fs::path p = fs::path(_path) / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
}

std::string ScratchDir::mkdir(const std::string &relative) const
{
    fs::path p = fs::path(_path) / relative;
    fs::create_directories(p);
    return p.string();
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string captureStderr(const std::function<void()> &statement)
{
    // Flushing first keeps output buffered before the call from landing in the capture file once
    // descriptor 2 points there.
    std::fflush(stderr);
    char name[] = "/tmp/ddmtest-stderr.XXXXXX";
    int fd = mkstemp(name);
    int saved = dup(2);
    dup2(fd, 2);
    statement();
    // A second flush pushes whatever the statement left in stderr's buffer into the file before
    // descriptor 2 is restored from the saved copy.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(fd);
    std::string text = readFile(name);
    unlink(name);
    return text;
}

void readWhileChanging(const std::string &path, const std::string &content, const std::function<void()> &read,
                       size_t keep)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The file must start with exactly the first keep bytes, and the process aborts if it cannot
    // be made so, since any race result would mean nothing on a wrong starting file.
    if (fd < 0 || pwrite(fd, content.data(), keep, 0) != static_cast<ssize_t>(keep)) std::abort();
    std::thread([fd, content, keep] {
        for (;;) {
            (void)!pwrite(fd, content.data(), content.size(), 0);
            (void)!ftruncate(fd, static_cast<off_t>(keep));
        }
    }).detach();
    // _exit ends the process while the detached writer thread is still looping, skipping
    // destructors and at-exit handlers; status 0 tells the death test that no read ended the
    // process first.
    for (int k = 0; k < 1000000; ++k) read();
    _exit(0);
}

}  // namespace ddmtest

// The application's error routine: the tests record reports and go on.
extern "C" void dmOnError(const char *text)
{
    ddmtest::reports().emplace_back(text != nullptr ? text : "(null)");
}
