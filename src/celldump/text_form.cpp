// Printing records as text and reading them back.  Every value is printed
// so that reading it gives the same bits: the round trip text -> stream ->
// text is exact.
#include "text_form.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "ddm.h"

namespace celldump {

namespace {

// The DDM reads texts through a buffer of 256 bytes, and nested records
// no deeper than this.
constexpr size_t longestText = 255;
// readValue refuses a records field once its depth reaches this, so a line of deeply nested braces
// cannot recurse without bound.
constexpr int deepestNesting = 500;

// Treats the bytes at a Field's offset in a record buffer as a T; the offset must come from the
// Field table of that very buffer, or the access lands on the wrong member.
template <typename T>
T &at(void *record, size_t offset)
{
    return *reinterpret_cast<T *>(static_cast<char *>(record) + offset);
}

// The read-only twin, used by the printing side.
template <typename T>
const T &at(const void *record, size_t offset)
{
    return *reinterpret_cast<const T *>(static_cast<const char *>(record) + offset);
}

// ---------------------------------------------------------------- printing

template <typename Number>
void printNumber(std::string &out, Number value)
{
    // Without a precision, to_chars writes the shortest text that from_chars reads back to the
    // same value, which is what keeps doubles exact through the round trip.
    char digits[64];
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

// Quote and backslash get a backslash, bytes 32 to 126 stay as they are, and every other byte
// becomes three octal digits: a newline (10) prints as \012, byte 200 as \310, so a record always
// stays on one line.
void printQuoted(std::string &out, std::string_view text)
{
    out += '"';
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte >= 32 && byte < 127) {
            out += c;
        } else {
            out += '\\';
            out += static_cast<char>('0' + (byte >> 6));
            out += static_cast<char>('0' + (byte >> 3 & 7));
            out += static_cast<char>('0' + (byte & 7));
        }
    }
    out += '"';
}

// Declared ahead because records fields print their elements through it.
void printFields(std::string &out, const void *record, std::span<const Field> fields, bool leadingBlank);

void printValue(std::string &out, const void *record, const Field &field)
{
    switch (field.kind) {
    case Kind::integer: printNumber(out, at<int64_t>(record, field.offset)); break;
    case Kind::int32: printNumber(out, at<int32_t>(record, field.offset)); break;
    case Kind::int16: printNumber(out, at<int16_t>(record, field.offset)); break;
    case Kind::uint32: printNumber(out, at<uint32_t>(record, field.offset)); break;
    case Kind::byte: printNumber(out, static_cast<int>(at<unsigned char>(record, field.offset))); break;
    case Kind::real: printNumber(out, at<double>(record, field.offset)); break;
    case Kind::name: {
        const char *name = &at<char>(record, field.offset);
        // strnlen stops at the array's end, so a name with no terminating null prints all
        // `capacity` bytes.
        printQuoted(out, std::string_view(name, strnlen(name, field.capacity)));
        break;
    }
    case Kind::text: {
        const char *text = at<char *>(record, field.offset);
        // A null text prints as an empty one.
        printQuoted(out, text != nullptr ? text : "");
        break;
    }
    case Kind::list: {
        const int64_t count = at<int64_t>(record, field.countOffset);
        const int64_t *list = at<int64_t *>(record, field.offset);
        out += '[';
        // The count comes from the record's count field; a null list prints as [] whatever that
        // count says.
        for (int64_t k = 0; list != nullptr && k < count; ++k) {
            if (k > 0) out += ',';
            printNumber(out, list[k]);
        }
        out += ']';
        break;
    }
    case Kind::records: {
        const int64_t count = at<int64_t>(record, field.countOffset);
        const char *elements = at<char *>(record, field.offset);
        out += '[';
        for (int64_t k = 0; elements != nullptr && k < count; ++k) {
            if (k > 0) out += ',';
            out += '{';
            // Elements sit element->size bytes apart, and their first field gets no blank, giving
            // for example [{a=1 b=2},{a=3 b=4}].
            printFields(out, elements + static_cast<size_t>(k) * field.element->size, field.element->fields, false);
            out += '}';
        }
        out += ']';
        break;
    }
    // Each byte becomes two lowercase hexadecimal digits with no separator or brackets: bytes 0xA5
    // 0x07 print as a507.
    case Kind::bytes: {
        static const char hex[] = "0123456789abcdef";
        const int64_t length = at<int64_t>(record, field.countOffset);
        const char *data = at<char *>(record, field.offset);
        for (int64_t k = 0; data != nullptr && k < length; ++k) {
            const auto byte = static_cast<unsigned char>(data[k]);
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
        break;
    }
    }
}

// Only the first field's blank depends on leadingBlank; every later field is preceded by one.
void printFields(std::string &out, const void *record, std::span<const Field> fields, bool leadingBlank)
{
    for (const Field &field : fields) {
        if (leadingBlank) out += ' ';
        leadingBlank = true;
        out += field.name;
        out += '=';
        printValue(out, record, field);
    }
}

// ---------------------------------------------------------------- reading

// A position in the line being read.
class Cursor {
public:
    explicit Cursor(std::string_view text) : _text(text) {}

    bool atEnd() const { return _pos == _text.size(); }
    size_t remaining() const { return _text.size() - _pos; }
    char peek() const { return atEnd() ? '\0' : _text[_pos]; }
    // peek gives '\0' at the end, so the atEnd test keeps take('\0') from matching the end of the
    // line.
    bool take(char c)
    {
        if (peek() != c || atEnd()) return false;
        ++_pos;
        return true;
    }
    void expect(char c, const char *what)
    {
        if (!take(c)) fail(std::string("expected ") + what);
    }
    // substr stops at the end of the text, so a word cut short by the end of the line compares
    // unequal and fails.
    void expectWord(std::string_view word, const std::string &what)
    {
        if (_text.substr(_pos, word.size()) != word) fail("expected " + what);
        _pos += word.size();
    }

    // The characters up to the first of stops (or the end).
    std::string_view until(std::string_view stops)
    {
        // The stop character itself is not taken; the cursor is left on it.
        size_t end = _text.find_first_of(stops, _pos);
        if (end == std::string_view::npos) end = _text.size();
        std::string_view word = _text.substr(_pos, end - _pos);
        _pos = end;
        return word;
    }

    [[noreturn]] void fail(const std::string &what) const
    {
        // Columns are counted from 1; the caller turns the thrown TextError into its message.
        throw TextError(what + " (column " + std::to_string(_pos + 1) + ")");
    }

private:
    std::string_view _text;
    size_t _pos = 0;
};

// A number ends at the blank before the next field or at the punctuation of a list or nested
// record.
constexpr std::string_view numberStops = " ,]}";

template <typename Number>
Number readNumber(Cursor &in, const char *name)
{
    std::string_view word = in.until(numberStops);
    Number value{};
    // The whole word must be used: 12x and +5 both fail as not a number; for doubles from_chars
    // also takes inf and nan.
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (word.empty() || end != word.data() + word.size() || error == std::errc::invalid_argument)
        in.fail(std::string(name) + ": not a number");
    if (error == std::errc::result_out_of_range) in.fail(std::string(name) + ": out of range");
    return value;
}

template <typename Small>
Small readSmall(Cursor &in, const char *name)
{
    // Read as int64_t and then range-checked, so -1 or 4294967296 for a uint32 field, or 256 for a
    // byte, fails as out of range.
    const int64_t value = readNumber<int64_t>(in, name);
    if (value < std::numeric_limits<Small>::min() || value > std::numeric_limits<Small>::max())
        in.fail(std::string(name) + ": out of range");
    return static_cast<Small>(value);
}

int octalDigit(Cursor &in)
{
    const char c = in.peek();
    if (c < '0' || c > '7') in.fail("expected an octal digit");
    in.take(c);
    return c - '0';
}

std::string readQuoted(Cursor &in, const Field &field)
{
    in.expect('"', "a text in double quotes");
    std::string text;
    for (;;) {
        if (in.atEnd()) in.fail(std::string(field.name) + ": text without its closing quote");
        const char c = in.peek();
        in.take(c);
        if (c == '"') break;
        if (c == '\0') in.fail(std::string(field.name) + ": a text cannot hold a null byte");
        if (c != '\\') {
            text += c;
            continue;
        }
        if (in.take('"')) {
            text += '"';
        } else if (in.take('\\')) {
            text += '\\';
        } else {
            int value = octalDigit(in) * 64;
            value += octalDigit(in) * 8;
            value += octalDigit(in);
            // \000 would end the C string early and \400 to \777 (up to 511) fit no byte, so both
            // are refused.
            if (value == 0 || value > 255) in.fail(std::string(field.name) + ": no such character");
            text += static_cast<char>(value);
        }
    }
    // A name keeps one byte of its array for the terminating null.
    const size_t longest = field.kind == Kind::name ? field.capacity - 1 : longestText;
    if (text.size() > longest)
        in.fail(std::string(field.name) + ": longer than " + std::to_string(longest) + " characters");
    return text;
}

std::vector<int64_t> readList(Cursor &in, const Field &field)
{
    std::vector<int64_t> numbers;
    in.expect('[', "a list in brackets");
    if (in.take(']')) return numbers;
    // Numbers are separated by commas alone; a blank after a comma fails as not a number.
    do numbers.push_back(readNumber<int64_t>(in, field.name));
    while (in.take(','));
    in.expect(']', "`,' or `]'");
    return numbers;
}

// The count that a list, nested records or raw bytes must match, read
// before them.
size_t countOf(Cursor &in, const void *record, const Field &field)
{
    // The count field precedes the counted field in declaration order, so readFields has already
    // stored it: a count of 3 makes the list below need exactly three numbers.
    const int64_t count = at<int64_t>(record, field.countOffset);
    if (count < 0) in.fail(std::string(field.name) + ": the count before it is negative");
    return static_cast<size_t>(count);
}

template <typename T>
T *allocate(size_t count)
{
    // An empty block is null, as printing expects for an empty list or block.
    if (count == 0) return nullptr;
    auto *block = static_cast<T *>(std::calloc(count, sizeof(T)));
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void readFields(Cursor &in, void *record, std::span<const Field> fields, bool leadingBlank, int depth);

void readValue(Cursor &in, void *record, const Field &field, int depth)
{
    switch (field.kind) {
    case Kind::integer: at<int64_t>(record, field.offset) = readNumber<int64_t>(in, field.name); break;
    case Kind::int32: at<int32_t>(record, field.offset) = readSmall<int32_t>(in, field.name); break;
    case Kind::int16: at<int16_t>(record, field.offset) = readSmall<int16_t>(in, field.name); break;
    case Kind::uint32: at<uint32_t>(record, field.offset) = readSmall<uint32_t>(in, field.name); break;
    case Kind::byte: at<unsigned char>(record, field.offset) = readSmall<unsigned char>(in, field.name); break;
    case Kind::real: at<double>(record, field.offset) = readNumber<double>(in, field.name); break;
    case Kind::name: {
        const std::string text = readQuoted(in, field);
        // The terminating null is copied too; readQuoted has already kept the text within capacity
        // - 1.
        std::memcpy(&at<char>(record, field.offset), text.c_str(), text.size() + 1);
        break;
    }
    case Kind::text: {
        char *copy = dmStrDup(readQuoted(in, field).c_str());
        if (copy == nullptr) throw std::bad_alloc();
        // The copy goes into the buffer at once, so releaseRecord frees it even if a later field
        // fails.
        at<char *>(record, field.offset) = copy;
        break;
    }
    case Kind::list: {
        const size_t count = countOf(in, record, field);
        const std::vector<int64_t> numbers = readList(in, field);
        if (numbers.size() != count)
            in.fail(std::string(field.name) + ": " + std::to_string(numbers.size()) + " numbers where the count is " +
                    std::to_string(count));
        auto *list = allocate<int64_t>(count);
        if (count > 0) std::memcpy(list, numbers.data(), count * sizeof(int64_t));
        at<int64_t *>(record, field.offset) = list;
        break;
    }
    case Kind::records: {
        if (depth >= deepestNesting) in.fail(std::string(field.name) + ": nested too deeply");
        const size_t count = countOf(in, record, field);
        // Each record takes at least two characters ("{}"): a count beyond
        // what the line could hold is not worth an allocation.
        if (count > in.remaining() / 2)
            in.fail(std::string(field.name) + ": fewer nested records than the count of " + std::to_string(count));
        // Allocated before it is filled, so that what a failure leaves is
        // held by the buffer.
        char *elements = nullptr;
        if (count > 0) {
            // calloc zeroes the elements, so their pointers stay null until filled and releasing a
            // half-read record frees nothing stray.
            elements = static_cast<char *>(std::calloc(count, field.element->size));
            if (elements == nullptr) throw std::bad_alloc();
        }
        at<char *>(record, field.offset) = elements;
        in.expect('[', "nested records in brackets");
        for (size_t k = 0; k < count; ++k) {
            if (k > 0) in.expect(',', "`,' between nested records");
            in.expect('{', "a nested record in braces");
            readFields(in, elements + k * field.element->size, field.element->fields, false, depth + 1);
            in.expect('}', "`}' after the nested record");
        }
        // After count elements another comma or brace means the text holds more elements than the
        // count.
        if (in.peek() == ',' || in.peek() == '{')
            in.fail(std::string(field.name) + ": more nested records than the count of " + std::to_string(count));
        in.expect(']', "`]' after the nested records");
        break;
    }
    case Kind::bytes: {
        const size_t count = countOf(in, record, field);
        // Hexadecimal digits run to the next blank; 2 * count digits are needed, so a length of 3
        // takes 6.
        const std::string_view digits = in.until(" ");
        if (digits.size() != 2 * count)
            in.fail(std::string(field.name) + ": " + std::to_string(digits.size()) +
                    " hexadecimal digits where a length of " + std::to_string(count) + " takes " +
                    std::to_string(2 * count));
        char *data = allocate<char>(count);
        at<char *>(record, field.offset) = data;
        for (size_t k = 0; k < count; ++k) {
            unsigned value = 0;
            // Each pair is read in base 16: a5 gives 165; uppercase digits are accepted too.
            auto [end, error] = std::from_chars(digits.data() + 2 * k, digits.data() + 2 * k + 2, value, 16);
            if (error != std::errc() || end != digits.data() + 2 * k + 2)
                in.fail(std::string(field.name) + ": not a hexadecimal byte");
            data[k] = static_cast<char>(value);
        }
        break;
    }
    }
}

void readFields(Cursor &in, void *record, std::span<const Field> fields, bool leadingBlank, int depth)
{
    for (const Field &field : fields) {
        // Fields must appear with exactly this spelling and in declaration order; none may be left
        // out or reordered.
        const std::string start = (leadingBlank ? " " : "") + std::string(field.name) + "=";
        in.expectWord(start, std::string("the field `") + field.name + "'");
        leadingBlank = true;
        readValue(in, record, field, depth);
    }
}

}  // namespace

void printRecord(std::string &out, const Format &format)
{
    printNumber(out, format.number);
    printFields(out, format.buffer, format.fields, true);
    // fieldsForKind looks at the kind already in the buffer to choose the rest of the fields.
    if (format.fieldsForKind != nullptr) printFields(out, format.buffer, format.fieldsForKind(format.buffer), true);
    out += '\n';
}

int lineFormat(std::string_view line)
{
    Cursor in(line);
    // Only the leading number is read, so the caller can compare it with the stream's format
    // before parsing the rest.
    return readNumber<int>(in, "the format");
}

void parseRecord(std::string_view line, const Format &format)
{
    Cursor in(line);
    in.expectWord(std::to_string(format.number), "the format number");
    readFields(in, format.buffer, format.fields, true, 0);
    // Called only after the first readFields, so the kind it looks at is the one just read from
    // this line.
    if (format.fieldsForKind != nullptr) readFields(in, format.buffer, format.fieldsForKind(format.buffer), true, 0);
    if (!in.atEnd()) in.fail("unexpected text after the record");
}

void releaseRecord(const Format &format)
{
    // The data of a raw block is freed here rather than by the DDM, as the pointer was set by
    // parsing; other formats go through dmFreeRecordData.
    if (format.raw) std::free(static_cast<DmCirRecord103 *>(format.buffer)->data);
    else dmFreeRecordData(format.number);
    // Zeroing leaves null pointers and zero counts, so the next parse starts clean and freeing
    // again finds nothing to free.
    std::memset(format.buffer, 0, format.size);
}

}  // namespace celldump
