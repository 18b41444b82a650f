// celldump: prints the records of a cell's stream as text, one line per
// record, or with -r writes the stream from such text.  Run, like
// celltidy, in the design project's directory.
//
// Writing is all or nothing as far as the records go: every line is read
// and encoded before the stream is opened, so a mistake in the text, or a
// value that the stream cannot hold, leaves the stream as it was.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "ddm.h"
#include "formats.h"
#include "text_form.h"

namespace {

using namespace celldump;

constexpr const char *programName = "celldump";
constexpr const char *usageLine = "Usage: celldump [-r] [-f FORMAT] VIEW CELL STREAM\n";
constexpr const char *helpText =
    "\n"
    "Prints the records of a stream of a cell of the design project in the\n"
    "working directory, one line per record: the format number, then each\n"
    "field as name=value.  The info and mc streams have their formats by\n"
    "view; other streams need -f.\n"
    "\n"
    "  -f FORMAT  read or write the stream as records of this format\n"
    "  -r         write the stream from such lines on standard input\n"
    "  -h         print this help\n";

// Raw blocks (formats 103, 105, 106) are printed this many bytes a line.
constexpr int64_t rawChunk = 32;

// Records printed and not yet written to standard output.
std::string pending;
// The line of the text being written with -r, for the messages; 0 while
// dumping.
size_t currentLine = 0;

[[noreturn]] void outputFailed()
{
    std::fprintf(stderr, "%s: cannot write the standard output: %s\n", programName, std::strerror(errno));
    std::exit(1);
}

void writeOut()
{
    if (!pending.empty() && std::fwrite(pending.data(), 1, pending.size(), stdout) != pending.size())
        outputFailed();
    pending.clear();
}

[[noreturn]] void fail(const std::string &message)
{
    std::fflush(stdout);
    std::string prefix = std::string(programName) + ": ";
    if (currentLine > 0) prefix += "line " + std::to_string(currentLine) + ": ";
    std::fprintf(stderr, "%s%s\n", prefix.c_str(), message.c_str());
    dmStop();
    std::exit(1);
}

[[noreturn]] void usageError(const std::string &message)
{
    std::fprintf(stderr, "%s: %s\n%s", programName, message.c_str(), usageLine);
    std::exit(1);
}

struct Arguments {
    bool write = false;
    int format = -1;  // given with -f
    std::string view, cell, stream;
};

Arguments parseArguments(int argc, char **argv)
{
    Arguments arguments;
    opterr = 0;
    for (int option; (option = getopt(argc, argv, "+rf:h")) != -1;) {
        switch (option) {
        case 'r': arguments.write = true; break;
        case 'f': {
            const std::string_view text = optarg;
            const Format *format = nullptr;
            if (text.find_first_not_of("0123456789") == std::string_view::npos && !text.empty() &&
                text.size() < 4)
                format = findFormat(std::atoi(optarg));
            if (format == nullptr) usageError("`" + std::string(text) + "' is not a record format");
            arguments.format = format->number;
            break;
        }
        case 'h':
            std::fputs(usageLine, stdout);
            std::fputs(helpText, stdout);
            std::exit(0);
        default:
            if (optopt == 'f') usageError("option -f needs a format");
            usageError(std::string("unknown option -") + static_cast<char>(optopt));
        }
    }
    if (argc - optind != 3) usageError("a view, a cell and a stream are needed");
    arguments.view = argv[optind];
    arguments.cell = argv[optind + 1];
    arguments.stream = argv[optind + 2];
    return arguments;
}

int formatAt(const Arguments &arguments, size_t index)
{
    return arguments.format >= 0 ? arguments.format : knownFormat(arguments.view, arguments.stream, index);
}

// A read that found bytes but no record: reported as the DDM reports a
// record cut short.
[[noreturn]] void damagedRecord(int format)
{
    const char *label = format < 100 ? "geo_fmt" : format < 200 ? "cir_fmt" : "flp_fmt";
    char text[64];
    std::snprintf(text, sizeof text, "%s = %d", label, format);
    dmErrorNumber = 15;
    dmOnError(text);
    std::exit(1);  // dmOnError does not return
}

// Whether the stream has ended; a failed read is no end.
bool atEnd(FILE *file, const std::string &name)
{
    const int c = std::getc(file);
    if (c == EOF && std::ferror(file)) fail("cannot read stream `" + name + "': " + std::strerror(errno));
    if (c == EOF) return true;
    std::ungetc(c, file);
    return false;
}

void dump(DmCellKey *cell, const Arguments &arguments)
{
    DmStreamKey *stream = dmOpenStream(cell, arguments.stream.c_str(), "r");
    std::vector<char> chunk(rawChunk);
    for (size_t index = 0; !atEnd(stream->file, arguments.stream); ++index) {
        const Format &format = *findFormat(formatAt(arguments, index));
        if (format.raw) {
            auto &block = *static_cast<DmCirRecord103 *>(format.buffer);
            block.data = chunk.data();
            block.length = rawChunk;
        }
        // 0 is the end of the stream; a packed stream that ends with bytes
        // left over ends inside a record.  A text record (format 22) ends
        // where only blanks are left.
        if (dmGetDesignData(stream, format.number) == 0) {
            if (format.number == 22) break;
            damagedRecord(format.number);
        }
        printRecord(pending, format);
        if (format.raw) static_cast<DmCirRecord103 *>(format.buffer)->data = nullptr;
        dmFreeRecordData(format.number);
        if (pending.size() >= 65536) writeOut();
    }
    writeOut();
    if (std::fflush(stdout) != 0) outputFailed();
    dmCloseStream(stream, DM_RELEASE);
}

int putRecord(FILE *file, int format)
{
    if (format < 100) return dmPutGeoRecord(file, format);
    if (format < 200) return dmPutCirRecord(file, format);
    return dmPutFlpRecord(file, format);
}

std::string readInput()
{
    std::string text;
    char block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, stdin)) > 0) text.append(block, n);
    if (std::ferror(stdin)) fail(std::string("cannot read the standard input: ") + std::strerror(errno));
    return text;
}

