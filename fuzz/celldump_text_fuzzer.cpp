// celldump's reader of the text form: arbitrary text given as a record of
// any format either is refused with a TextError or fills the record
// buffer; a record read is printed, and that line must read back to the
// same line.  Input: byte 0 chooses the format (an index into the formats
// that exist), the rest is the line.
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "formats.h"
#include "fuzz_support.h"
#include "text_form.h"

extern "C" void dmOnError(const char *) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    const celldump::Format &format = *celldump::findFormat(fuzzing::formats[data[0] % fuzzing::formatCount]);
    const std::string_view line(reinterpret_cast<const char *>(data + 1), size - 1);

    celldump::releaseRecord(format);
    try {
        celldump::parseRecord(line, format);
    } catch (const celldump::TextError &) {
        celldump::releaseRecord(format);
        return 0;
    } catch (const std::bad_alloc &) {
        celldump::releaseRecord(format);
        return 0;
    }
    std::string printed;
    celldump::printRecord(printed, format);
    celldump::releaseRecord(format);

    const std::string_view again(printed.data(), printed.size() - 1);  // without its newline
    try {
        celldump::parseRecord(again, format);
    } catch (const celldump::TextError &) {
        std::abort();  // a printed record that does not read back
    }
    std::string reprinted;
    celldump::printRecord(reprinted, format);
    celldump::releaseRecord(format);
    if (reprinted != printed) std::abort();
    return 0;
}
