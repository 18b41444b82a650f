// The peer: the same records as length-delimited Protocol Buffers
// messages (a varint length, then the message) in a file of the benchmark
// cell, through one buffered coded stream per file, the fastest way the
// library offers for a sequence of messages.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl.h>
#include <google/protobuf/util/delimited_message_util.h>

#include <string>

#include "bench_project.h"
#include "records.pb.h"
#include "measure.h"
#include "records_table.h"

namespace {

using namespace bench;
using google::protobuf::io::CodedInputStream;
using google::protobuf::io::CodedOutputStream;
using google::protobuf::io::FileInputStream;
using google::protobuf::io::FileOutputStream;
namespace util = google::protobuf::util;

// The buffer size of the DDM's stream files: both sides make the same
// number of system calls for the same number of bytes.
constexpr int blockSize = 64 * 1024;

// Each format has its own file in the benchmark cell; any format other than the first three, such
// as 102, uses the nets file.
std::string fileName(Case c)
{
    switch (c.format) {
    case cellInfoFormat: return cellFile("cellinfo.pb");
    case placementFormat: return cellFile("placements.pb");
    case realShapeFormat: return cellFile("shapes.pb");
    default: return cellFile("nets.pb");
    }
}

void fill(const CellInfo &c, celltools::bench::CellInfo &m)
{
    m.set_i1(c.i1);
    m.set_i2(c.i2);
    m.set_i3(c.i3);
    m.set_i4(c.i4);
}

void fill(const Placement &p, celltools::bench::Placement &m)
{
    m.set_name(p.name);
    m.set_j1(p.j1); m.set_j2(p.j2); m.set_j3(p.j3); m.set_j4(p.j4);
    m.set_cell_name(p.cellName);
    m.set_i1(p.i1); m.set_i2(p.i2); m.set_i3(p.i3); m.set_i4(p.i4);
    m.set_i5(p.i5); m.set_i6(p.i6); m.set_i7(p.i7);
    m.set_x_step(p.xStep); m.set_x_count(p.xCount); m.set_y_step(p.yStep); m.set_y_count(p.yCount);
}

// The six reals go to r1 to r6 in order, matching the array read back in add.
void fill(const RealShape &s, celltools::bench::RealShape &m)
{
    m.set_kind(s.kind);
    m.set_i1(s.i1);
    m.set_r1(s.r[0]); m.set_r2(s.r[1]); m.set_r3(s.r[2]);
    m.set_r4(s.r[3]); m.set_r5(s.r[4]); m.set_r6(s.r[5]);
}

// The message is refilled in place, so that its storage is reused from
// record to record as the DDM's record buffers are.
void fill(const Net &n, celltools::bench::Net &m)
{
    m.set_name(n.name);
    m.set_text(n.text);
    // Repeated fields only grow through add_, so both lists are cleared before refilling.
    m.clear_list1a();
    m.clear_list1b();
    for (int64_t v : n.instances) m.add_list1a(v);
    for (int64_t v : n.terminals) m.add_list1b(v);
    while (m.subs_size() > static_cast<int>(n.subs.size())) m.mutable_subs()->RemoveLast();
    // Existing nested messages are refilled by index and only missing ones appended; e.g. three
    // old subs and one new give two RemoveLast calls above, then sub 0 refilled here.
    for (size_t k = 0; k < n.subs.size(); ++k) {
        celltools::bench::Net *sub = k < static_cast<size_t>(m.subs_size()) ? m.mutable_subs(static_cast<int>(k))
                                                                              : m.add_subs();
        fill(n.subs[k], *sub);
    }
}

uint64_t add(const celltools::bench::CellInfo &m, uint64_t sum)
{
    return addCellInfo(sum, m.i1(), m.i2(), m.i3(), m.i4());
}

uint64_t add(const celltools::bench::Placement &m, uint64_t sum)
{
    const int64_t fields[15] = {m.j1(), m.j2(), m.j3(), m.j4(), m.i1(), m.i2(), m.i3(), m.i4(),
                                m.i5(), m.i6(), m.i7(), m.x_step(), m.x_count(), m.y_step(), m.y_count()};
    // Only the first character of each name enters the sum, as in expectedSum.
    return addPlacement(sum, m.name()[0], m.cell_name()[0], fields);
}

uint64_t add(const celltools::bench::RealShape &m, uint64_t sum)
{
    const double r[6] = {m.r1(), m.r2(), m.r3(), m.r4(), m.r5(), m.r6()};
    return addRealShape(sum, m.kind(), m.i1(), r);
}

uint64_t add(const celltools::bench::Net &m, uint64_t sum)
{
    // list1a's size counts both lists, since fill writes instances and terminals in equal numbers.
    sum = addNetPart(sum, m.name()[0], static_cast<size_t>(m.list1a_size()), m.list1a().data(), m.list1b().data());
    // Nested nets are added after their parent, the order addWholeNet uses, so the sums agree.
    for (const celltools::bench::Net &sub : m.subs()) sum = add(sub, sum);
    return sum;
}

// Truncates the file and writes recordsPerRun delimited messages, stopping at the first failure.
// The coded stream lives in an inner scope so that its destructor hands its buffered bytes to the
// file stream before Close.
template <typename Message, typename Record>
bool writeRun(const std::string &path, const Record &(*record)(size_t))
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    FileOutputStream file(fd, blockSize);
    bool ok = true;
    {
        CodedOutputStream coded(&file);
        Message message;
        for (size_t k = 0; k < recordsPerRun && ok; ++k) {
            fill(record(k), message);
            ok = util::SerializeDelimitedToCodedStream(message, &coded);
        }
        // HadError reports a failure of the underlying file stream that individual writes did not
        // surface.
        ok = ok && !coded.HadError();
    }
    // Close flushes the file stream's buffer and closes the descriptor; both it and every write
    // must succeed.
    return file.Close() && ok;
}