// The records of the text, packed as the DDM packs them for the project.
std::string encode(DmProjectKey *project, const Arguments &arguments, std::string_view text)
{
    char *bytes = nullptr;
    size_t size = 0;
    FILE *memory = open_memstream(&bytes, &size);
    if (memory == nullptr) fail("out of memory");
    dmApplyRelease(project);
    size_t index = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        currentLine = index + 1;
        const int expected = formatAt(arguments, index++);
        try {
            if (const int number = lineFormat(line); number != expected)
                fail("a record of format " + std::to_string(number) + " where the stream holds format " +
                     std::to_string(expected));
            const Format &format = *findFormat(expected);
            releaseRecord(format);
            parseRecord(line, format);
            if (const char *reason = unreadable(format)) fail(reason);
            putRecord(memory, format.number);  // a failure is reported and ends the run
            releaseRecord(format);
        } catch (const TextError &error) {
            fail(error.what());
        } catch (const std::bad_alloc &) {
            fail("out of memory");
        }
    }
    currentLine = 0;
    if (std::fclose(memory) != 0) fail("out of memory");
    std::string packed(bytes, size);
    std::free(bytes);
    return packed;
}

void restore(DmProjectKey *project, DmCellKey *cell, const Arguments &arguments)
{
    const std::string packed = encode(project, arguments, readInput());
    DmStreamKey *stream = dmOpenStream(cell, arguments.stream.c_str(), "w");
    if (std::fwrite(packed.data(), 1, packed.size(), stream->file) != packed.size() ||
        std::fflush(stream->file) != 0)
        fail("cannot write stream `" + arguments.stream + "': " + std::strerror(errno));
    dmCloseStream(stream, DM_RELEASE);
}

std::string workingDirectory()
{
    std::vector<char> path(4096);
    while (getcwd(path.data(), path.size()) == nullptr) {
        if (errno != ERANGE) {
            std::fprintf(stderr, "%s: cannot get the working directory: %s\n", programName, std::strerror(errno));
            std::exit(1);
        }
        path.resize(path.size() * 2);
    }
    return path.data();
}

}  // namespace

// Every DDM error ends the run, after the records printed so far.
extern "C" void dmOnError(const char *text)
{
    writeOut();
    std::fflush(stdout);
    std::fprintf(stderr, "%s: ", programName);
    if (currentLine > 0) std::fprintf(stderr, "line %zu: ", currentLine);
    dmReportError(text);
    dmStop();
    std::exit(1);
}

int main(int argc, char **argv)
{
    const Arguments arguments = parseArguments(argc, argv);
    dmStart(programName);
    // The project is the working directory itself, whatever $CWD says.
    DmProjectKey *project = dmOpenProject(workingDirectory().c_str(), 3);
    dmViewIndex(arguments.view.c_str());
    if (formatAt(arguments, 0) < 0)
        usageError("stream `" + arguments.stream + "' of the " + arguments.view + " view has no known format: give one with -f");
    DmCellKey *cell = dmCheckOut(project, arguments.cell.c_str(), arguments.view.c_str(),
                                 arguments.write ? 0 : DM_READ_ONLY);
    if (arguments.write) restore(project, cell, arguments);
    else dump(cell, arguments);
    dmCheckIn(cell, DM_RELEASE);
    dmStop();
    return 0;
}
