// Image and font assets: signatures, headers, dimensions, font parse.
#include "interpreter/native_functions/pdf_records.hpp"

namespace zorv {

Status<std::string> check_pdf_image_asset(std::span<const uint8_t>) { return fail(std::string("pdf image asset is malformed")); }
Status<std::string> check_pdf_font_asset(std::span<const uint8_t>) { return fail(std::string("pdf font asset is malformed or unsupported")); }

}  // namespace zorv
