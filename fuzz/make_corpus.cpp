// Writes the seed corpora of the fuzz targets: real records of every
// format, packed records of a few formats, placements and process files,
// each with the selector bytes its target expects in front.
// Usage: fuzz_make_corpus <corpus dir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz_support.h"

// Library errors met while writing seeds are printed to stderr with a "seed:" prefix.
extern "C" void dmOnError(const char *text) { std::fprintf(stderr, "seed: %s\n", text); }

namespace {

namespace fs = std::filesystem;

// list1, list2, text and raw are globals because the circuit and floorplan records keep only
// pointers to them, and those pointers are read later, when the records are written.
int64_t list1[] = {1, -2, 3};
int64_t list2[] = {4, 5, -6};
char text[] = "seed text";
char raw[] = "raw block bytes";

// Fills every buffer with something of each kind of field.
void fillBuffers()
{
    // The brace lists fill fields in declaration order. Records first set to {} have every field
    // zeroed, so any name not copied in afterwards is empty.
    geoRecord0 = {1, 2, -3, 4};
    geoRecord1 = {5, 0, 10, 0, 20, 0, 0, 0, 0, 30, 2, 0, 0};
    std::strcpy(geoRecord2.name, "inst");
    std::strcpy(geoRecord2.cellName, "cell");
    geoRecord2.i1 = 1;
    geoRecord2.j3 = -7;
    geoRecord2.xCount = 2;
    geoRecord2.xStep = 10;
    std::strcpy(geoRecord3.name, "layer");
    geoRecord3.i1 = 3;
    std::strcpy(geoRecord4.name, "term");
    geoRecord4.x2 = 4;
    geoRecord4.yCount = 3;
    geoRecord4.yStep = -5;
    geoRecord5 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0.5, -12345.678};
    geoRecord6 = {1.25, -0.05};
    geoRecord7 = {1, 0, 0, 4, 0};
    geoRecord8 = {0, 0, 0, 0, 9};
    geoRecord9 = {1, 2, 3, 0xAB, 0x0F, 4, 5};
    geoRecord10 = {-1, 1};
    geoRecord11 = {};
    geoRecord11.kind = -1;
    std::strcpy(geoRecord11.name1, "a");
    std::strcpy(geoRecord11.name2, "b");
    geoRecord12 = {12, -12};
    geoRecord13 = {1, 2, 3, 4, 5};
    geoRecord14 = {3, 1, 0.1, 0.2, 0.3, 2.5, 1e6, -1e-3};
    geoRecord15 = {0.001, 2147483.0};
    geoRecord19 = {};
    std::strcpy(geoRecord19.name, "label");
    std::strcpy(geoRecord19.name2, "font");
    // 2147483647 is the largest 32-bit signed value, so this record carries a field at its upper
    // limit.
    geoRecord20 = {2147483647u, 7u, 1, 2, 3, 4, 5};
    geoRecord21 = {10, 30, -5, 5};
    geoRecord22 = {};
    geoRecord22.kind = 3;
    std::strcpy(geoRecord22.t1, "t1");
    std::strcpy(geoRecord22.t3, "t3");
    geoRecord22.r1 = 1.5;

    cirRecord100 = {};
    std::strcpy(cirRecord100.cellName, "inv");
    cirRecord100.text = text;
    cirRecord100.count = 3;
    cirRecord100.list1 = list1;
    cirRecord100.list2 = list2;
    cirRecord101 = {};
    std::strcpy(cirRecord101.name, "n");
    cirRecord101.text = text;
    cirRecord101.count = 2;
    cirRecord101.list1 = list1;
    cirRecord101.list2 = list2;
    // The array is static because cirRecord102.subs still points at it after fillBuffers returns.
    // subNets[1] is a copy of subNets[0], so both sub-nets share list1 and list2.
    static DmCirRecord102 subNets[2];
    subNets[0] = {};
    std::strcpy(subNets[0].name, "sub");
    subNets[0].count2 = 1;
    subNets[0].list2a = list1;
    subNets[0].list2b = list2;
    subNets[1] = subNets[0];
    cirRecord102 = {};
    std::strcpy(cirRecord102.name, "net");
    cirRecord102.text = text;
    cirRecord102.count1 = 3;
    cirRecord102.list1a = list1;
    cirRecord102.list1b = list2;
    cirRecord102.subCount = 2;
    cirRecord102.subs = subNets;
    // All three records point at the same raw block, and the length excludes the terminating zero.
    cirRecord103 = cirRecord105 = cirRecord106 = {raw, static_cast<int64_t>(std::strlen(raw))};
    cirRecord104 = {1, 2, 3, 4};
    static DmCirRecord107 subTrees[1];
    subTrees[0] = {};
    subTrees[0].i1 = 2;
    std::strcpy(subTrees[0].name, "leaf");
    cirRecord107 = {};
    cirRecord107.i1 = 1;
    std::strcpy(cirRecord107.name, "root");
    cirRecord107.count1 = 2;
    cirRecord107.list1a = list1;
    cirRecord107.list1b = list2;
    cirRecord107.subCount = 1;
    cirRecord107.subs = subTrees;
    // 1 << 40 does not fit in 32 bits, so this record holds a value that needs the full 64-bit
    // field.
    cirRecord109 = {1, 2, 3, 4, 5, int64_t{1} << 40, -5, -300, 300};