template <typename Message>
bool readRun(const std::string &path, uint64_t &sum)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    FileInputStream file(fd, blockSize);
    bool ok = true;
    sum = 0;
    {
        CodedInputStream coded(&file);
        Message message;
        // Set by a parse only when the stream ended exactly where a message would begin.
        bool cleanEnd = false;
        for (size_t k = 0; k < recordsPerRun && ok; ++k) {
            // Parsing merges into the message: a field left out because
            // it is zero must not keep the previous record's value.
            message.Clear();
            ok = util::ParseDelimitedFromCodedStream(&message, &coded, &cleanEnd);
            sum = add(message, sum);
        }
        // After the expected count, one more parse must fail at a clean end, proving the file
        // holds exactly recordsPerRun messages; a file with an extra message makes this parse
        // succeed and the read fail.
        ok = ok && !util::ParseDelimitedFromCodedStream(&message, &coded, &cleanEnd) && cleanEnd;
    }
    return file.Close() && ok;
}

// Dispatches on the format to the matching message and table; any format other than the first
// three is written as nets.
bool writeRun(Case c)
{
    switch (c.format) {
    case cellInfoFormat: return writeRun<celltools::bench::CellInfo>(fileName(c), cellInfo);
    case placementFormat: return writeRun<celltools::bench::Placement>(fileName(c), placement);
    case realShapeFormat: return writeRun<celltools::bench::RealShape>(fileName(c), realShape);
    default: return writeRun<celltools::bench::Net>(fileName(c), net);
    }
}

bool readRun(Case c, uint64_t &sum)
{
    switch (c.format) {
    case cellInfoFormat: return readRun<celltools::bench::CellInfo>(fileName(c), sum);
    case placementFormat: return readRun<celltools::bench::Placement>(fileName(c), sum);
    case realShapeFormat: return readRun<celltools::bench::RealShape>(fileName(c), sum);
    default: return readRun<celltools::bench::Net>(fileName(c), sum);
    }
}

// The side handed to the shared timed loops.
constexpr Side protobuf{writeRun, readRun, fileName};

void ProtobufWrite(benchmark::State &state) { measureWrites(state, protobuf); }

void ProtobufRead(benchmark::State &state) { measureReads(state, protobuf); }

// Both benchmarks run the five cases registered by addCases.
BENCHMARK(ProtobufWrite)->Apply(addCases);
BENCHMARK(ProtobufRead)->Apply(addCases);

}  // namespace
