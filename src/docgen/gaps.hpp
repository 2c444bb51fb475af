#pragma once
// Documentation gap analysis: one task per gap-bearing, non-private symbol.
#include <map>
#include <string>

#include "docgen/records.hpp"

namespace zorv {

// Relative path text to the file's text, for every documented file.
using DocSourceTexts = std::map<std::string, std::string>;

// Replaces the project's gaps with the tasks of its symbols.
void build_doc_gaps(DocProject& project, const DocSourceTexts& source_texts);

}  // namespace zorv
