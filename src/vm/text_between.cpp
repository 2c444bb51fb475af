// `"(" + s + ")"`: a slot's text between two text constants, the quotes an
// encoder puts around each text it writes. Made at once, with the size
// known: the two additions would make a text and then grow it.
#include <cstring>
#include <string>

#include "vm/handlers.hpp"

namespace zorv {

namespace {

// Texts up to this size are put together on the stack and copied once.
constexpr size_t kShortText = 64;

// A piece copied to `at`, a quote or a bracket without the library's copy.
void put_piece(char*& at, const std::string& piece) {
    if (piece.size() == 1) {
        *at = piece[0];
    } else {
        std::memcpy(at, piece.data(), piece.size());
    }
    at += piece.size();
}

}  // namespace

bool text_between_run(Vm& vm, const Instruction& run) {
    if (!vm.locals[run.b].is(ValueTag::Str)) return false;
    const std::string& left = vm.chunk->constants[run.a].text();
    const std::string& middle = vm.locals[run.b].text();
    const std::string& right = vm.chunk->constants[run.c].text();
    size_t total = left.size() + middle.size() + right.size();
    if (total > kShortText) {
        std::string joined;
        joined.reserve(total);
        joined.append(left).append(middle).append(right);
        vm.stack.push_back(value_string_from_owned(std::move(joined)));
        return true;
    }
    char bytes[kShortText];
    char* at = bytes;
    put_piece(at, left);
    put_piece(at, middle);
    put_piece(at, right);
    vm.stack.push_back(Value::from_object(ValueTag::Str, StrRef::adopt(new StrObject(bytes, total))));
    return true;
}

}  // namespace zorv
