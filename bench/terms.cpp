// Hash-consing and collection in the value library.
//
// Intern: n distinct strings are interned, then each is looked up again by
// interning an equal string, on both sides: libval terms (to_term of a
// VALString) and boost::flyweight<std::string> with its hashed factory.
// The strings are made before timing; what each side releases afterwards
// (a collection, or dropping the flyweights) is timed in InternAndRelease
// only.  Each side holds its results in a vector whose capacity is kept
// between runs.
//
// ToTermLists and CollectHalf: 100,000 small lists (3 to 8 children,
// integers and strings, one list in five a duplicate of an earlier one)
// are made before timing; one benchmark times their conversion to terms,
// the other a collection that frees about half of all values.  Both
// report values handled per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "libval/VALInteger.h"
#include "libval/VALList.h"
#include "libval/VALRef.h"
#include "libval/VALString.h"
#include "libval/VALTermTable.h"

#if CELLTOOLS_BENCH_FLYWEIGHT
#include <boost/flyweight.hpp>
#include <boost/flyweight/hashed_factory.hpp>
#endif

using namespace libval;

namespace {

// n distinct identifiers of 6 to 30 characters, most too long for the
// short-string buffer of std::string.
std::vector<std::string> distinct_strings(size_t n)
{
    std::mt19937_64 random(42);
    std::vector<std::string> strings;
    strings.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        std::string s = "net" + std::to_string(i) + "_";
        const size_t tail = random() % 20;
        for (size_t k = 0; k < tail; ++k) s += static_cast<char>('a' + random() % 26);
        strings.push_back(std::move(s));
    }
    return strings;
}

const std::vector<std::string> &strings_for(size_t n)
{
    static std::vector<std::string> small = distinct_strings(100000);
    static std::vector<std::string> large = distinct_strings(1000000);
    return n == small.size() ? small : large;
}

struct ValSide {
    std::vector<VALRef<VALString>> held;

    void intern_all(const std::vector<std::string> &strings)
    {
        held.reserve(strings.size());
        for (const std::string &s : strings) {
            held.emplace_back(new VALString(s));
            held.back().to_term();
        }
    }
    bool look_up_all(const std::vector<std::string> &strings)
    {
        for (size_t i = 0; i < strings.size(); ++i) {
            VALAllocator *value = new VALString(strings[i]);
            to_term(&value);
            if (value != held[i].get()) return false;
        }
        return true;
    }
    void release()
    {
        held.clear();
        collect();
    }
};

#if CELLTOOLS_BENCH_FLYWEIGHT
struct FlyweightSide {
    using Flyweight = boost::flyweight<std::string, boost::flyweights::hashed_factory<>>;
    std::vector<Flyweight> held;

    void intern_all(const std::vector<std::string> &strings)
    {
        held.reserve(strings.size());
        for (const std::string &s : strings) held.emplace_back(s);
    }
    bool look_up_all(const std::vector<std::string> &strings)
    {
        for (size_t i = 0; i < strings.size(); ++i) {
            const Flyweight value(strings[i]);
            if (&value.get() != &held[i].get()) return false;
        }
        return true;
    }
    void release() { held.clear(); }
};
#endif

template <class Side, bool timed_release>
void intern(benchmark::State &state)
{
    const std::vector<std::string> &strings = strings_for(static_cast<size_t>(state.range(0)));
    Side side;  // its vector keeps its capacity from one run to the next
    for (auto _ : state) {
        side.intern_all(strings);
        if (!side.look_up_all(strings)) {
            state.SkipWithError("a lookup found another object");
            break;
        }
        if (!timed_release) state.PauseTiming();
        side.release();
        if (!timed_release) state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(2 * strings.size()));
}

void Intern_Val(benchmark::State &state) { intern<ValSide, false>(state); }
void InternAndRelease_Val(benchmark::State &state) { intern<ValSide, true>(state); }
BENCHMARK(Intern_Val)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(InternAndRelease_Val)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
#if CELLTOOLS_BENCH_FLYWEIGHT
void Intern_Flyweight(benchmark::State &state) { intern<FlyweightSide, false>(state); }
void InternAndRelease_Flyweight(benchmark::State &state) { intern<FlyweightSide, true>(state); }
BENCHMARK(Intern_Flyweight)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(InternAndRelease_Flyweight)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
#endif

// ---------------------------------------------------------------------------
// Lists

constexpr size_t list_count = 100000;

struct ListShape {
    std::vector<int64_t> children;  // >= 0: that integer; < 0: the string "k" + (-value)
};

const std::vector<ListShape> &list_shapes()
{
    static const std::vector<ListShape> shapes = [] {
        std::mt19937_64 random(7);
        std::vector<ListShape> result;
        for (size_t i = 0; i < list_count; ++i) {
            if (i % 5 == 4) {
                result.push_back(result[random() % result.size()]);
                continue;
            }
            ListShape shape;
            const size_t n = 3 + random() % 6;
            for (size_t k = 0; k < n; ++k) {
                const auto v = static_cast<int64_t>(random() % 50000);
                shape.children.push_back(random() % 2 == 0 ? v : -v - 1);
            }
            result.push_back(std::move(shape));
        }
        return result;
    }();
    return shapes;
}

// Makes the plain lists; answers the number of values made.
int64_t make_lists(std::vector<VALRef<VALGenericList>> &lists)
{
    int64_t values = 0;
    lists.reserve(list_count);
    for (const ListShape &shape : list_shapes()) {
        auto *list = new VALGenericList;
        for (const int64_t child : shape.children) {
            if (child >= 0)
                list->append(new VALInteger(child));
            else
                list->append(new VALString("k" + std::to_string(-child)));
        }
        lists.emplace_back(list);
        values += 1 + static_cast<int64_t>(shape.children.size());
    }
    return values;
}

size_t allocated()
{
    size_t n = 0;
    for (const VALAllocator *v = VALAllocator::allocation_list(); v != nullptr; v = v->next_allocated()) ++n;
    return n;
}

void ToTermLists(benchmark::State &state)
{
    int64_t values = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<VALRef<VALGenericList>> lists;
        values += make_lists(lists);
        state.ResumeTiming();
        for (VALRef<VALGenericList> &list : lists) list.to_term();
        state.PauseTiming();
        lists.clear();
        collect();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(values);
}
BENCHMARK(ToTermLists)->Unit(benchmark::kMillisecond);

void CollectHalf(benchmark::State &state)
{
    int64_t values = 0;
    double freed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Plain lists with their terms; the references then keep the plain
        // values of the even lists and the terms of the odd ones.
        std::vector<VALRef<VALGenericList>> plain, terms;
        make_lists(plain);
        terms = plain;
        for (VALRef<VALGenericList> &term : terms) term.to_term();
        for (size_t i = 0; i < plain.size(); ++i) (i % 2 == 0 ? terms : plain)[i] = nullptr;
        const size_t before = allocated();
        state.ResumeTiming();
        collect();
        state.PauseTiming();
        values += static_cast<int64_t>(before);
        freed += static_cast<double>(before - allocated()) / static_cast<double>(before);
        plain.clear();
        terms.clear();
        collect();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(values);
    // A label, not a counter: the CSV report needs the same counters in
    // every benchmark.
    state.SetLabel("freed " + std::to_string(static_cast<int>(100 * freed / static_cast<double>(state.iterations()))) +
                   "% of the values");
}
BENCHMARK(CollectHalf)->Unit(benchmark::kMillisecond);

}  // namespace
