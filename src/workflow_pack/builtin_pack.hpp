#pragma once
// The program's own doctor pack as the registry sees it. Both functions are
// defined by the doctor subsystem (src/doctor/builtin_checks.cpp).
#include <string>

#include "support/result.hpp"
#include "workflow_pack/context.hpp"
#include "workflow_pack/manifest.hpp"

namespace zorv {

struct BuiltinPackManifest {
    PackManifest manifest;
    std::string pack_dir;  // "tools/zorv-doctor"
};

// Parses the compiled-in manifest without reserved-name checks; the error
// reads "Failed to parse bundled Zorv Doctor manifest: {}".
Result<BuiltinPackManifest, std::string> load_builtin_doctor_manifest();

// Serves namespace "doctor", command "doctor" in-process.
Result<DoctorReport, std::string> builtin_doctor_handler(const PackCommandContext& context);

}  // namespace zorv
