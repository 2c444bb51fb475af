#pragma once
// The thirteen host capabilities and the set of grants a run carries. Every
// effect a script can have on the host belongs to one capability; the
// native call entry refuses a builtin whose capability is withheld, and
// builtin-object methods ask `CapabilityFlags::require` themselves.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "interpreter/value.hpp"

namespace zorv {

inline constexpr size_t kCapabilityCount = 13;

// A capability; its code is its position in the fixed table, which is also
// its index into CapabilityFlags. Written `Capability::NetworkServer`.
class Capability {
public:
    enum Code : uint8_t {
        FilesystemRead,
        FilesystemWrite,
        FilesystemDelete,
        ProcessExec,
        ShellExec,
        EnvRead,
        EnvWrite,
        NetworkClient,
        NetworkAi,
        NetworkServer,
        Database,
        Clock,
        Random,
    };

    constexpr Capability(Code code) noexcept : code_(code) {}
    // The capability of a table position below kCapabilityCount.
    static std::optional<Capability> from_code(size_t code) noexcept;

    constexpr Code code() const noexcept { return code_; }
    constexpr size_t index() const noexcept { return code_; }
    // "filesystem-read", ..., "random".
    std::string_view name() const noexcept;
    // The command-line flag that grants it: "--allow-fs-read", ...
    std::string_view flag() const noexcept;

    constexpr bool operator==(const Capability&) const = default;

private:
    Code code_;
};

// "Capability denied: {name} required for {operation}; rerun with {flag}".
std::string capability_denied_message(Capability capability, std::string_view operation);

// One grant byte per capability, in table order: 1 granted, 0 withheld.
// Plain data, copied by value into every runtime of a run. A default set
// grants everything, as a run without capability flags does.
struct CapabilityFlags {
    std::array<uint8_t, kCapabilityCount> allow{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

    static CapabilityFlags all_granted() noexcept;
    static CapabilityFlags none_granted() noexcept;

    bool granted(Capability capability) const noexcept { return allow[capability.index()] != 0; }
    void set(Capability capability, bool granted) noexcept { allow[capability.index()] = granted ? 1 : 0; }

    // Nothing when the capability is granted, else an Error value with the
    // denial message naming `operation`.
    std::optional<Value> require(Capability capability, std::string_view operation) const;
    // Granted exactly where both sets grant.
    CapabilityFlags intersect(const CapabilityFlags& other) const noexcept;

    // Spelled out: the defaulted comparison calls memcmp, and a generator
    // step compares grants every time.
    bool operator==(const CapabilityFlags& other) const noexcept {
        return std::memcmp(allow.data(), other.allow.data(), kCapabilityCount) == 0;
    }
};

}  // namespace zorv
