// The per-render font configuration and the font assets' files.
#include "interpreter/native_functions/pdf/fonts.hpp"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <stdlib.h>
#include <unistd.h>

#include "files/plain_io.hpp"

namespace zorv {

namespace {

// Builds a fontconfig configuration for one render and adds the font assets to it. Each asset is
// written to a numbered file in a fresh temporary directory, asked for its family name and then
// registered, so that its asset name can be mapped to that family. The set owns the configuration,
// files and directory, and its destructor removes them, so it has to outlive every use of the
// configuration.
std::string temp_root() {
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

// The family name the font file declares, or empty.
std::string family_of_file(const std::string& path) {
    int count = 0;
    FcPattern* pattern = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(path.c_str()), 0, nullptr, &count);
    if (!pattern) return {};
    FcChar8* family = nullptr;
    std::string name;
    // The string belongs to the pattern, so it is copied before the pattern is destroyed.
    if (FcPatternGetString(pattern, FC_FAMILY, 0, &family) == FcResultMatch && family)
        name = reinterpret_cast<const char*>(family);
    FcPatternDestroy(pattern);
    return name;
}

bool write_private_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    // O_EXCL makes the open fail if the path already exists, so an existing file is never
    // overwritten; mode 0600 limits access to the owner.
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) return false;
    return write_all(fd.get(), bytes).ok();
}

}  // namespace

Result<std::unique_ptr<PdfFontSet>, std::string> PdfFontSet::prepare(const PdfAssetMap& fonts) {
    std::unique_ptr<PdfFontSet> set(new PdfFontSet());
    set->config_ = FcInitLoadConfigAndFonts();
    if (!set->config_) return fail(std::string("pdf renderer could not load its fonts"));
    if (fonts.empty()) return set;
    std::string pattern = temp_root() + "/zorv-pdf-fonts-XXXXXX";
    // mkdtemp replaces the X characters in place, so `pattern` holds the real directory name only
    // after this call.
    if (!::mkdtemp(pattern.data())) return fail(std::string("pdf renderer could not prepare its fonts"));
    set->directory_ = pattern;
    size_t number = 0;
    for (const auto& [name, bytes] : fonts) {
        // Numbered file names: asset names never become paths.
        std::string path = set->directory_ + "/font-" + std::to_string(number++);
        if (!write_private_file(path, bytes)) return fail(std::string("pdf renderer could not prepare its fonts"));
        set->files_.push_back(path);
        std::string family = family_of_file(path);
        // A font that declares no family or cannot be added costs a warning, not the render. It
        // gets no entry in families_, but its file is already listed for removal.
        if (family.empty() || !FcConfigAppFontAddFile(set->config_, reinterpret_cast<const FcChar8*>(path.c_str()))) {
            set->warnings_++;
            continue;
        }
        set->families_[name] = family;
    }
    return set;
}

PdfFontSet::~PdfFontSet() {
    // The configuration goes before the files it refers to, and the files before the directory,
    // because rmdir removes only empty directories.
    if (config_) FcConfigDestroy(config_);
    for (const auto& file : files_) ::unlink(file.c_str());
    if (!directory_.empty()) ::rmdir(directory_.c_str());
}

}  // namespace zorv
