// Terms, the term table and collection.
#include "libval/VALTermTable.h"

#include "libval/VALStoredClass.h"
#include "test_values.h"

#include <functional>
#include <set>
#include <sstream>
#include <vector>

using namespace valtest;

using TermTest = ValuesTest;

namespace {

using Maker = std::function<VALAllocator *()>;

// Each Maker builds a fresh object on every call, so the two sides of a case never share objects.
Maker s(std::string text) { return [=] { return str(text); }; }
Maker n(int64_t value) { return [=] { return num(value); }; }
Maker l(std::vector<Maker> children)
{
    return [=] {
        auto *result = new VALGenericList;
        // An empty Maker stands for a null child.
        for (const Maker &child : children) result->append(child ? child() : nullptr);
        return result;
    };
}
Maker m(std::vector<std::pair<Maker, Maker>> entries)
{
    return [=] {
        auto *result = new VALGenericMapping;
        // Key and value are passed straight to set.
        for (const auto &[key, value] : entries) result->set(key(), value());
        return result;
    };
}
template <class T>
Maker bare()
{
    return [] { return new T; };
}

// Returns what the term table's dump writes.
std::string dumped()
{
    std::ostringstream out;
    VALTermTable::instance().dump(out);
    return out.str();
}

}  // namespace

// Equal values give one stored term; unequal values, even of equal hash,
// do not.
TEST_F(TermTest, EqualValuesShareOneTerm)
{
    // Each case converts two separately built values to stored terms. same says whether the table
    // must return one object for both, so equal contents give one term and equal hashes alone do
    // not.
    const struct {
        const char *what;
        Maker a, b;
        bool same;
    } cases[] = {
        {"equal strings", s("a"), s("a"), true},
        {"unequal strings", s("a"), s("b"), false},
        {"strings differing after a zero byte", s(std::string("a\0x", 3)), s(std::string("a\0y", 3)), false},
        {"string and integer of hash 0", s(""), n(0), false},
        {"equal integers", n(-7), n(-7), true},
        {"integer 0 and empty list", n(0), l({}), false},
        {"equal lists", l({n(1), s("a"), nullptr}), l({n(1), s("a"), nullptr}), true},
        {"permuted lists", l({n(1), s("a")}), l({s("a"), n(1)}), false},
        {"pairs hashing to 0", l({n(1), n(1)}), l({n(2), n(2)}), false},
        {"nested lists", l({l({n(1)}), l({})}), l({l({n(1)}), l({})}), true},
        {"generic and string lists", l({}), bare<VALStringList>(), false},
        {"equal mappings", m({{s("a"), n(1)}, {n(2), l({})}}), m({{n(2), l({})}, {s("a"), n(1)}}), true},
        {"mappings differing in a value", m({{s("a"), n(1)}}), m({{s("a"), n(2)}}), false},
        {"bare objects", bare<VALAllocator>(), bare<VALAllocator>(), true},
        {"bare objects of two classes", bare<VALAllocator>(), bare<VALRep>(), false},
        {"empty mappings of two classes", bare<VALGenericMapping>(), bare<VALStringMapping>(), false},
    };
    // Even unequal values must end up stored.
    for (const auto &c : cases) {
        VALRef<VALAllocator> a(c.a()), b(c.b());
        a.to_term();
        b.to_term();
        EXPECT_TRUE(a->is_term_stored()) << c.what;
        EXPECT_EQ(a.get() == b.get(), c.same) << c.what;
    }
}

TEST_F(TermTest, ConvertingTwiceGivesTheSameTermAndLeavesOneCopy)
{
    VALRef<VALString> plain(str("a"));
    // allocated() counts live values, so each step shows how many objects a conversion makes.
    const size_t before = allocated();
    VALRef<VALAllocator> first(plain.get());
    // The plain string is not stored itself; conversion makes a new stored copy (one more object).
    first.to_term();
    EXPECT_NE(first.get(), plain.get());
    EXPECT_EQ(allocated(), before + 1);
    VALRef<VALAllocator> second(plain.get());
    // The second conversion also copies, finds the equal term already stored and returns it; its
    // copy stays allocated until collect.
    second.to_term();
    EXPECT_EQ(second.get(), first.get());
    EXPECT_EQ(allocated(), before + 2);  // the second copy, left for the collection
    EXPECT_FALSE(plain->is_term());

    // A stored term is answered as it is.
    VALRef<VALAllocator> third(first);
    // A reference that already points at a stored term is returned unchanged, with no new object.
    third.to_term();
    EXPECT_EQ(third.get(), first.get());
    EXPECT_EQ(allocated(), before + 2);
}

