// The record names and field counts of the documents the program reads.
#include "support/record_names.hpp"

namespace zorv {

namespace {

// Everything the messages below need to know about one record. The name is a view of a string
// literal, so it stays valid after the struct is copied or dropped.
struct RecordFacts {
    std::string_view name;
    size_t field_count;  // 0: never read from an array
};

// The one table behind all four message functions. A new enumerator needs its own case here;
// without one it reaches the final return and its messages carry an empty name.
RecordFacts facts(RecordName record) {
    switch (record) {
        case RecordName::ProjectManifest: return {"ProjectManifest", 9};
        case RecordName::AgentPaths: return {"AgentPaths", 9};
        case RecordName::RuntimeConfig: return {"RuntimeConfig", 4};
        case RecordName::ExternalTool: return {"ExternalTool", 4};
        case RecordName::ReservedNamesConfig: return {"ReservedNamesConfig", 8};
        case RecordName::ZorvManifest: return {"ZorvManifest", 2};
        case RecordName::ZorvLockfile: return {"ZorvLockfile", 3};
        case RecordName::PackageMetadata: return {"PackageMetadata", 2};
        case RecordName::Release: return {"Release", 5};
        case RecordName::Asset: return {"Asset", 3};
        case RecordName::Claims: return {"Claims", 0};
        case RecordName::DoctorReport: return {"DoctorReport", 14};
        case RecordName::CheckResult: return {"CheckResult", 12};
        case RecordName::CheckSummary: return {"CheckSummary", 5};
        case RecordName::PackManifest: return {"PackManifest", 0};
        case RecordName::CommandDef: return {"CommandDef", 0};
        case RecordName::Contributions: return {"Contributions", 0};
        case RecordName::DoctorProfileDef: return {"DoctorProfileDef", 0};
        case RecordName::DocgenCacheEntry: return {"DocgenCacheEntry", 5};
        case RecordName::DocSymbol: return {"DocSymbol", 13};
        case RecordName::DocComment: return {"DocComment", 3};
        case RecordName::DocExample: return {"DocExample", 2};
        case RecordName::StoredAiCassette: return {"StoredAiCassette", 3};
        case RecordName::StoredAiCassetteRequest: return {"StoredAiCassetteRequest", 5};
        case RecordName::StoredAiCassetteResponse: return {"StoredAiCassetteResponse", 3};
    }
    return {"", 0};
}

}  // namespace

std::string expected_record_text(RecordName record) { return "struct " + std::string(facts(record).name); }

std::optional<std::string> expected_length_text(RecordName record) {
    RecordFacts f = facts(record);
    // A zero count means there is no length to state, so callers must be ready for an empty
    // result, as with Claims.
    if (f.field_count == 0) return std::nullopt;
    return "struct " + std::string(f.name) + " with " + std::to_string(f.field_count) + " elements";
}

// The found text is inserted as given, so the caller supplies the complete description of what the
// document held.
std::string invalid_type_message(std::string_view found, RecordName record) {
    return "invalid type: " + std::string(found) + ", expected " + expected_record_text(record);
}

std::string invalid_length_message(size_t found, RecordName record) {
    // Records without a count fall back to the plain name. One element for ZorvManifest gives
    // "invalid length 1, expected struct ZorvManifest with 2 elements", while three for Claims
    // give "invalid length 3, expected struct Claims".
    std::string expected = expected_length_text(record).value_or(expected_record_text(record));
    return "invalid length " + std::to_string(found) + ", expected " + expected;
}

}  // namespace zorv
