/*
 * These tests check the class registry. Each libval value class has a descriptor carrying a name
 * and a number (1 to 10 here), and find_class looks a descriptor up by that name. stored_class on
 * an object returns the descriptor for its class, and create makes an empty object of that class,
 * linked into the allocation list. all_classes returns a name-sorted vector that, once built, is
 * not rebuilt even when a later descriptor registers.
 */
#include "libval/VALStoredClass.h"

#include "test_values.h"

using namespace valtest;

TEST(ClassRegistry, NamesAndNumbers)
{
    // The table pairs each descriptor with its expected name string and number.
    const struct {
        const VALStoredClassBase &descriptor;
        const char *name;
        uint64_t number;
    } classes[] = {
        {descriptor_of<VALAllocator>(), "N6libval20VALAllocatorTemplateImEE", 1},
        {descriptor_of<VALRep>(), "N6libval14VALRepTemplateINS_20VALAllocatorTemplateImEEEE", 2},
        {descriptor_of<VALString>(), "N6libval17VALStringTemplateINS_20VALAllocatorTemplateImEEEE", 3},
        {descriptor_of<VALInteger>(), "N6libval18VALIntegerTemplateINS_20VALAllocatorTemplateImEEEE", 4},
        {descriptor_of<VALGenericList>(), "N6libval7VALListINS_20VALAllocatorTemplateImEES2_EE", 5},
        {descriptor_of<VALStringList>(), "N6libval7VALListINS_17VALStringTemplateINS_20VALAllocatorTemplateImEEEES3_EE",
         6},
        {descriptor_of<VALGenericMapping>(), "N6libval10VALMappingINS_20VALAllocatorTemplateImEES2_S2_EE", 7},
        {descriptor_of<VALStringMapping>(),
         "N6libval10VALMappingINS_17VALStringTemplateINS_20VALAllocatorTemplateImEEEES3_S3_EE", 8},
        {descriptor_of<VALStringStringMapping>(),
         "N6libval10VALMappingINS_17VALStringTemplateINS_20VALAllocatorTemplateImEEEES4_S3_EE", 9},
        {descriptor_of<VALStringMappingMapping>(),
         "N6libval10VALMappingINS_17VALStringTemplateINS_20VALAllocatorTemplateImEEEENS0_IS4_S3_S3_EES3_EE", 10},
    };
    for (const auto &c : classes) {
        EXPECT_EQ(c.descriptor.name(), c.name);
        EXPECT_EQ(c.descriptor.number(), c.number) << c.name;
        EXPECT_EQ(find_class(c.name), &c.descriptor);
    }
    // Names that are not registered, including the empty string, give nullptr.
    EXPECT_EQ(find_class("N6libval9VALNumberE"), nullptr);
    EXPECT_EQ(find_class(""), nullptr);
}

TEST(ClassRegistry, DescriptorsOfValues)
{
    const struct {
        VALAllocator *value;
        const VALStoredClassBase &descriptor;
    } cases[] = {
        {new VALString, descriptor_of<VALString>()},
        {new VALInteger, descriptor_of<VALInteger>()},
        {new VALStringList, descriptor_of<VALStringList>()},
        {new VALStringMappingMapping, descriptor_of<VALStringMappingMapping>()},
        {new VALRep, descriptor_of<VALAllocator>()},
    };
    for (const auto &c : cases) {
        VALRef<VALAllocator> value(c.value);
        EXPECT_EQ(value->stored_class(), &c.descriptor) << c.descriptor.name();
    }
}

TEST(ClassRegistry, CreateMakesAnEmptyObject)
{
    VALRef<VALAllocator> zero(descriptor_of<VALInteger>().create());
    // create builds an object of exactly the described class, holding 0 for an integer.
    EXPECT_EQ(typeid(*zero.rep), typeid(VALInteger));
    EXPECT_EQ(static_cast<VALInteger *>(zero.get())->value(), 0);
    // The new object is at the front of the allocation list and is not a term.
    EXPECT_EQ(VALAllocator::allocation_list(), zero.get());
    EXPECT_FALSE(zero->is_term());

    for (const VALStoredClassBase *descriptor : all_classes()) {
        VALRef<VALAllocator> empty(descriptor->create());
        const std::type_info &type = typeid(*empty.rep);
        // Empty objects display as the class markers, the empty string or 0; every list and
        // mapping class shows "{}".
        EXPECT_EQ(empty->to_string(), type == typeid(VALAllocator) ? "[allocator]"
                                      : type == typeid(VALRep)     ? "[rep]"
                                      : type == typeid(VALString)  ? ""
                                      : type == typeid(VALInteger) ? "0"
                                                                   : "{}");
    }
}

namespace {

class LateValue : public VALRep {};

}  // namespace

TEST(ClassRegistry, AllClassesIsMadeOnce)
{
    const std::vector<const VALStoredClassBase *> &before = all_classes();
    // Ten registered classes, in strictly increasing name order.
    ASSERT_EQ(before.size(), 10u);
    for (size_t i = 0; i + 1 < before.size(); ++i) EXPECT_LT(before[i]->name(), before[i + 1]->name());

    // A descriptor registered after all_classes was built still gets the next number, 11, and is
    // found by name.
    static const VALStoredClassTemplate<LateValue> late(VALClassKind::plain);
    EXPECT_EQ(late.number(), 11u);
    EXPECT_EQ(find_class(late.name()), &late);
    const std::vector<const VALStoredClassBase *> &after = all_classes();
    // all_classes returns the same vector object, still at ten entries, without the late class.
    EXPECT_EQ(&after, &before);
    EXPECT_EQ(after.size(), 10u);
}
