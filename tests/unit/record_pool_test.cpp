// What scripts cannot steer in the record pool: a copy made while the
// kept record of the type has other keys, found part way through the
// copy of the values.
#include <gtest/gtest.h>

#include "interpreter/record_pool.hpp"

namespace zorv {
namespace {

constexpr uint16_t kType = 4093;

DictMap fields_of(const StrRef& first, const StrRef& second, Value a, Value b) {
    DictMap fields;
    fields.insert_or_assign(first, std::move(a));
    fields.insert_or_assign(second, std::move(b));
    return fields;
}

TEST(RecordPool, CopyOverKeptRecordWithOtherKeysKeepsBothIntact) {
    StrRef x = StrRef::make("x"), y = StrRef::make("y"), z = StrRef::make("z");
    auto* freed = new RecordObject("T", fields_of(x, y, Value::from_int(1), Value::from_int(2)));
    freed->type_id = kType;
    ASSERT_TRUE(keep_freed_record(freed));

    // The first key matches, the second does not: the text copied over the
    // kept record is let go again, and the copy is a new record.
    Value text = value_string_from_str("held");
    RecordObject source("T", fields_of(x, z, text, Value::from_float(2.5)));
    source.type_id = kType;
    RecordObject* copy = copy_record(source);
    ASSERT_NE(copy, freed);
    EXPECT_EQ(copy->fields.entries()[1].key.get(), z.get());
    EXPECT_EQ(copy->fields.entries()[0].value.text(), "held");
    EXPECT_EQ(copy->fields.entries()[1].value.as_float(), 2.5);
    delete copy;
    EXPECT_EQ(text.object()->refs.load(), 2u);

    // The kept record is still there, its values nulls.
    RecordObject* kept = take_kept_record(kType, fields_of(x, y, Value(), Value()));
    ASSERT_EQ(kept, freed);
    EXPECT_TRUE(kept->fields.entries()[0].value.is(ValueTag::Null));
    EXPECT_TRUE(kept->fields.entries()[1].value.is(ValueTag::Null));
    delete kept;
}

}  // namespace
}  // namespace zorv
