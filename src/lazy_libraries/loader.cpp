/*
 * Turns a family name into a table pointer. A linked entry is called at once; otherwise the object
 * is opened under a mutex and its outcome, table or error text, goes into a process-wide map that
 * later calls read.
 */
#include "lazy_libraries/loader.hpp"

#include <cstdio>
#include <cstdlib>

#include <dlfcn.h>

#include <map>
#include <mutex>

#include "support/current_executable.hpp"

namespace zorv {

namespace {

struct Opened {
    const void* table = nullptr;
    std::string error;
};

std::mutex& opened_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, Opened, std::less<>>& opened_tables() {
    static std::map<std::string, Opened, std::less<>> tables;
    return tables;
}

// Opens the object and calls its entry; the handle is never closed, since
// values made by its code may outlive any caller.
Opened open_table(std::string_view name) {
    std::string path = lazy_library_directory() + "/" + std::string(name) + ".so";
    std::string prefix = "the " + std::string(name) + " support library could not be loaded: ";
    // RTLD_NOW resolves the object's functions here, so a missing symbol becomes this error
    // instead of ending the process at a later call.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return {nullptr, prefix + ::dlerror()};
    std::string symbol = "zorv_lazy_" + std::string(name);
    auto entry = reinterpret_cast<LazyLibraryEntry>(::dlsym(handle, symbol.c_str()));
    if (!entry) return {nullptr, prefix + "no entry " + symbol + " in " + path};
    const void* table = entry();
    if (!table) return {nullptr, prefix + "its entry gave no table"};
    return {table, {}};
}

}  // namespace

std::string lazy_library_directory() {
    auto exe = current_executable();
    if (!exe) return "zorv-lib";
    auto slash = exe->rfind('/');
    // A binary at /opt/bin/zorv gives /opt/bin/zorv-lib.
    return (slash == std::string::npos ? std::string(".") : exe->substr(0, slash)) + "/zorv-lib";
}

Result<const void*, std::string> lazy_library_table(std::string_view name, LazyLibraryEntry linked) {
    if (linked) return linked();
    std::lock_guard lock(opened_mutex());
    auto& tables = opened_tables();
    auto found = tables.find(name);
    // The lock stays held while opening, so two threads asking for one name cannot both load it.
    if (found == tables.end()) found = tables.emplace(std::string(name), open_table(name)).first;
    if (!found->second.table) return fail(found->second.error);
    return found->second.table;
}

void exit_without_library(const std::string& error) {
    std::fprintf(stderr, "zorv: %s\n", error.c_str());
    std::fflush(nullptr);
    // _Exit runs no destructors or exit handlers, so the streams are flushed first.
    std::_Exit(70);
}

}  // namespace zorv
