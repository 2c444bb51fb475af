// Documentation gap analysis (body still to come).
#include "docgen/gaps.hpp"

namespace zorv {

void build_doc_gaps(DocProject& project, const DocSourceTexts&) { project.gaps.clear(); }

}  // namespace zorv
