#pragma once
// Membership of Set values under value equality. Sets of a few members are
// scanned; larger ones keep an index of their members by equality hash, so
// a test or an addition costs the same at any size.
#include "interpreter/value.hpp"

namespace zorv {

// Whether the Set holds a member equal to the item.
bool set_has_member(const Value& set, const Value& item);

// Adds the item to the Set unless an equal member is there: in place when
// this value holds the set alone, else into a private copy first.
void set_add_member(Value& set, Value item);

}  // namespace zorv
