// Stream AEAD files from arbitrary bytes: the reader must refuse or accept
// without crashing, publish only on success and never leave a temporary
// file. An input whose first byte is odd is plaintext instead: it must
// survive a round trip through both workers.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "interpreter/native_functions/crypto/stream_aead.hpp"

namespace {

const std::string& scratch() {
    static const std::string dir = [] {
        // tmpfs when there is one: every case syncs its output.
        char pattern[] = "/dev/shm/zorv-fuzz-aead-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) std::abort();
        return std::string(pattern);
    }();
    return dir;
}

size_t entries() {
    size_t count = 0;
    DIR* d = ::opendir(scratch().c_str());
    while (dirent* entry = ::readdir(d)) count += entry->d_name[0] != '.' || entry->d_name[1] > '.';
    ::closedir(d);
    return count;
}

void write(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::vector<char> read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = scratch() + "/input", sealed = scratch() + "/sealed", output = scratch() + "/output";
    if (size > 0 && (data[0] & 1)) {
        write(input, data + 1, size - 1);
        auto encrypted = zorv::encrypt_stream_aead_file(input, sealed, "key", 4096);
        check(encrypted.ok(), "encryption of a plain file failed");
        auto decrypted = zorv::decrypt_stream_aead_file(sealed, output, "key");
        check(decrypted.ok(), "a sealed file did not open");
        check(read(output) == read(input), "round trip changed the bytes");
        check(decrypted->plaintext_sha256 == encrypted->plaintext_sha256, "digests differ");
    } else {
        write(input, data, size);
        auto decrypted = zorv::decrypt_stream_aead_file(input, output, "key");
        struct stat status;
        check(decrypted.ok() == (::stat(output.c_str(), &status) == 0), "publication does not match the outcome");
        check(entries() == (decrypted.ok() ? 2u : 1u), "a temporary file stayed behind");
    }
    ::unlink(sealed.c_str());
    ::unlink(output.c_str());
    return 0;
}
