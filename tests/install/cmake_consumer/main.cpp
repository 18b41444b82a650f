// Uses the installed libraries as an application would: the support
// library's start-up, application object, argument parser and files, the
// DDM to write a circuit cell that places another and read it back, and
// the value library to hold what it read.
#include <cstdlib>
#include <iostream>
#include <string>

#include <ddm.h>
#include <libstd/STDApplication.h>
#include <libstd/STDArgumentParser.h>
#include <libstd/STDException.h>
#include <libstd/STDString.h>
#include <libstd/threads.h>
#include <libval/VALInteger.h>
#include <libval/VALList.h>
#include <libval/VALRef.h>
#include <libval/VALString.h>

extern "C" void dmOnError(const char *text)
{
    std::cerr << "cmake_consumer: ";
    dmReportError(text);
    std::exit(1);
}

namespace {

// Writes cell's mc stream: one instance of child, arrayed 0 to 3.
void writeInstance(DmProjectKey *project, const std::string &cell, const std::string &child)
{
    DmCellKey *key = dmCheckOut(project, cell.c_str(), "circuit", DM_NEW_CELL);
    DmStreamKey *mc = dmOpenStream(key, "mc", "w");
    int64_t lower[] = {0};
    int64_t upper[] = {3};
    cirRecord100 = DmCirRecord100{};
    child.copy(cirRecord100.cellName, sizeof cirRecord100.cellName - 1);
    cirRecord100.count = 1;
    cirRecord100.list1 = lower;
    cirRecord100.list2 = upper;
    dmPutDesignData(mc, 100);
    cirRecord100 = DmCirRecord100{};
    dmCheckIn(key, DM_RELEASE);
}

// The placements of cell as text, and as values: {cell,child,upper}.
std::string readInstances(DmProjectKey *project, const std::string &cell, libval::VALGenericList &values)
{
    DmCellKey *key = dmCheckOut(project, cell.c_str(), "circuit", DM_READ_ONLY);
    DmStreamKey *mc = dmOpenStream(key, "mc", "r");
    std::string text;
    while (dmGetDesignData(mc, 100) > 0) {
        text += libstd::format_string("%s places %s [%lld..%lld]\n", cell.c_str(), cirRecord100.cellName,
                                      static_cast<long long>(cirRecord100.list1[0]),
                                      static_cast<long long>(cirRecord100.list2[0]));
        values.append(new libval::VALString(cell));
        values.append(new libval::VALString(cirRecord100.cellName));
        values.append(new libval::VALInteger(cirRecord100.list2[0]));
        dmFreeRecordData(100);
    }
    dmCheckIn(key, DM_RELEASE);
    return text;
}

}  // namespace

int main(int argc, char **argv)
{
    libstd::initialize();
    libstd::STDApplication application;
    try {
        libstd::STDArgumentParser parser;
        parser.add_option("--cell", 1);
        parser.add_option("--child", 1);
        parser.parse(argc - 1, argv + 1);

        dmStart("cmake_consumer");
        DmProjectKey *project = dmOpenProject(".", 3);
        writeInstance(project, parser.get_string("--cell"), parser.get_string("--child"));
        libval::VALRef<libval::VALGenericList> values(new libval::VALGenericList);
        libstd::write_file(readInstances(project, parser.get_string("--cell"), *values), "summary.txt");
        dmStop();
        std::cout << libstd::read_file("summary.txt") << values->to_string() << "\n";
    } catch (const libstd::STDException &e) {
        std::cerr << e.full_message() << std::endl;
        return 1;
    }
    return 0;
}
