#pragma once
// Where a renderer hands the text it has built so far, between pieces, so
// a document of any size needs about one chunk of memory: a drain may take
// the text (writing it out, say) and leave it empty.
#include <string>

namespace zorv {

class TextDrain {
public:
    virtual ~TextDrain() = default;
    virtual void offer(std::string& text) = 0;
};

}  // namespace zorv
