#pragma once
// The fonts of one render: the system's fonts and the font assets, in a
// fontconfig configuration of its own.
#include <map>
#include <memory>
#include <string>

#include "interpreter/native_functions/pdf/records.hpp"

struct _FcConfig;

namespace zorv {

class PdfFontSet {
public:
    // Fontconfig reads fonts only from files: the assets are written to a
    // private directory that lives as long as the set.
    static Result<std::unique_ptr<PdfFontSet>, std::string> prepare(const PdfAssetMap& fonts);
    ~PdfFontSet();
    PdfFontSet(const PdfFontSet&) = delete;
    PdfFontSet& operator=(const PdfFontSet&) = delete;

    _FcConfig* config() const { return config_; }
    // Asset name to the family name its file declares.
    const std::map<std::string, std::string>& families() const { return families_; }
    uint64_t warnings() const { return warnings_; }

private:
    PdfFontSet() = default;
    _FcConfig* config_ = nullptr;
    std::string directory_;
    std::vector<std::string> files_;
    std::map<std::string, std::string> families_;
    uint64_t warnings_ = 0;
};

}  // namespace zorv
