// Layout format 22: a record kept as a line of text rather than packed.
// The line is the kind followed by the fields of that kind.
#include <cctype>
#include <cinttypes>

#include "records_internal.h"

namespace {

using ddm::records::View;

int broken() { return ddm::records::readFailure(View::layout, 22); }

int writeError() { return ddm::records::writeFailure(View::layout, 22); }

void skipSpace(FILE *file)
{
    int c;
    while ((c = getc(file)) != EOF && std::isspace(c)) {
    }
    if (c != EOF) ungetc(c, file);
}

// A word longer than its field is cut; the rest of it must not be taken
// for the next field.
void skipRestOfWord(FILE *file)
{
    int c;
    while ((c = getc(file)) != EOF && !std::isspace(c)) {
    }
    if (c != EOF) ungetc(c, file);
}

bool readName(FILE *file, char (&field)[256])
{
    if (std::fscanf(file, "%255s", field) != 1) return false;
    if (std::strlen(field) == sizeof field - 1) skipRestOfWord(file);
    return true;
}

// The optional last text of kind 3 is looked for on the same line only:
// a line without it must not take the first word of the next record.
bool readLastText(FILE *file, char (&field)[492])
{
    int c;
    while ((c = getc(file)) == ' ' || c == '\t') {
    }
    if (c == EOF) return false;
    ungetc(c, file);
    if (std::isspace(c)) return false;
    if (std::fscanf(file, "%491s", field) != 1) return false;
    if (std::strlen(field) == sizeof field - 1) skipRestOfWord(file);
    return true;
}

// "~" stands for an empty text.
template <size_t N>
void emptyTilde(char (&field)[N])
{
    if (field[0] == '~') field[0] = '\0';
}

int getKind3(FILE *file, DmGeoRecord22 &g)
{
    g.t3[0] = '\0';
    if (!readName(file, g.t1) || !readName(file, g.t2)) return broken();
    if (std::fscanf(file, "%d %lg %lg %lg %lg", &g.n, &g.r1, &g.r2, &g.r3, &g.r4) != 5) return broken();
    int items = readLastText(file, g.t3) ? 8 : 7;
    skipSpace(file);
    emptyTilde(g.t1);
    emptyTilde(g.t2);
    emptyTilde(g.t3);
    return items;
}

int getKind2(FILE *file, DmGeoRecord22 &g)
{
    if (std::fscanf(file, "%lg %lg %lg %lg ~%1023[^~]", &g.r1, &g.r2, &g.r5, &g.r6, g.text) != 5)
        return broken();
    // Up to and including the closing '~', also past a text that was cut.
    int c;
    while ((c = getc(file)) != EOF && c != '~') {
    }
    skipSpace(file);
    return 5;
}

// The text of a field for printing: at most the field's width, "~" for
// an empty one.
template <size_t N>
int width(const char (&field)[N])
{
    return field[0] == '\0' ? 1 : static_cast<int>(strnlen(field, N - 1));
}

template <size_t N>
const char *shown(const char (&field)[N])
{
    return field[0] == '\0' ? "~" : field;
}

int putKind3(FILE *file, DmGeoRecord22 &g)
{
    // The reader splits the line at blanks: t1 must hold none.
    for (char &c : g.t1) {
        if (c == '\0') break;
        if (c < '!' || c > '~') c = '_';
    }
    return std::fprintf(file, "%.*s %.*s %d %.8g %.8g %.8g %.8g %.*s\n", width(g.t1), shown(g.t1),
                        width(g.t2), shown(g.t2), g.n, g.r1, g.r2, g.r3, g.r4, width(g.t3), shown(g.t3));
}

}  // namespace

namespace ddm::records {

int getLayoutText(FILE *file)
{
    DmGeoRecord22 &g = geoRecord22;
    int kind = 0;
    int got = std::fscanf(file, "%d", &kind);
    if (got == EOF) return 0;
    if (got != 1) return broken();
    g.kind = kind;
    switch (kind) {
    case 0:
        if (std::fscanf(file, "%" SCNd64 " %" SCNd64, &g.a, &g.b) != 2) return broken();
        skipSpace(file);
        return 2;
    case 1:
        if (std::fscanf(file, "%lg %lg %lg %lg %d", &g.r1, &g.r2, &g.r3, &g.r4, &g.n) != 5) return broken();
        skipSpace(file);
        return 5;
    case 2: return getKind2(file, g);
    case 3: return getKind3(file, g);
    default: return 1;
    }
}

int putLayoutText(FILE *file)
{
    DmGeoRecord22 &g = geoRecord22;
    if (std::fprintf(file, "%d ", g.kind) < 0) return writeError();
    int result = 0;
    switch (g.kind) {
    case 0: result = std::fprintf(file, "%" PRId64 " %" PRId64 "\n", g.a, g.b); break;
    case 1: result = std::fprintf(file, "%.8g %.8g %.8g %.8g %d\n", g.r1, g.r2, g.r3, g.r4, g.n); break;
    case 2:
        result = std::fprintf(file, "%.8g %.8g %.8g %.8g ~%.*s~\n", g.r1, g.r2, g.r5, g.r6,
                              static_cast<int>(sizeof g.text - 1), g.text);
        break;
    case 3: result = putKind3(file, g); break;
    default: break;
    }
    return result < 0 || ferror(file) ? writeError() : 0;
}

}  // namespace ddm::records
