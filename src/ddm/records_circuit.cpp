// The circuit formats 100-109: placements and lists (100, 101), nested
// nets (102, 108) and trees (107), raw blocks (103, 105, 106) and the
// plain records 104 and 109.
#include <climits>

#include "records_internal.h"

extern "C" {
DmCirRecord100 cirRecord100;
DmCirRecord101 cirRecord101;
DmCirRecord102 cirRecord102;
DmCirRecord103 cirRecord103;
DmCirRecord104 cirRecord104;
DmCirRecord105 cirRecord105;
DmCirRecord106 cirRecord106;
DmCirRecord107 cirRecord107;
DmCirRecord109 cirRecord109;
}

namespace {

using ddm::LongPlace;
using ddm::Long;
using ddm::Name;
using ddm::readRecord;
using ddm::text;
using ddm::Text;
using ddm::writeRecord;
using namespace ddm::records;

int readError(int format) { return readFailure(View::circuit, format); }

int writeError(int format) { return writeFailure(View::circuit, format); }

void freeList(int64_t *&list)
{
    releaseBlock(list);
    list = nullptr;
}

void freeText(char *&text)
{
    releaseBlock(text);
    text = nullptr;
}

// ---------------------------------------------------------------------
// 100 and 101: a record with a text, then count records of two integers.

void freeListed100(DmCirRecord100 &r)
{
    freeText(r.text);
    freeList(r.list1);
    freeList(r.list2);
    r.count = 0;
}

void freeListed101(DmCirRecord101 &r)
{
    freeText(r.text);
    freeList(r.list1);
    freeList(r.list2);
    r.count = 0;
}

int getListed100(FILE *file)
{
    DmCirRecord100 r = cirRecord100;
    char read[textBufferSize];
    int fields = readRecord(file, text(r.cellName), r.i1, text(r.name2), text(read), r.count);
    if (fields < 0) return 0;
    if (!readPairs(file, r.count, r.list1, r.list2, "_dmDoget_list", "lists")) return readError(100);
    r.text = copyText(read, "_dmDoget_list", "lists");
    cirRecord100 = r;
    return fields;
}

int putListed100(FILE *file)
{
    const DmCirRecord100 &r = cirRecord100;
    if (writeRecord(file, Name{fieldText(r.cellName)}, r.i1, Name{fieldText(r.name2)}, Text{textOf(r.text)}, r.count) <
        0)
        return writeError(100);
    return writePairs(file, r.count, r.list1, r.list2) ? 0 : writeError(100);
}

int getListed101(FILE *file)
{
    DmCirRecord101 r = cirRecord101;
    char read[textBufferSize];
    int fields = readRecord(file, text(r.name), text(read), r.count);
    if (fields < 0) return 0;
    if (!readPairs(file, r.count, r.list1, r.list2, "_dmDoget_list", "lists")) return readError(101);
    r.text = copyText(read, "_dmDoget_list", "lists");
    cirRecord101 = r;
    return fields;
}

int putListed101(FILE *file)
{
    const DmCirRecord101 &r = cirRecord101;
    if (writeRecord(file, Name{fieldText(r.name)}, Text{textOf(r.text)}, r.count) < 0) return writeError(101);
    return writePairs(file, r.count, r.list1, r.list2) ? 0 : writeError(101);
}

// ---------------------------------------------------------------------
// 102 and 108: nets.  A net is one record, its three lists and, for 102,
// its nested nets depth first.

// Releases the blocks of a net and of its nested nets, whose array goes
// with them, so that the fields of a nested net need not be reset.
void releaseNetBlocks(const DmCirRecord102 &net)
{
    releaseBlock(net.text);
    releaseBlock(net.list1a);
    releaseBlock(net.list1b);
    releaseBlock(net.list2a);
    releaseBlock(net.list2b);
    releaseBlock(net.list3a);
    releaseBlock(net.list3b);
    if (net.subs != nullptr) {
        for (int64_t k = 0; k < net.subCount; ++k) releaseNetBlocks(net.subs[k]);
        releaseBlock(net.subs);
    }
}

void freeNet(DmCirRecord102 &net)
{
    releaseNetBlocks(net);
    net.text = nullptr;
    net.list1a = net.list1b = net.list2a = net.list2b = net.list3a = net.list3b = nullptr;
    net.count1 = net.count2 = net.count3 = 0;
    net.subs = nullptr;
    net.subCount = 0;
}

constexpr const char *netRoutine = "_dmDoget_net";

// Releases what a record read in place owns unless the read completes,
// so that a failed read leaves it owning nothing.
template <typename Record, void (*Free)(Record &)>
class ReadUnderway {
public:
    explicit ReadUnderway(Record &record) : _record(record) {}
    ReadUnderway(const ReadUnderway &) = delete;
    ReadUnderway &operator=(const ReadUnderway &) = delete;
    ~ReadUnderway()
    {
        if (!_complete) Free(_record);
    }
    void complete() { _complete = true; }

private:
    Record &_record;
    bool _complete = false;
};

// The fields of a net other than its names, all zero, and the names
// empty: how readNet wants a net whose names it will fill.
void clearOwned(DmCirRecord102 &net)
{
    net.name[0] = net.name2[0] = '\0';
    net.text = nullptr;
    net.count1 = net.count2 = net.count3 = net.subCount = 0;
    net.list1a = net.list1b = net.list2a = net.list2b = net.list3a = net.list3b = nullptr;
    net.subs = nullptr;
}

// Reads a net into net, which starts as clearOwned leaves it, its nested
// nets straight into their array: a net is several hundred bytes, so none
// is copied.  On failure net owns nothing.
bool readNet(FILE *file, DmCirRecord102 &net, bool nested, int depth)
{
    ReadUnderway<DmCirRecord102, freeNet> underway(net);
    char read[textBufferSize];
    if (ddm::readRecordHere(file, text(net.name), text(read), net.subCount, net.count1, text(net.name2), net.count2,
                            net.count3) < 0)
        return false;
    int64_t subCount = net.subCount;
    // Until the nested nets are there, the net owns none.
    net.subCount = 0;
    net.text = copyText(read, netRoutine, "nets");
    if (!readPairs(file, net.count1, net.list1a, net.list1b, netRoutine, "nets") ||
        !readPairs(file, net.count2, net.list2a, net.list2b, netRoutine, "nets") ||
        !readPairs(file, net.count3, net.list3a, net.list3b, netRoutine, "nets"))
        return false;
    if (nested) {
        // One test, not three: whether a net has nested nets follows no
        // pattern.
        if ((subCount < 0) | ((subCount > 0) & (depth >= maxNesting))) return false;
        GrowingArray<DmCirRecord102, freeNet> subs;
        if (!subs.reserve(subCount)) outOfMemory(netRoutine, "nets");
        for (int64_t k = 0; k < subCount; ++k) {
            // The read fills the names up to their terminators; what
            // follows a terminator is left as the storage held it, as in
            // the top net.
            DmCirRecord102 *sub = subs.emplaceWith(clearOwned);
            if (sub == nullptr) outOfMemory(netRoutine, "nets");
            if (!readNet(file, *sub, true, depth + 1)) return false;
        }
        net.subs = subs.release();
    }
    net.subCount = subCount;
    underway.complete();
    return true;
}

// Moves a net read into the buffer: the names up to their terminators
// (the rest of a name field keeps what it held, as in the other record
// buffers), then the other fields.  Cheaper than copying the whole
// record, two thirds of which are the unused ends of the names.
void moveTopNet(const DmCirRecord102 &net, DmCirRecord102 &buffer)
{
    copyTextInto(buffer.name, net.name);
    copyTextInto(buffer.name2, net.name2);
    buffer.text = net.text;
    buffer.count1 = net.count1;
    buffer.list1a = net.list1a;
    buffer.list1b = net.list1b;
    buffer.count2 = net.count2;
    buffer.list2a = net.list2a;
    buffer.list2b = net.list2b;
    buffer.count3 = net.count3;
    buffer.list3a = net.list3a;
    buffer.list3b = net.list3b;
    buffer.subCount = net.subCount;
    buffer.subs = net.subs;
}

bool writeNet(FILE *file, const DmCirRecord102 &net, bool nested, int depth)
{
    // One test, not three: whether a net has nested nets follows no pattern.
    if (nested & ((net.subCount < 0) | ((net.subCount > 0) & (depth >= maxNesting)))) return false;
    if (writeRecord(file, Name{fieldText(net.name)}, Text{textOf(net.text)}, net.subCount, net.count1,
                    Name{fieldText(net.name2)}, net.count2, net.count3) < 0)
        return false;
    if (!writePairs(file, net.count1, net.list1a, net.list1b) ||
        !writePairs(file, net.count2, net.list2a, net.list2b) ||
        !writePairs(file, net.count3, net.list3a, net.list3b))
        return false;
    if (nested)
        for (int64_t k = 0; k < net.subCount; ++k)
            if (!writeNet(file, net.subs[k], true, depth + 1)) return false;
    return true;
}

// ---------------------------------------------------------------------
// 107: trees, nesting like the nets.

void freeTree(DmCirRecord107 &tree)
{
    freeText(tree.text);
    freeList(tree.list1a);
    freeList(tree.list1b);
    freeList(tree.list2a);
    freeList(tree.list2b);
    tree.count1 = tree.count2 = 0;
    if (tree.subs != nullptr)
        for (int64_t k = 0; k < tree.subCount; ++k) freeTree(tree.subs[k]);
    releaseBlock(tree.subs);
    tree.subs = nullptr;
    tree.subCount = 0;
}

constexpr const char *treeRoutine = "_dmDoget_tree";

// Reads a tree into tree, which starts all zero, as readNet reads a net.
bool readTree(FILE *file, DmCirRecord107 &tree, int depth)
{
    ReadUnderway<DmCirRecord107, freeTree> underway(tree);
    char read[textBufferSize];
    if (readRecord(file, tree.i1, text(tree.name), text(read), text(tree.name2), tree.count1, tree.count2,
                   tree.subCount) < 0)
        return false;
    int64_t subCount = tree.subCount;
    tree.subCount = 0;
    tree.text = copyText(read, treeRoutine, "trees");
    if (!readPairs(file, tree.count1, tree.list1a, tree.list1b, treeRoutine, "trees") ||
        !readPairs(file, tree.count2, tree.list2a, tree.list2b, treeRoutine, "trees"))
        return false;
    if (subCount < 0 || (subCount > 0 && depth >= maxNesting)) return false;
    GrowingArray<DmCirRecord107, freeTree> subs;
    if (!subs.reserve(subCount)) outOfMemory(treeRoutine, "trees");
    for (int64_t k = 0; k < subCount; ++k) {
        DmCirRecord107 *sub = subs.emplace();
        if (sub == nullptr) outOfMemory(treeRoutine, "trees");
        if (!readTree(file, *sub, depth + 1)) return false;
    }
    tree.subs = subs.release();
    tree.subCount = subCount;
    underway.complete();
    return true;
}

bool writeTree(FILE *file, const DmCirRecord107 &tree, int depth)
{
    if (tree.subCount < 0 || (tree.subCount > 0 && depth >= maxNesting)) return false;
    if (writeRecord(file, tree.i1, Name{fieldText(tree.name)}, Text{textOf(tree.text)}, Name{fieldText(tree.name2)},
                    tree.count1, tree.count2, tree.subCount) < 0)
        return false;
    if (!writePairs(file, tree.count1, tree.list1a, tree.list1b) ||
        !writePairs(file, tree.count2, tree.list2a, tree.list2b))
        return false;
    for (int64_t k = 0; k < tree.subCount; ++k)
        if (!writeTree(file, tree.subs[k], depth + 1)) return false;
    return true;
}

// ---------------------------------------------------------------------
// 103, 105, 106: raw blocks.

DmCirRecord103 &rawBuffer(int format)
{
    return format == 103 ? cirRecord103 : format == 105 ? cirRecord105 : cirRecord106;
}

int getRaw(FILE *file, int format)
{
    DmCirRecord103 &r = rawBuffer(format);
    // The count of bytes read is the result, so one read moves at most
    // what an int can tell.
    size_t wanted = r.length > 0 && r.data != nullptr
                        ? static_cast<size_t>(r.length < INT_MAX ? r.length : INT_MAX)
                        : 0;
    size_t got = wanted > 0 ? std::fread(r.data, 1, wanted, file) : 0;
    r.length = static_cast<int64_t>(got);
    return got == 0 ? readError(format) : static_cast<int>(got);
}

int putRaw(FILE *file, int format)
{
    DmCirRecord103 &r = rawBuffer(format);
    if (r.length < 0 || (r.length > 0 && r.data == nullptr)) return writeError(format);
    auto wanted = static_cast<size_t>(r.length);
    size_t put = wanted > 0 ? std::fwrite(r.data, 1, wanted, file) : 0;
    r.length = static_cast<int64_t>(put);
    return put != wanted ? writeError(format) : 0;
}

// ---------------------------------------------------------------------
// 104 and 109.

int get104(FILE *file)
{
    DmCirRecord104 &r = cirRecord104;
    int fields = ddm::readFixedWidth(file, std::array{&r.i1, &r.i2, &r.i3, &r.i4});
    return fields < 0 ? 0 : fields;
}

int put104(FILE *file)
{
    const DmCirRecord104 &r = cirRecord104;
    return ddm::writeFixedWidth(file, r.i1, r.i2, r.i3, r.i4) < 0 ? writeError(104) : 0;
}

int get109(FILE *file)
{
    DmCirRecord109 &r = cirRecord109;
    int64_t s1 = 0;
    int64_t h1 = 0;
    int64_t h2 = 0;
    int fields = readRecord(file, r.i1, r.i2, r.i3, r.i4, r.i5, LongPlace{r.l1}, s1, h1, h2);
    if (fields < 0) return 0;
    r.s1 = static_cast<int32_t>(s1);
    r.h1 = static_cast<int16_t>(h1);
    r.h2 = static_cast<int16_t>(h2);
    return fields;
}

int put109(FILE *file)
{
    const DmCirRecord109 &r = cirRecord109;
    return writeRecord(file, r.i1, r.i2, r.i3, r.i4, r.i5, Long{r.l1}, int64_t{r.s1}, int64_t{r.h1},
                       int64_t{r.h2}) < 0
               ? writeError(109)
               : 0;
}

}  // namespace

