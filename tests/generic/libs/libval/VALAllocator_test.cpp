/*
 * Tests the base object class of values. It covers linking into the allocation list, copies of
 * stored terms, and the bare classes VALAllocator and VALRep. It also checks the order between
 * classes, the unreachable compact form of bare objects, comparison with null, collection at the
 * end of the application and, under AddressSanitizer, use after collection. Most tests share the
 * ValuesTest fixture.
 */
#include "libval/VALAllocator.h"

#include "libstd/threads.h"
#include "libval/VALStoredClass.h"
#include "test_values.h"

#include <algorithm>
#include <vector>

using namespace valtest;

using ObjectTest = ValuesTest;
using ObjectDeathTest = ValuesTest;

TEST_F(ObjectTest, NewObjectsAreLinkedPlainValues)
{
    // A new object adds one to allocated() and becomes the head of the allocation list.
    const size_t before = allocated();
    VALRef<VALString> s(str("x"));
    EXPECT_EQ(VALAllocator::allocation_list(), s.get());
    EXPECT_EQ(allocated(), before + 1);
    EXPECT_FALSE(s->is_term());
    EXPECT_FALSE(s->is_term_stored());
}

TEST_F(ObjectTest, CopyOfAStoredTermIsAnUnstoredTermSharingTheChildren)
{
    VALRef<VALGenericList> stored(list({str("a"), num(1)}));
    // to_term stores the list as a term. Its copy is a term that is not stored, and it points at
    // the very same children, so at() compares equal by pointer.
    stored.to_term();
    ASSERT_TRUE(stored->is_term_stored());

    VALRef<VALGenericList> copy(stored->copy());
    EXPECT_TRUE(copy->is_term());
    EXPECT_FALSE(copy->is_term_stored());
    EXPECT_EQ(VALAllocator::allocation_list(), copy.get());
    ASSERT_EQ(copy->size(), 2u);
    EXPECT_EQ(copy->at(0), stored->at(0));
    EXPECT_EQ(copy->at(1), stored->at(1));

    VALRef<VALString> plain(str("p"));
    VALRef<VALString> plain_copy(plain->copy());
    EXPECT_FALSE(plain_copy->is_term());
    EXPECT_EQ(plain_copy->text(), "p");
}

TEST_F(ObjectTest, BareObjects)
{
    // The bare VALAllocator prints nothing, while VALRep prints "[rep]". That is why the list is
    // written "{[rep],}". Both answer the descriptor of VALAllocator.
    VALRef<VALAllocator> bare(new VALAllocator);
    VALRef<VALRep> rep(new VALRep);
    EXPECT_EQ(bare->to_string(), "[allocator]");
    EXPECT_EQ(rep->to_string(), "[rep]");
    EXPECT_EQ(printed(*bare), "");
    EXPECT_EQ(printed(*rep), "[rep]");
    EXPECT_EQ(bare->hash(), 0u);
    EXPECT_EQ(bare->stored_class(), &descriptor_of<VALAllocator>());
    EXPECT_EQ(rep->stored_class(), &descriptor_of<VALAllocator>());
    EXPECT_EQ(printed(*list({new VALRep, new VALAllocator})), "{[rep],}");
}

// A bare object is equal only to bare objects of its own class: its term is
// neither the integer 0 nor the empty list, which hash to 0 as it does.
TEST_F(ObjectTest, BareObjectTermsAreTheirOwn)
{
    VALRef<VALInteger> zero(num(0));
    VALRef<VALGenericList> empty(list({}));
    zero.to_term();
    empty.to_term();

    VALRef<VALAllocator> bare(new VALAllocator);
    // to_term keeps the dynamic class, checked with typeid. Two bare VALAllocator objects end up
    // as one stored term, while VALRep stays separate.
    bare.to_term();
    EXPECT_NE(bare.get(), zero.get());
    EXPECT_NE(bare.get(), empty.get());
    EXPECT_EQ(typeid(*bare.rep), typeid(VALAllocator));

    VALRef<VALAllocator> rep(new VALRep);
    rep.to_term();
    EXPECT_NE(rep.get(), bare.get());
    EXPECT_EQ(typeid(*rep.rep), typeid(VALRep));

    VALRef<VALAllocator> another(new VALAllocator);
    another.to_term();
    EXPECT_EQ(another.get(), bare.get());
}