    // flpRecord200 starts as a copy of geoRecord2. After that the two are separate, which is why
    // childReferenceSeeds sets the cell name in each one.
    flpRecord200 = geoRecord2;
    flpRecord201 = {4, 3, 2, 1};
    flpRecord202 = {};
    std::strcpy(flpRecord202.name, "area");
    flpRecord202.text = text;
    flpRecord202.x2 = 5;
    flpRecord202.xCount = 2;
    flpRecord202.xStep = -3;
    // items[1] is left value-initialized: no text, a subCount of 0 and null subItems, so it is an
    // item with nothing in it.
    static DmFlpSubItem203 subItems[2] = {{"s1", 1, "p1", 2, 3}, {"s2", 4, "p2", 5, 6}};
    static DmFlpItem203 items[2];
    items[0] = {};
    std::strcpy(items[0].name, "item");
    items[0].text = text;
    items[0].subCount = 2;
    items[0].subItems = subItems;
    items[1] = {};
    std::strcpy(items[1].name, "empty");
    flpRecord203 = {};
    std::strcpy(flpRecord203.name, "plan");
    flpRecord203.count = 2;
    flpRecord203.items = items;
}

// The writer is chosen by format range: below 100 the geometry writer, 100 to 199 the circuit
// writer, and 200 or more the floorplan writer. For example, 203 goes to dmPutFlpRecord.
int writeRecord(FILE *file, int format)
{
    if (format < 100) return dmPutGeoRecord(file, format);
    if (format < 200) return dmPutCirRecord(file, format);
    return dmPutFlpRecord(file, format);
}

// If a file cannot be created, the program prints the path with the system error and exits with
// status 1.
FILE *create(const fs::path &path)
{
    FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::perror(path.c_str());
        std::exit(1);
    }
    return file;
}

// For every format and for selectors 0 and 2 (releases 3 and 302 in applyRelease), the buffers are
// refilled after the release is applied. Each file holds the format's index byte, the selector
// byte and then two copies of the record.
void readerSeeds(const fs::path &dir)
{
    fs::create_directories(dir);
    for (size_t index = 0; index < fuzzing::formatCount; ++index) {
        int format = fuzzing::formats[index];
        for (uint8_t release : {0, 2}) {
            fuzzing::applyRelease(release);
            fillBuffers();
            FILE *file = create(dir / ("format" + std::to_string(format) + "-release" + std::to_string(release)));
            std::fputc(static_cast<int>(index), file);
            std::fputc(release, file);
            writeRecord(file, format);
            writeRecord(file, format);
            std::fclose(file);
        }
    }
}

// Each seed begins with the length of its format string and then the string itself. For example,
// "SDSAD" gives the byte 5 followed by those five characters. Next comes the byte 2, the same
// selector passed to applyRelease here, and then the same seven packed records.
void unpackSeeds(const fs::path &dir)
{
    fs::create_directories(dir);
    fuzzing::applyRelease(2);
    const char *formats[] = {"DD", "S", "F", "DDDDD", "WWWW", "SDSAD", "DCDDCDD", "LF F", "SAX"};
    int n = 0;
    for (const char *format : formats) {
        FILE *file = create(dir / ("seed" + std::to_string(n++)));
        std::fputc(static_cast<int>(std::strlen(format)), file);
        std::fputs(format, file);
        std::fputc(2, file);
        _dmPack(file, "DD", int64_t{5}, int64_t{7});
        _dmPack(file, "S", "ab");
        _dmPack(file, "F", -0.05);
        _dmPack(file, "WWWW", int64_t{0}, int64_t{-1}, int64_t{2147483647}, int64_t{3});
        _dmPack(file, "SDSAD", "cell", int64_t{1}, "n", "text", int64_t{2});
        _dmPack(file, "DCDDCDD", int64_t{0}, 0xF0, int64_t{1}, int64_t{0}, 0x0F, int64_t{9}, int64_t{0});
        _dmPack(file, "LF", int64_t{1} << 60, 12345.678);
        std::fclose(file);
    }
    // Streams of W records alone, which are read as whole bytes.
    for (const char *format : {"WWWW", "WW"}) {
        FILE *file = create(dir / ("seed" + std::to_string(n++)));
        std::fputc(static_cast<int>(std::strlen(format)), file);
        std::fputs(format, file);
        std::fputc(2, file);
        for (int64_t k = 0; k < 6; ++k) {
            if (std::strlen(format) == 4) _dmPack(file, format, k * 13, -k * 169, 2147483647 - k, -k);
            else _dmPack(file, format, -k * 28561, k);
        }
        std::fclose(file);
    }
}

