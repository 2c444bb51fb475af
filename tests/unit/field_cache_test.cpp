// What scripts cannot tell apart of a field site's cache: a site that found
// a method before still finds a field of that name once a struct holds one
// (a script sees the same answer from the slower lookup).
#include <gtest/gtest.h>

#include "interpreter/environment.hpp"
#include "vm/field_access.hpp"

namespace zorv {
namespace {

// A site whose last read found no field and cached a method instead.
FieldCache method_site(Binding& method) {
    FieldCache cache;
    cache.method = &method;
    return cache;
}

TEST(FieldCache, MethodSiteFindsAFieldOfItsName) {
    Binding method;
    FieldCache cache = method_site(method);
    StrRef name = make_text("value");
    DictMap fields;
    dict_insert(fields, "state", Value::null());
    EXPECT_EQ(find_field(fields, cache, name), kNoField);
    // Another key object of the same text: the hashes match, the text decides.
    dict_insert(fields, "value", Value::null());
    EXPECT_EQ(find_field(fields, cache, name), 1u);
    EXPECT_EQ(find_field(fields, cache, name), 1u);
}

TEST(FieldCache, AbsenceNeedsEveryHashToDiffer) {
    StrRef name = make_text("value");
    DictMap fields;
    for (const char* key : {"a", "b", "c"}) dict_insert(fields, key, Value::null());
    EXPECT_TRUE(lacks_field(fields, name));
    dict_insert(fields, "value", Value::null());
    EXPECT_FALSE(lacks_field(fields, name));
}

}  // namespace
}  // namespace zorv
