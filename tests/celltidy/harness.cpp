/*
 * Builds the sandboxes that celltidy tests run in, along with the byte fixtures they use. A
 * Sandbox in a scratch root creates an installation directory and a project holding a .dmrc and an
 * empty celllist for each view. write and mkdir fill the project, celltidy runs the binary there
 * through the shared runner, and tree lists what is left afterwards. infoBytes packs three records
 * with _dmPack and appends a trailer. A Decoy fills a directory outside the project, snapshots its
 * full state with remember, and changes reports any difference from that snapshot.
 */
#include "harness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "ddm.h"

namespace fs = std::filesystem;

namespace celltidytest {

Sandbox::Sandbox() : ScratchRoot("celltidy-test")
{
    fs::create_directories(install());
    fs::create_directories(project());
    write(".dmrc", "301\n1\n0.001\n1\n");
    // Every view starts with an empty cell list, so a run over a fresh sandbox finds no cells.
    // Tests remove a view or a list to reach the missing cases.
    for (const char *view : {"layout", "circuit", "floorplan"})
        write(std::string(view) + "/celllist", "");
}

void Sandbox::write(const std::string &relative, const std::string &bytes) const
{
    // Paths are taken relative to the project, and parents are created first, so a test can write
    // layout/cell/info in one call.
    fs::path p = fs::path(project()) / relative;
    fs::create_directories(p.parent_path());
    // Binary mode passes packed bytes through unchanged. The temporary stream closes at the end of
    // the statement, so the file is complete before the next step.
    std::ofstream(p, std::ios::binary) << bytes;
}

void Sandbox::mkdir(const std::string &relative) const
{
    fs::create_directories(fs::path(project()) / relative);
}

RunResult Sandbox::celltidy(std::vector<std::string> args) const
{
    RunOptions options;
    options.cwd = project();
    options.args = std::move(args);
    // ZYDPATH points the binary at this sandbox's installation tree and not at any other.
    options.env["ZYDPATH"] = install();
    options.env["CWD"] = std::nullopt;
    return run(options);
}

std::string Sandbox::tree() const
{
    std::vector<std::string> lines;
    // Symlinks are checked first, so they are listed with their target and never sized through the
    // link.
    for (const auto &entry : fs::recursive_directory_iterator(project())) {
        std::string name = fs::relative(entry.path(), project()).string();
        if (entry.is_symlink()) lines.push_back(name + " -> " + fs::read_symlink(entry.path()).string());
        else if (entry.is_directory()) lines.push_back(name + "/");
        else lines.push_back(name + " " + std::to_string(entry.file_size()));
    }
    // Sorting removes the iteration order, so two snapshots of the same files always compare
    // equal.
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const auto &line : lines) text += line + "\n";
    return text;
}

std::string aborted() { return "\ncelltidy: -- program aborted --\n"; }

// Record r, for r from 0 to 2, holds base+r, its negation, 0 and 2147483647-r. For base 7 these
// are (7,-7,0,2147483647), (8,-8,0,2147483646) and (9,-9,0,2147483645).
std::string infoBytes(int64_t base, const std::string &trailer, const char *format)
{
    FILE *file = std::tmpfile();
    for (int64_t r = 0; r < 3; ++r)
        _dmPack(file, format, base + r, -(base + r), int64_t{0}, int64_t{2147483647} - r);
    std::fflush(file);
    // After the flush, the position at the end of the temporary file is its byte count. The resize
    // after fread drops any bytes that were not read back.
    std::string bytes(static_cast<size_t>(std::ftell(file)), '\0');
    std::rewind(file);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    return bytes + trailer;
}

std::string looseInfoBytes(int64_t base) { return infoBytes(base, std::string(146, '\x5a'), "DDDD"); }

Decoy::Decoy(std::string path) : _path(std::move(path))
{
    auto put = [&](const std::string &relative, const std::string &bytes) {
        fs::path p = fs::path(_path) / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    };
    for (const char *name : {".dmrc", ".dmxdata", "projlist", "exp_dat", "celllist", "junk", "vsm", "vsm.o",
                             "is_macro", "mc", "cell/junk", "cell/vsm", "cell/mc"})
        put(name, std::string("decoy ") + name + "\n");
    // The celllist is then overwritten to list the single cell "cell". The top-level info uses the
    // looser packing, and the cell's info uses the library's own.
    put("celllist", "cell\n");
    put("info", looseInfoBytes(42));
    put("cell/info", infoBytes(43));
    // Called last, so the snapshot includes every file written above.
    remember();
}

void Decoy::remember() { _remembered = state(); }

std::string Decoy::state() const
{
    // Every entry with its kind, permissions, owner, links and content.
    std::vector<std::string> lines;
    for (const auto &entry : fs::recursive_directory_iterator(_path)) {
        struct stat status;
        // lstat does not follow links, so a link is recorded as itself. An entry that vanishes
        // between listing and lstat is skipped.
        if (lstat(entry.path().c_str(), &status) != 0) continue;
        std::ostringstream line;
        line << fs::relative(entry.path(), _path).string() << " mode " << std::oct << status.st_mode << std::dec
             << " owner " << status.st_uid << ":" << status.st_gid << " links " << status.st_nlink;
        if (S_ISREG(status.st_mode)) line << " content " << readFile(entry.path());
        lines.push_back(line.str());
    }
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const auto &line : lines) text += line + "\n";
    return text;
}

std::string Decoy::changes() const
{
    const std::string now = state();
    // Both full snapshots are returned so that a failing test shows the whole before and after.
    return now == _remembered ? std::string() : "before:\n" + _remembered + "after:\n" + now;
}

}  // namespace celltidytest

// The tests use the DDM only to pack records; any error is a test failure.
extern "C" void dmOnError(const char *text)
{
    // A null text is printed as an empty message.
    std::fprintf(stderr, "unexpected DDM error: %s\n", text != nullptr ? text : "");
    std::abort();
}
