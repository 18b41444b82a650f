// Fuzzes the maskdata reader on arbitrary file contents.  Whatever it
// accepts must be whole: every mask slot filled exactly once, names and
// texts within their fields.
//
// Input: the file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "process_internal.h"

// Any error text handed to this hook is dropped; the checks below judge the reader only by the
// result it returns.
extern "C" void dmOnError(const char *) {}

namespace {

void check(bool condition)
{
    // Aborting makes the fuzzer record the input as a crash, so every broken rule below surfaces
    // as a failure.
    if (!condition) std::abort();
}

void checkProcess(const DmProcess &p)
{
    // A process the reader accepts holds at least one mask and no more than the table holds, and
    // it takes the process name "cmos" from the path given to parseMaskdata.
    check(p.maskCount >= 1 && p.maskCount <= DM_MAXMASKS);
    check(std::strcmp(p.processName, "cmos") == 0);
    check(p.description1 != nullptr && p.description2 != nullptr);
    // Slot i must hold mask number i, so each slot from 0 to maskCount-1 is filled exactly once
    // and in order.
    for (int32_t i = 0; i < p.maskCount; ++i) {
        check(p.maskNumbers[i] == i);
        // strnlen stops at the field's end, so an unterminated name is not read past the field; a
        // length equal to DM_MASKNAME_SIZE means no terminator fits.
        const size_t length = strnlen(p.maskNames[i], DM_MASKNAME_SIZE);
        check(length > 0 && length < DM_MASKNAME_SIZE);
        check(p.maskComments[i] != nullptr && std::strlen(p.maskComments[i]) <= ddm::process::maxLineLength);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    // fmemopen takes a non-const buffer, so the input is copied first.
    std::vector<char> bytes(data, data + size);
    FILE *file = fmemopen(bytes.data(), bytes.size(), "r");
    if (file == nullptr) std::abort();
    ddm::process::MaskdataResult result = ddm::process::parseMaskdata(file, "/install/process/cmos/maskdata");
    std::fclose(file);

    using Result = ddm::process::MaskdataResult;
    switch (result.status) {
    case Result::ok: checkProcess(result.store->data); break;
    // This status is accepted only for a count of zero or one above DM_MAXMASKS.
    case Result::badMaskCount: check(result.maskCount == 0 || result.maskCount > DM_MAXMASKS); break;
    case Result::badContent: check(result.line >= 0); break;
    // Running out of memory counts as a failure, the same as a broken check.
    case Result::noMemory: std::abort();
    }
    return 0;
}