// Only the string's characters are written, with no terminating zero.
void writeText(const fs::path &path, const std::string &text)
{
    FILE *file = create(path);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

void maskdataSeeds(const fs::path &dir)
{
    fs::create_directories(dir);
    // Each data line is given this nine-number tail. "short-line" has only eight numbers,
    // "header-only" has no data line at all, and "duplicate" uses the number 0 twice.
    const std::string mask = " 1 2 3 4 5 6 7 8 9";
    writeText(dir / "numbered", "# sample process\n\"cmos\" \"twin well\"\n2 metal" + mask + " \"top\"\n"
                                "  # between\n0 poly" + mask + "\n1 contact -1 0 0 0 0 0 0 0 2147483647\n");
    writeText(dir / "positional", "\"bipolar\"\nbase" + mask + "\nemitter" + mask + " \"n+\"\n");
    writeText(dir / "duplicate", "\"p\"\n0 a" + mask + "\n0 b" + mask + "\n1 c" + mask + "\n");
    writeText(dir / "header-only", "\"p\"\n");
    writeText(dir / "short-line", "\"p\"\na 1 2 3 4 5 6 7 8\n");
}

void processlistSeeds(const fs::path &dir)
{
    fs::create_directories(dir);
    // Byte 0 is the id looked up.
    writeText(dir / "listed", std::string(1, '\5') + "# id directory\n1 nmos\n5 cmos#remark\n7\tbipolar\n");
    writeText(dir / "unlisted", std::string(1, '\3') + "1 nmos\n05 padded\n#3 commented\n3\n");
}

// Placements of three cells in each view's format, whole and cut short.
void childReferenceSeeds(const fs::path &dir)
{
    fs::create_directories(dir);
    // The format is picked by view: view 0 uses 2, view 1 uses 100 and view 2 uses 200.
    const int formats[] = {2, 100, 200};
    for (uint8_t view = 0; view < 3; ++view) {
        for (uint8_t release : {0, 2}) {
            fuzzing::applyRelease(release);
            fillBuffers();
            const fs::path path = dir / ("format" + std::to_string(formats[view]) + "-release" + std::to_string(release));
            FILE *file = create(path);
            // The byte is view + 3 * selector, which the child-reference fuzzer splits with % 3
            // and / 3 % 3. For example, view 1 with selector 2 gives 7, which reads back as view 1
            // and release 302.
            std::fputc(view + 3 * release, file);
            for (const char *child : {"inv", "nand2", "inv"}) {
                // The cell name is set in all three record buffers, but only the one for this
                // view's format is written.
                std::strcpy(geoRecord2.cellName, child);
                std::strcpy(cirRecord100.cellName, child);
                std::strcpy(flpRecord200.cellName, child);
                writeRecord(file, formats[view]);
            }
            std::fclose(file);
        }
        // The "-cut" copy is taken from the release-0 file and made 3 bytes shorter. copy_file
        // fails if the target already exists, so the corpus directory must not already hold these
        // files.
        const fs::path whole = dir / ("format" + std::to_string(formats[view]) + "-release0");
        fs::copy_file(whole, dir / ("format" + std::to_string(formats[view]) + "-cut"));
        fs::resize_file(dir / ("format" + std::to_string(formats[view]) + "-cut"), fs::file_size(whole) - 3);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    // Exactly one argument is required; otherwise the program prints its usage and exits with
    // status 2.
    if (argc != 2) {
        std::fputs("usage: fuzz_make_corpus <corpus dir>\n", stderr);
        return 2;
    }
    fs::path root = argv[1];
    readerSeeds(root / "record_readers");
    unpackSeeds(root / "unpack");
    maskdataSeeds(root / "maskdata");
    processlistSeeds(root / "processlist");
    childReferenceSeeds(root / "child_references");
    return 0;
}