namespace ddm::records {

void freeCircuitData(int format)
{
    switch (format) {
    case 100: freeListed100(cirRecord100); break;
    case 101: freeListed101(cirRecord101); break;
    case 102:
    case 108: freeNet(cirRecord102); break;
    case 107: freeTree(cirRecord107); break;
    default: break;
    }
}

}  // namespace ddm::records

extern "C" {

int dmGetCirRecord(FILE *file, int format)
{
    switch (format) {
    case 100: return getListed100(file);
    case 101: return getListed101(file);
    case 102:
    case 108: {
        // A broken nested part ends the stream, as a missing first record
        // does, and leaves the buffer as it was.
        DmCirRecord102 net;
        clearOwned(net);
        if (!readNet(file, net, format == 102, 0)) return 0;
        moveTopNet(net, cirRecord102);
        return 1;
    }
    case 103:
    case 105:
    case 106: return getRaw(file, format);
    case 104: return get104(file);
    case 107: {
        DmCirRecord107 tree{};
        if (!readTree(file, tree, 0)) return 0;
        cirRecord107 = tree;
        return 1;
    }
    case 109: return get109(file);
    default: return ddm::records::unknownFormat(true);
    }
}

int dmPutCirRecord(FILE *file, int format)
{
    switch (format) {
    case 100: return putListed100(file);
    case 101: return putListed101(file);
    case 102:
    case 108: return writeNet(file, cirRecord102, format == 102, 0) ? 0 : writeError(format);
    case 103:
    case 105:
    case 106: return putRaw(file, format);
    case 104: return put104(file);
    case 107: return writeTree(file, cirRecord107, 0) ? 0 : writeError(107);
    case 109: return put109(file);
    default: return ddm::records::unknownFormat(false);
    }
}

}  // extern "C"
