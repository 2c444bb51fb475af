// Parser-assisted Zorv extraction (body still to come: the regex result).
#include "docgen/adapters/zorv_parser_assisted.hpp"

#include "docgen/adapters/zorv.hpp"

namespace zorv {

std::vector<DocSymbol> extract_parser_assisted(std::string_view source, std::string_view path) {
    return extract_zorv_symbols(source, path);
}

}  // namespace zorv
