#pragma once
// Picture sizes read from a file's header alone, for formats whose
// libraries offer no header-only reader. Each reader answers nothing when
// the header is not one it accepts.
#include <cstdint>
#include <optional>
#include <span>

namespace zorv {

struct ImageSize {
    uint32_t width = 0;
    uint32_t height = 0;
};

std::optional<ImageSize> read_dds_size(std::span<const uint8_t> bytes);
std::optional<ImageSize> read_ico_size(std::span<const uint8_t> bytes);
std::optional<ImageSize> read_qoi_size(std::span<const uint8_t> bytes);
std::optional<ImageSize> read_farbfeld_size(std::span<const uint8_t> bytes);
// The plain and bitmap forms P1 to P4 and the arbitrary map P7.
std::optional<ImageSize> read_pnm_size(std::span<const uint8_t> bytes);
// TIFF's comes from libtiff, through the images table.

}  // namespace zorv