TEST_F(ObjectTest, OrderOfClasses)
{
    // One object of every class, in the order of classes.
    std::vector<VALRef<VALAllocator>> objects;
    // Listed in ascending order, so the expected result is the sign of i - j. For example, i = 2
    // and j = 5 gives 0 - 1 = -1.
    objects.emplace_back(new VALStringMappingMapping);
    objects.emplace_back(new VALStringMapping);
    objects.emplace_back(new VALStringStringMapping);
    objects.emplace_back(new VALGenericMapping);
    objects.emplace_back(new VALRep);
    objects.emplace_back(new VALString);
    objects.emplace_back(new VALInteger);
    objects.emplace_back(new VALAllocator);
    objects.emplace_back(new VALStringList);
    objects.emplace_back(new VALGenericList);
    for (size_t i = 0; i < objects.size(); ++i)
        for (size_t j = 0; j < objects.size(); ++j) {
            const int expected = (i > j) - (i < j);
            const VALAllocator *a = objects[i].get();
            const VALAllocator *b = objects[j].get();
            EXPECT_EQ(a->compare(b), expected) << typeid(*a).name() << " " << typeid(*b).name();
            EXPECT_EQ(a->compare_deep(b), expected) << typeid(*a).name() << " " << typeid(*b).name();
        }
    // A string sorts before an integer whatever their contents.
    EXPECT_LT(str("z")->compare(num(0)), 0);
    EXPECT_GT(num(0)->compare(str("z")), 0);
}

// The order is that of the names the classes are registered under, except
// for VALRep, whose objects answer the descriptor of VALAllocator.
TEST_F(ObjectTest, OrderOfClassesFollowsTheRegisteredNames)
{
    // all_classes lists ten classes in order of their registered names. An object made from each
    // one sorts before an object of the next.
    std::vector<const VALStoredClassBase *> classes = all_classes();
    ASSERT_EQ(classes.size(), 10u);
    for (size_t i = 0; i + 1 < classes.size(); ++i) {
        VALRef<VALAllocator> a(classes[i]->create());
        VALRef<VALAllocator> b(classes[i + 1]->create());
        EXPECT_LT(a->compare(b.get()), 0) << classes[i]->name();
    }
}

TEST_F(ObjectDeathTest, CompactFormOfBareObjectsIsUnreachable)
{
    VALRef<VALAllocator> bare(new VALAllocator);
    NoChildWriter writer;
    // literal escapes the regular-expression characters, and the line number after the colon is
    // left unmatched.
    const std::string unreachable = libstdtest::literal("internal: *** Unreachable code hit at libval/VALAllocator.h:");
    EXPECT_DEATH(bare->save(writer), unreachable);
    const char *text = "1";
    NoChildReader reader(text);
    VALRef<VALRep> rep(new VALRep);
    EXPECT_DEATH(rep->load(reader), unreachable);
}

TEST_F(ObjectDeathTest, ComparingWithNull)
{
    VALRef<VALString> s(str("a"));
    // compare and compare_deep each stop on a null argument through an assertion.
    EXPECT_DEATH(s->compare(nullptr), assertion("other != 0", "VALString.h"));
    VALRef<VALGenericList> l(list({}));
    EXPECT_DEATH(l->compare_deep(nullptr), assertion("other != 0", "VALList.h"));
}

// Everything made and never reached goes at the next collection, also at
// the end of the application: initialisation makes collect() a finaliser.
TEST(Initialization, MakesCollectionAFinalizer)
{
    // The string is referenced by nothing. If finalize collects it, allocated() drops to 0 and the
    // process exits with 0; otherwise it exits with 1.
    EXPECT_EXIT(
        {
            initialize();
            initialize();
            str("garbage");
            libstd::finalize();
            std::exit(allocated() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports AddressSanitizer through __has_feature, while GCC defines __SANITIZE_ADDRESS__.
// Either one enables the test below.
#define VALTEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(VALTEST_ASAN)
// Values live in pooled memory; AddressSanitizer still sees a value used
// after the collection that deleted it.
TEST_F(ObjectDeathTest, UseAfterCollectionIsReported)
{
    // No VALRef holds lost, so collect frees it. Reading its text afterwards is reported as
    // use-after-poison.
    EXPECT_DEATH(
        {
            VALString *lost = str("lost");
            collect();
            std::fprintf(stderr, "%zu\n", lost->text().size());
        },
        "use-after-poison");
}
#endif
