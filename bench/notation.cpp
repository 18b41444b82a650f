// Reading and writing the value notation, side by side with nlohmann/json
// reading and writing the same document as JSON.
//
// The document, made once before timing, is about 10 MB of notation: a
// list of records, each a mapping with string keys holding strings,
// integers, lists of strings, lists of small mappings (pins) and a mapping
// of attributes, with nested records a few levels deep.  The JSON document
// holds the same values: a list is an array and a mapping an object.
//
// Parse: parse_value of the text, then the collection that frees what was
// read; nlohmann::json::parse of the JSON, then the destruction of the
// result.  Print: print() of the value read, unsorted and sorted, through
// an output stream into a string; dump() of the JSON value into a string
// (its objects keep their keys sorted).  Each reports documents per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <ostream>
#include <streambuf>
#include <string>

#include "libval/VALTermTable.h"
#include "libval/read.h"

#if CELLTOOLS_BENCH_NLOHMANN
#include <nlohmann/json.hpp>
#endif

using namespace libval;

namespace {

// Writes the same document in both notations.
class DocumentMaker {
public:
    void make(size_t target_size)
    {
        open_list();
        for (size_t i = 0; notation.size() < target_size; ++i) {
            if (i > 0) separator();
            record(0);
        }
        close_list();
    }

    std::string notation;
    std::string json;

private:
    void open_list()
    {
        notation += '{';
        json += '[';
    }
    void close_list()
    {
        notation += '}';
        json += ']';
    }
    void open_mapping()
    {
        notation += "{(";
        json += '{';
    }
    void close_mapping()
    {
        notation += ")}";
        json += '}';
    }
    void separator()
    {
        notation += ',';
        json += ',';
    }
    void key(const std::string &name)
    {
        string(name);
        notation += ':';
        json += ':';
    }
    // Plain identifiers, with now and then a blank, a quote or a line feed.
    void string(const std::string &text)
    {
        notation += '"';
        json += '"';
        for (const char c : text) {
            if (c == '\n') {
                notation += "\\012";
                json += "\\n";
                continue;
            }
            if (c == '"') {
                notation += '\\';
                json += '\\';
            }
            notation += c;
            json += c;
        }
        notation += '"';
        json += '"';
    }
    void integer(int64_t value)
    {
        const std::string digits = std::to_string(value);
        notation += digits;
        json += digits;
    }

    std::string word()
    {
        static const char *const stems[] = {"net", "cell", "pin", "via", "metal", "poly", "clk", "data", "addr"};
        std::string w = stems[random() % std::size(stems)];
        w += std::to_string(random() % 100000);
        const uint64_t extra = random() % 32;
        if (extra == 0) w += " spare";
        if (extra == 1) w += "\"q\"";
        if (extra == 2) w += "\nnext";
        return w;
    }

    void record(int depth)
    {
        open_mapping();
        key("name");
        string(word());
        separator();
        key("id");
        integer(static_cast<int64_t>(random() % 2000000) - 1000000);
        separator();
        key("tags");
        open_list();
        for (uint64_t i = 0, n = random() % 6; i < n; ++i) {
            if (i > 0) separator();
            string(word());
        }
        close_list();
        separator();
        key("pins");
        open_list();
        for (uint64_t i = 0, n = 1 + random() % 5; i < n; ++i) {
            if (i > 0) separator();
            open_mapping();
            key("net");
            string(word());
            separator();
            key("x");
            integer(static_cast<int64_t>(random() % 100000));
            separator();
            key("y");
            integer(static_cast<int64_t>(random() % 100000));
            close_mapping();
        }
        close_list();
        separator();
        key("attrs");
        open_mapping();
        for (uint64_t i = 0, n = random() % 4; i < n; ++i) {
            if (i > 0) separator();
            key("a" + std::to_string(i));
            if (random() % 2 == 0)
                integer(static_cast<int64_t>(random()));
            else
                string(word());
        }
        close_mapping();
        if (depth < 3 && random() % 3 == 0) {
            separator();
            key("children");
            open_list();
            for (uint64_t i = 0, n = 1 + random() % 2; i < n; ++i) {
                if (i > 0) separator();
                record(depth + 1);
            }
            close_list();
        }
        close_mapping();
    }

    std::mt19937_64 random{7};
};

const DocumentMaker &document()
{
    static const DocumentMaker maker = [] {
        DocumentMaker m;
        m.make(10 * 1000 * 1000);
        return m;
    }();
    return maker;
}

void report(benchmark::State &state, size_t bytes)
{
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

VALRef<VALAllocator> read_document()
{
    libstd::STDTextIterator it{document().notation.c_str(), nullptr, 1};
    return parse_value(it);
}

void NotationParse_Val(benchmark::State &state)
{
    for (auto _ : state) {
        {
            VALRef<VALAllocator> value = read_document();
            benchmark::DoNotOptimize(value.get());
        }
        collect();
    }
    report(state, document().notation.size());
}
BENCHMARK(NotationParse_Val)->Unit(benchmark::kMillisecond);

// An output stream's buffer that appends to a string, as dump() does.
class StringOutput : public std::streambuf {
public:
    std::string text;

protected:
    int_type overflow(int_type c) override
    {
        if (c != traits_type::eof()) text += static_cast<char>(c);
        return c;
    }
    std::streamsize xsputn(const char *s, std::streamsize n) override
    {
        text.append(s, static_cast<size_t>(n));
        return n;
    }
};

void print(benchmark::State &state, bool sorted)
{
    const VALRef<VALAllocator> value = read_document();
    size_t size = 0;
    for (auto _ : state) {
        StringOutput text;
        std::ostream out(&text);
        value->print(out, sorted);
        size = text.text.size();
        benchmark::DoNotOptimize(size);
    }
    if (size != document().notation.size()) state.SkipWithError("the printed document differs in size");
    report(state, size);
}

void NotationPrint_Val(benchmark::State &state) { print(state, false); }
void NotationPrintSorted_Val(benchmark::State &state) { print(state, true); }
BENCHMARK(NotationPrint_Val)->Unit(benchmark::kMillisecond);
BENCHMARK(NotationPrintSorted_Val)->Unit(benchmark::kMillisecond);

#if CELLTOOLS_BENCH_NLOHMANN
void NotationParse_Json(benchmark::State &state)
{
    for (auto _ : state) {
        nlohmann::json value = nlohmann::json::parse(document().json);
        benchmark::DoNotOptimize(value);
    }
    report(state, document().json.size());
}
BENCHMARK(NotationParse_Json)->Unit(benchmark::kMillisecond);

void NotationPrint_Json(benchmark::State &state)
{
    const nlohmann::json value = nlohmann::json::parse(document().json);
    size_t size = 0;
    for (auto _ : state) {
        const std::string text = value.dump();
        size = text.size();
        benchmark::DoNotOptimize(size);
    }
    report(state, size);
}
BENCHMARK(NotationPrint_Json)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
