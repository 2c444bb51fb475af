/*
 * Reads and changes the process environment under one reader-writer lock: lookups and snapshots
 * share it, while setting and unsetting hold it alone. Names are checked before the lock is taken,
 * and results are copied out before it is released. Each successful change also raises a counter
 * that env_generation reads without the lock, so a caller caching a value should read the counter
 * first and the value second; in the other order a change in between would go unnoticed.
 */
#include "process/env.hpp"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <shared_mutex>

extern char** environ;

namespace zorv {

namespace {

std::shared_mutex& env_lock() {
    // Built on first use, so static initializers in other files can already call these helpers.
    static std::shared_mutex lock;
    return lock;
}

std::atomic<uint64_t>& changes() {
    static std::atomic<uint64_t> count{0};
    return count;
}

}  // namespace

std::optional<std::string> env_name_refusal(std::string_view name) {
    if (name.empty()) return "environment variable name must not be empty";
    if (name.find('=') != std::string_view::npos) {
        return "environment variable name '" + std::string(name) + "' must not contain '='";
    }
    if (name.find('\0') != std::string_view::npos) {
        return "environment variable name must not contain a NUL character";
    }
    return std::nullopt;
}

std::optional<std::string> env_get(std::string_view name) {
    // A name that cannot be set is never present; getenv would match "A=B"
    // against the variable A whose value starts with "B=".
    if (env_name_refusal(name)) return std::nullopt;
    std::string key(name);
    std::shared_lock guard(env_lock());
    const char* value = std::getenv(key.c_str());
    if (value == nullptr) return std::nullopt;
    // The copy is made while the shared lock is still held; a later setenv or unsetenv may
    // invalidate the pointer.
    return std::string(value);
}

Status<std::string> env_set(std::string_view name, std::string_view value) {
    if (auto refused = env_name_refusal(name)) return fail(std::move(*refused));
    if (value.find('\0') != std::string_view::npos) {
        return fail("value of environment variable '" + std::string(name) + "' must not contain a NUL character");
    }
    // A string_view need not end in NUL, which setenv requires; copying before locking also keeps
    // the exclusive section short.
    std::string key(name);
    std::string text(value);
    std::unique_lock guard(env_lock());
    if (::setenv(key.c_str(), text.c_str(), 1) != 0) {
        return fail("cannot set environment variable '" + key + "': " + std::strerror(errno));
    }
    // Raised only after success and still under the lock, so a reader that sees the new value
    // through env_get can't have got in ahead of the count.
    changes().fetch_add(1, std::memory_order_release);
    return Unit{};
}

Status<std::string> env_unset(std::string_view name) {
    if (auto refused = env_name_refusal(name)) return fail(std::move(*refused));
    std::string key(name);
    std::unique_lock guard(env_lock());
    if (::unsetenv(key.c_str()) != 0) {
        return fail("cannot unset environment variable '" + key + "': " + std::strerror(errno));
    }
    // Removing a variable that isn't set also succeeds, and counts as a change.
    changes().fetch_add(1, std::memory_order_release);
    return Unit{};
}

uint64_t env_generation() { return changes().load(std::memory_order_acquire); }

std::vector<std::pair<std::string, std::string>> env_snapshot() {
    std::vector<std::pair<std::string, std::string>> entries;
    std::shared_lock guard(env_lock());
    // The environ pointer itself can be null, for instance after clearenv.
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        // Splits at the first equals sign, so A=b=c gives the name A and the value b=c.
        size_t eq = text.find('=');
        if (eq == std::string_view::npos) continue;
        entries.emplace_back(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
    }
    return entries;
}

}  // namespace zorv
