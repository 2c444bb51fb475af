// The texts with which document readers name an expected record.
#include <gtest/gtest.h>

#include "support/record_names.hpp"

namespace zorv {
namespace {

TEST(RecordNames, TypeAndLengthMessagesNameTheRecord) {
    EXPECT_EQ(invalid_type_message("string \"x\"", RecordName::PackageMetadata),
              "invalid type: string \"x\", expected struct PackageMetadata");
    // The 2 is the length found in the document and is passed in; the 5 expected elements come
    // from the record itself.
    EXPECT_EQ(invalid_length_message(2, RecordName::DocgenCacheEntry),
              "invalid length 2, expected struct DocgenCacheEntry with 5 elements");
    EXPECT_EQ(expected_length_text(RecordName::DoctorReport), "struct DoctorReport with 14 elements");
    EXPECT_EQ(expected_length_text(RecordName::StoredAiCassetteRequest),
              "struct StoredAiCassetteRequest with 5 elements");
    // Not every record has a length text. These two give none, so a caller must check before using
    // the result.
    EXPECT_FALSE(expected_length_text(RecordName::Claims));
    EXPECT_FALSE(expected_length_text(RecordName::CommandDef));
    EXPECT_EQ(expected_record_text(RecordName::StoredAiCassetteResponse), "struct StoredAiCassetteResponse");
}

}  // namespace
}  // namespace zorv
