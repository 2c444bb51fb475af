#pragma once
// Static-site pages: the page layout filled from site settings and page
// metadata, the cards of listing pages, and batches of minimal pages with
// their output names. All are pure functions of their arguments.
#include <span>
#include <string_view>

#include "interpreter/native_functions/mod.hpp"

namespace zorv {

// site_pages.cpp: render_layout_native(layout, site, page_path, title,
// description, navigation, content, page)
NativeOutcome native_render_layout(std::string_view, std::span<const Value> args);

// site_cards.cpp
NativeOutcome native_render_listing_card(std::string_view, std::span<const Value> args);
NativeOutcome native_ssg_render_pages(std::string_view, std::span<const Value> args);
NativeOutcome native_ssg_build_output_paths(std::string_view, std::span<const Value> args);

}  // namespace zorv
