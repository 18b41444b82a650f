// Circuit cells: instances (mc), terminals, nets, for the sample project a
// source text (sls), and the simulator's output vsm and vsm.o.
#include <vector>

#include "ddm_io.h"
#include "views.h"

namespace mkproject {

namespace {

// Writes one record 100 per placement into mc, naming instances x1, x2, ... in placement order; a
// placement with copies > 0 gets one array dimension from 0 to copies.
void writeInstances(const NewCell &cell, const std::vector<CellPlan> &cells, const CellPlan &plan)
{
    Stream mc(cell, "mc");
    int number = 0;
    for (const Placement &placement : plan.placements) {
        // An arrayed instance has one dimension running from 0 to copies.
        int64_t lower[1] = {0};
        int64_t upper[1] = {placement.copies};
        DmCirRecord100 &r = cirRecord100;
        // The record buffer is shared, so it is reset each time; otherwise an unarrayed placement
        // would inherit the previous one's count and array pointers.
        r = DmCirRecord100{};
        setName(r.cellName, cells[placement.child].name);
        setName(r.name2, "x" + std::to_string(++number));
        r.i1 = 0;
        if (placement.copies > 0) {
            r.count = 1;
            r.list1 = lower;
            r.list2 = upper;
        }
        mc.put(100);
        r.list1 = r.list2 = nullptr;  // the arrays end here
    }
    mc.close();
}

void writeTerminals(const NewCell &cell, const std::vector<std::string> &terminals)
{
    Stream term(cell, "term");
    for (const std::string &name : terminals) {
        cirRecord101 = DmCirRecord101{};
        setName(cirRecord101.name, name);
        term.put(101);
    }
    term.close();
}

// One net per terminal, joining it to terminals of the instances: pairs of
// instance number (0 for the cell itself) and terminal number.
void writeNets(const NewCell &cell, const CellPlan &plan, const std::vector<std::string> &terminals,
               Random &random)
{
    Stream net(cell, "net");
    const int64_t instances = static_cast<int64_t>(plan.placements.size());
    for (const std::string &name : terminals) {
        std::vector<int64_t> instance, terminal;
        // Each net joins 1 to 3 terminals; instance numbers run from 0 to the number of
        // placements, terminal numbers from 0 to 5.
        const int64_t joins = random.between(1, 3);
        for (int64_t i = 0; i < joins; ++i) {
            instance.push_back(random.between(0, instances));
            terminal.push_back(random.between(0, 5));
        }
        DmCirRecord102 &r = cirRecord102;
        r = DmCirRecord102{};
        setName(r.name, name);
        r.count1 = joins;
        // The pointers refer to the local vectors, so they are valid only up to put and are
        // cleared right after it.
        r.list1a = instance.data();
        r.list1b = terminal.data();
        net.put(102);
        r.list1a = r.list1b = nullptr;
    }
    net.close();
}

void writeSource(const NewCell &cell, const std::vector<CellPlan> &cells, const CellPlan &plan,
                 const std::vector<std::string> &terminals)
{
    Stream sls(cell, "sls");
    // For cell blk_3 with terminals a and b the first line is "network blk_3 (terminal a, b)";
    // with no terminals it is "network blk_3 (terminal)".
    std::string text = "network " + std::string(cell.name()) + " (terminal";
    for (size_t i = 0; i < terminals.size(); ++i) text += (i == 0 ? " " : ", ") + terminals[i];
    text += ")\n{\n";
    int number = 0;
    for (const Placement &placement : plan.placements)
        text += "    {x" + std::to_string(++number) + "} " + cells[placement.child].name + " ();\n";
    text += "}\n";
    sls.print(text);
    sls.close();
}

void writeSimulatorOutput(const NewCell &cell, const std::vector<std::string> &terminals, Random &random)
{
    Stream vsm(cell, "vsm");
    vsm.print("vsm " + std::string(cell.name()) + "\n");
    for (const std::string &name : terminals)
        vsm.print("node " + name + " " + std::to_string(random.between(0, 9999)) + "\n");
    vsm.close();

    // The object is 256 to 2048 bytes, each byte taken from random.next() cut to a char.
    std::vector<char> object(static_cast<size_t>(random.between(256, 2048)));
    for (char &byte : object) byte = static_cast<char>(random.next());
    Stream compiled(cell, "vsm.o");
    cirRecord103.data = object.data();
    cirRecord103.length = static_cast<int64_t>(object.size());
    compiled.put(103);
    // Reset so the buffer no longer points at object, which is freed when the function returns.
    cirRecord103 = DmCirRecord103{};
    compiled.close();
}

}  // namespace

void writeCircuitCell(const Context &context, const std::vector<CellPlan> &cells, uint32_t index)
{
    const CellPlan &plan = cells[index];
    Random random(context.options.seed, circuitContents, index);
    NewCell cell(context.project, plan.name, "circuit");
    // With mcOnly only the instances are written, and no terminals are drawn from random.
    if (context.options.mcOnly) {
        writeInstances(cell, cells, plan);
        cell.commit();
        return;
    }
    // terminalNames, writeNets and writeSimulatorOutput draw from the same generator in this
    // order, so reordering these calls changes what is written.
    const std::vector<std::string> terminals = terminalNames(plan, random);

    writeInstances(cell, cells, plan);
    writeTerminals(cell, terminals);
    writeNets(cell, plan, terminals, random);
    // bench leaves out only the sls source; vsm and vsm.o are still written.
    if (!context.options.bench) writeSource(cell, cells, plan, terminals);
    writeSimulatorOutput(cell, terminals, random);
    // An exception thrown before this point leaves the cell to NewCell's destructor, which
    // abandons it.
    cell.commit();
}

}  // namespace mkproject