TEST_F(TermTest, ConvertingAListLeavesItAndItsChildrenUnchanged)
{
    VALRef<VALGenericList> plain(list({str("a"), str("a")}));
    VALRef<VALGenericList> converted(plain);
    converted.to_term();
    ASSERT_NE(converted.get(), plain.get());
    EXPECT_TRUE(converted->is_term_stored());
    // The converted list's two equal children become one shared stored term, while the plain list
    // keeps its two separate strings.
    EXPECT_EQ(converted->at(0), converted->at(1));
    EXPECT_TRUE(converted->at(0)->is_term_stored());
    EXPECT_NE(plain->at(0), plain->at(1));
    EXPECT_FALSE(plain->is_term());
    EXPECT_FALSE(plain->at(0)->is_term());
}

TEST_F(TermTest, AnUnstoredTermIsInterned)
{
    VALRef<VALGenericList> stored(term(list({num(1)})));
    VALRef<VALGenericList> copy(stored->copy());
    // Converting an unstored copy finds the existing equal term instead of storing another.
    copy.to_term();
    EXPECT_EQ(copy.get(), stored.get());
}

TEST_F(TermTest, CollectionKeepsExactlyWhatReferencesReach)
{
    // The count of 11 is made up of four objects under root, one holder (which shares "kept"),
    // four unreached objects, and the plain "gone" string plus its term.
    ASSERT_EQ(allocated(), 0u);
    VALRef<VALGenericList> root(list({str("kept"), list({num(1)})}));
    VALAllocator *kept_string = root->at(0);
    VALAllocator *kept_list = root->at(1);
    VALAllocator *kept_integer = static_cast<VALGenericList *>(kept_list)->at(0);
    VALRef<VALGenericList> shared_child_holder(list({kept_string}));
    list({str("lost"), list({num(2)})});  // reached by nothing
    VALRef<VALAllocator> gone(term(str("gone")));
    // Clearing the only reference leaves the stored term reachable from nothing.
    gone = nullptr;  // a stored term that nothing reaches
    EXPECT_EQ(allocated(), 11u);

    const uint64_t terms = VALTermTable::instance().size();
    collect();
    // The survivors are root, its three descendants and the holder, and the table loses only the
    // "gone" term.
    EXPECT_EQ(allocated(), 5u);
    const std::vector<const VALAllocator *> survivors = {root.get(), kept_string, kept_list, kept_integer,
                                                         shared_child_holder.get()};
    for (const VALAllocator *v : survivors) EXPECT_TRUE(is_allocated(v));
    EXPECT_EQ(VALTermTable::instance().size(), terms - 1);

    // Once it is gone, an equal value makes a new stored term.
    VALRef<VALAllocator> again(term(str("gone")));
    // An equal value after collection creates a new stored term, so the table grows back by one.
    EXPECT_EQ(VALTermTable::instance().size(), terms);
}

TEST_F(TermTest, SurvivorsAreRelinkedInReverse)
{
    // The allocation list yields the newest value first, so 3, 2, 1.
    VALRef<VALInteger> a(num(1)), b(num(2)), c(num(3));
    std::vector<int64_t> order;
    for (const VALAllocator *v = VALAllocator::allocation_list(); v != nullptr; v = v->next_allocated())
        order.push_back(static_cast<const VALInteger *>(v)->value());
    EXPECT_EQ(order, (std::vector<int64_t>{3, 2, 1}));
    // Collection rebuilds the list from the survivors, which reverses it to 1, 2, 3.
    collect();
    order.clear();
    for (const VALAllocator *v = VALAllocator::allocation_list(); v != nullptr; v = v->next_allocated())
        order.push_back(static_cast<const VALInteger *>(v)->value());
    EXPECT_EQ(order, (std::vector<int64_t>{1, 2, 3}));
}

TEST_F(TermTest, CollectionWithNoValuesOnlySweeps)
{
    collect();
    EXPECT_EQ(allocated(), 0u);
    EXPECT_EQ(VALTermTable::instance().size(), 0u);
}

TEST_F(TermTest, DumpListsTermsBucketByBucketNewestFirst)
{
    // The dump of an empty table is just the header line.
    EXPECT_EQ(dumped(), "debug: TERM TABLE (0 terms):\n");
    // 1 and 65538 share bucket 1; "a" hashes to 97.
    VALRef<VALAllocator> a(term(str("a")));
    VALRef<VALAllocator> one(term(num(1)));
    VALRef<VALAllocator> other_one(term(num(65538)));
    VALRef<VALAllocator> pair(term(list({num(1), str("a")})));
    // The pair's bucket depends on its computed hash, so its line is placed among the others at
    // run time, by bucket number.
    const uint64_t pair_bucket = pair->hash() % VALTermTable::bucket_count;
    std::vector<std::pair<uint64_t, std::string>> lines = {
        {1, "debug: term: 65538\n"}, {1, "debug: term: 1\n"}, {97, "debug: term: a\n"}};
    auto place = lines.begin();
    while (place != lines.end() && place->first <= pair_bucket) ++place;
    lines.insert(place, {pair_bucket, "debug: term: {1,a}\n"});
    std::string expected = "debug: TERM TABLE (4 terms):\n";
    for (const auto &line : lines) expected += line.second;
    EXPECT_EQ(dumped(), expected);
}

