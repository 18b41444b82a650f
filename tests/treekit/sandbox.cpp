/*
 * Builds the scratch tree that treekit runs in and reports what those runs leave behind. The
 * constructor makes install/, tmp/ and work/ and a Version.txt; makePatch stages files and packs
 * them into work/ with tar; options() gives each run the sandbox's ZYDPATH and ZYD_TMPDIR and
 * clears TMP, NORV_KEEP_TMP and CWD. run() stores the child's pid before the program starts, and
 * temporaryDirectory() and leftovers() use that stored pid, so they describe only the latest run.
 */
#include "sandbox.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace treekittest {

const std::string usage =
    "Usage: treekit [options] [--]\n"
    "Options:\n"
    "  -h, --help                  Print this message.\n"
    "  --version                   Show version of NORV tree.\n"
    "  --show-path                 Show the NORV installation path.\n"
    "  --patch PATCH               Install the patch `PATCH'.\n"
    "\n";

Sandbox::Sandbox() : ScratchRoot("treekit-test")
{
    for (const std::string &directory : {install(), tmp(), work()}) fs::create_directory(directory);
    write(install() + "/Version.txt", "NORV 4.2\n");
}

void Sandbox::write(const std::string &path, const std::string &bytes, bool executable) const
{
    // A path beginning with "/" is used as it is; any other, such as "work/p.tgz", becomes
    // root()/work/p.tgz.
    const fs::path file = path.starts_with("/") ? fs::path(path) : fs::path(root()) / path;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
    // Only the owner's execute bit is added to the mode the file was created with.
    if (executable) fs::permissions(file, fs::perms::owner_exec, fs::perm_options::add);
}

std::string Sandbox::makePatch(const std::string &name,
                               const std::map<std::string, std::string> &files) const
{
    const std::string stage = root() + "/stage-" + name;
    fs::create_directory(stage);
    for (const auto &[path, content] : files) {
        // A key ending in "/" makes only a directory, so an empty directory can be put in the
        // archive.
        if (path.ends_with("/"))
            fs::create_directories(stage + "/" + path);
        else
            write(stage + "/" + path, content);
    }
    RunOptions tar;
    tar.program = "/bin/sh";
    tar.cwd = stage;
    // The archive path goes in as $0 so the shell does not split it, and * expands inside the
    // stage, so the member names start at the staged top-level entries; --sort=name gives the
    // listing order the tests expect, such as "patch/", "patch/payload.txt", "patch/runme".
    tar.args = {"-c", "tar --sort=name -czf \"$0\" *", work() + "/" + name};
    const RunResult made = testsupport::run(tar);
    if (made.exitStatus != 0) throw std::runtime_error("tar failed: " + made.err);
    // The stage is removed only when tar succeeded; after the throw it stays under root().
    fs::remove_all(stage);
    return work() + "/" + name;
}

std::string Sandbox::binWith(const std::string &name, const std::vector<std::string> &programs) const
{
    const std::string bin = root() + "/" + name;
    fs::create_directory(bin);
    for (const std::string &program : programs) {
        // The link points at /usr/bin's program if it exists, else at /bin's, without checking
        // that the latter exists.
        const fs::path system = fs::path("/usr/bin") / program;
        fs::create_symlink(fs::exists(system) ? system : fs::path("/bin") / program,
                           fs::path(bin) / program);
    }
    return bin;
}

RunOptions Sandbox::options(std::vector<std::string> args)
{
    RunOptions options;
    options.program = TREEKIT_BINARY;
    options.cwd = work();
    options.args = std::move(args);
    options.env["ZYDPATH"] = install();
    options.env["ZYD_TMPDIR"] = tmp();
    // A nullopt value unsets the variable, so the caller's own TMP, NORV_KEEP_TMP or CWD cannot
    // affect the run.
    options.env["TMP"] = std::nullopt;
    options.env["NORV_KEEP_TMP"] = std::nullopt;
    options.env["CWD"] = std::nullopt;
    return options;
}

RunResult Sandbox::run(const RunOptions &options)
{
    RunOptions withPid = options;
    // The caller's hook runs after _pid is set, so it can already use pid() and
    // temporaryDirectory().
    const auto before = options.beforeStart;
    withPid.beforeStart = [this, before](int pid) {
        _pid = pid;
        if (before) before(pid);
    };
    return testsupport::run(withPid);
}

RunResult Sandbox::treekit(std::vector<std::string> args) { return run(options(std::move(args))); }

std::string Sandbox::temporaryDirectory(int n) const
{
    // With pid 4242 and n 2 this gives tmp()/norvtmp-4242-2.
    return tmp() + "/norvtmp-" + std::to_string(_pid) + "-" + std::to_string(n);
}

std::string Sandbox::leftovers() const
{
    // Entries of this run get the prefix norvtmp-PID-, so expected text need not know the pid;
    // entries of other names are listed unchanged.
    const std::string own = "norvtmp-" + std::to_string(_pid) + "-";
    std::vector<std::string> lines;
    for (const auto &entry : fs::recursive_directory_iterator(tmp())) {
        std::string name = entry.path().lexically_relative(tmp()).string();
        if (name.starts_with(own)) name = "norvtmp-PID-" + name.substr(own.size());
        // A link to a directory gets no "/" and is not descended into, as in the planted
        // norvtmp-PID-2.
        if (entry.is_directory() && !entry.is_symlink()) name += "/";
        lines.push_back(name);
    }
    // Sorting makes the text independent of iteration order; an empty tmp/ gives "".
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string &line : lines) text += line + "\n";
    return text;
}

}  // namespace treekittest
