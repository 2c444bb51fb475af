#pragma once
// How document readers name the record they expected when a JSON, TOML or
// YAML document has the wrong shape, so that every reader words its type
// and length errors the same way.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zorv {

enum class RecordName {
    ProjectManifest,
    AgentPaths,
    RuntimeConfig,
    ExternalTool,
    ReservedNamesConfig,
    ZorvManifest,
    ZorvLockfile,
    PackageMetadata,
    Release,
    Asset,
    Claims,
    DoctorReport,
    CheckResult,
    CheckSummary,
    PackManifest,
    CommandDef,
    Contributions,
    DoctorProfileDef,
    DocgenCacheEntry,
    DocSymbol,
    DocComment,
    DocExample,
    StoredAiCassette,
    StoredAiCassetteRequest,
    StoredAiCassetteResponse,
};

// "struct ZorvManifest".
std::string expected_record_text(RecordName record);

// "struct ZorvManifest with 2 elements" for the records that may also be
// written as an array of their fields; nothing for the others.
std::optional<std::string> expected_length_text(RecordName record);

// What a field-name position of the workflow-pack manifest records expects.
inline constexpr std::string_view field_identifier_text = "field identifier";

// "invalid type: {found}, expected struct {record}".
std::string invalid_type_message(std::string_view found, RecordName record);

// "invalid length {found}, expected struct {record} with {n} elements".
std::string invalid_length_message(size_t found, RecordName record);

}  // namespace zorv
