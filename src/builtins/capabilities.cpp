/*
 * Gives each capability its name and command-line flag, and answers whether a set of grants lets
 * an operation go ahead. The capability's code indexes both the text table here and the grant
 * bytes in CapabilityFlags, so the three must keep one order. A caller asks require before the
 * effect: an empty answer means go on, otherwise it gets an error value that names the operation
 * and the flag to add.
 */
#include "builtins/capabilities.hpp"

namespace zorv {

namespace {

struct CapabilityText {
    std::string_view name;
    std::string_view flag;
};

// Rows follow the order of Capability::Code; a swapped row would name the wrong flag in denials
// without any compile error.
constexpr std::array<CapabilityText, kCapabilityCount> kCapabilityTexts = {{
    {"filesystem-read", "--allow-fs-read"},
    {"filesystem-write", "--allow-fs-write"},
    {"filesystem-delete", "--allow-fs-delete"},
    {"process-exec", "--allow-process-exec"},
    {"shell-exec", "--allow-shell-exec"},
    {"env-read", "--allow-env-read"},
    {"env-write", "--allow-env-write"},
    {"network-client", "--allow-net-client"},
    {"network-ai", "--allow-ai"},
    {"network-server", "--allow-net-server"},
    {"database", "--allow-database"},
    {"clock", "--allow-clock"},
    {"random", "--allow-random"},
}};

}  // namespace

std::optional<Capability> Capability::from_code(size_t code) noexcept {
    if (code >= kCapabilityCount) return std::nullopt;
    // The cast is reached only for codes 0 to 12, so each result has a table row.
    return Capability(static_cast<Code>(code));
}

std::string_view Capability::name() const noexcept { return kCapabilityTexts[index()].name; }

std::string_view Capability::flag() const noexcept { return kCapabilityTexts[index()].flag; }

std::string capability_denied_message(Capability capability, std::string_view operation) {
    std::string out = "Capability denied: ";
    out.reserve(out.size() + 40 + operation.size());
    out += capability.name();
    out += " required for ";
    out += operation;
    out += "; rerun with ";
    out += capability.flag();
    return out;
}

CapabilityFlags CapabilityFlags::all_granted() noexcept { return CapabilityFlags{}; }

CapabilityFlags CapabilityFlags::none_granted() noexcept {
    CapabilityFlags flags;
    flags.allow.fill(0);
    return flags;
}

std::optional<Value> CapabilityFlags::require(Capability capability, std::string_view operation) const {
    if (granted(capability)) return std::nullopt;
    return value_error(capability_denied_message(capability, operation));
}

CapabilityFlags CapabilityFlags::intersect(const CapabilityFlags& other) const noexcept {
    CapabilityFlags out = none_granted();
    // Writes exactly 1 or 0, because equality compares the raw bytes and two different nonzero
    // grants would count as unequal.
    for (size_t i = 0; i < kCapabilityCount; ++i) out.allow[i] = (allow[i] != 0 && other.allow[i] != 0) ? 1 : 0;
    return out;
}

}  // namespace zorv