TEST_F(TermTest, SweptEntriesAreReused)
{
    std::vector<VALRef<VALAllocator>> refs;
    // Filling the table with 20000 terms fixes its entry count.
    for (int i = 0; i < 20000; ++i) refs.emplace_back(term(num(i)));
    const size_t entries = VALTermTable::instance().entry_count();
    refs.resize(10);
    // Collection removes all but the first ten terms, and those must still be found by lookup.
    collect();
    // The few survivors are still found once the table has shrunk.
    EXPECT_EQ(VALTermTable::instance().size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(term(num(i)), refs[static_cast<size_t>(i)].get());
    refs.clear();
    collect();
    EXPECT_EQ(VALTermTable::instance().size(), 0u);
    for (int i = 0; i < 20000; ++i) refs.emplace_back(term(num(i + 50000)));
    // After everything is swept, 20000 new terms reuse the freed entries, so entry_count does not
    // grow.
    EXPECT_EQ(VALTermTable::instance().entry_count(), entries);
    EXPECT_EQ(VALTermTable::instance().size(), 20000u);
    // Every term is still found after the removals and reuse.
    for (int i = 0; i < 20000; ++i) EXPECT_EQ(term(num(i + 50000)), refs[static_cast<size_t>(i)].get());
}

// Many lists whose hashes collide (every {x,x} hashes to 0) are still told
// apart and found again.
TEST_F(TermTest, CollidingHashes)
{
    std::vector<VALRef<VALAllocator>> refs;
    for (int i = 0; i < 20000; ++i) refs.emplace_back(term(list({num(i), num(i)})));
    // Every {x,x} list hashes to 0, so all 20000 terms share one hash.
    EXPECT_EQ(refs[0]->hash(), 0u);
    std::set<const VALAllocator *> distinct;
    for (const auto &r : refs) distinct.insert(r.get());
    EXPECT_EQ(distinct.size(), refs.size());
    // Every 97th value is looked up again and must return its original term.
    for (int i = 0; i < 20000; i += 97) EXPECT_EQ(term(list({num(i), num(i)})), refs[static_cast<size_t>(i)].get());
}

// Nothing walks a value by recursion: a list nested a million deep is
// converted, printed, displayed, compared and collected.
TEST_F(TermTest, DeepValues)
{
    // Each nest has depth lists plus the integer 7, which is depth + 1 objects.
    constexpr size_t depth = 1000000;
    // {{...{7}...}}, and the innermost list.
    const auto nest = [](VALRef<VALGenericList> &outer) {
        // nest fills outer in place and returns the innermost list so the caller can change it
        // later.
        outer = new VALGenericList;
        VALGenericList *inner = outer.get();
        for (size_t i = 1; i < depth; ++i) {
            auto *next = new VALGenericList;
            inner->append(next);
            inner = next;
        }
        inner->append(num(7));
        return inner;
    };
    VALRef<VALGenericList> plain, other;
    nest(plain);
    VALGenericList *innermost = nest(other);
    VALRef<VALGenericList> converted(plain);
    converted.to_term();
    EXPECT_TRUE(converted->is_term_stored());
    // Converting the second, separately built nest gives the same stored term.
    EXPECT_EQ(term(other.get()), converted.get());

    const std::string expected = std::string(depth, '{') + "7" + std::string(depth, '}');
    EXPECT_EQ(plain->to_string(), expected);
    EXPECT_EQ(printed(*converted, true), expected);
    EXPECT_EQ(plain->compare_deep(converted.get()), 0);
    EXPECT_EQ(plain->compare(other.get()), 0);
    // Appending 0 makes the innermost list of other {7,0}, and since sizes are compared first,
    // plain comes before other.
    innermost->append(num(0));
    EXPECT_EQ(plain->compare_deep(other.get()), -1);
    EXPECT_EQ(other->compare(plain.get()), 1);

    collect();
    // Three nests (plain, its term and other) give 3 * (depth + 1) objects, plus the appended 0.
    // Anything else made along the way is swept.
    EXPECT_EQ(allocated(), 3 * (depth + 1) + 1);  // plain, its term, other
    plain = nullptr;
    converted = nullptr;
    other = nullptr;
    collect();
    // With all references cleared, collection frees everything and empties the table.
    EXPECT_EQ(allocated(), 0u);
    EXPECT_EQ(VALTermTable::instance().size(), 0u);
}

using TermDeathTest = ValuesTest;

TEST_F(TermDeathTest, MarkingAnUnstoredObjectDeadIsUnreachable)
{
    VALRef<VALString> plain(str("x"));
    // mark_dead on a value that was never stored hits the table's unreachable-code check.
    EXPECT_DEATH(VALTermTable::instance().mark_dead(plain.get()),
                 libstdtest::literal("internal: *** Unreachable code hit at libval/VALTermTable.cpp:"));
}
