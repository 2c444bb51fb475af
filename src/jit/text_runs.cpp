// The shapes of text runs (text_runs.hpp), read from the bytecode: the
// stack the run builds is followed entry by entry, each a word, a text
// (with the pieces it joins, in order), a Value load or a load not known.
#include "jit/text_runs.hpp"

namespace zorv {

namespace {

using O = Opcode;

// One entry of the run's stack.
struct Node {
    JitLoadClass cls = JitLoadClass::Unknown;
    bool text = false;     // a text with `pieces` (else `cls` says what it is)
    bool leaf = false;     // one load (`at`)
    size_t first = 0;      // the first instruction computing it
    size_t at = 0;
    std::vector<JitTextPiece> pieces;
};

// A word, or a load that may be one.
bool is_word(const Node& node) { return !node.text && node.cls != JitLoadClass::Value; }

// The chunk's text of a name operand, or null when out of range.
const std::string* name_at(const BytecodeChunk& chunk, const Instruction& ins) {
    return ins.a < chunk.names.size() ? &chunk.names[ins.a]->text : nullptr;
}

// The walk over the run's instructions, with the stack it builds.
struct Parser {
    const BytecodeChunk& chunk;
    const JitLoadClassifier* classify;
    std::vector<Node> stack;
    JitTextShape shape;

    // A load of a Value (or one not known) as a piece of the text.
    std::optional<JitTextPiece> value_piece(const Node& node, bool shown) {
        if (!node.leaf || node.cls == JitLoadClass::Word) return std::nullopt;
        const Instruction& load = chunk.instructions[node.at];
        JitTextPiece piece;
        piece.shown = shown;
        piece.index = load.a;
        if (load.op == O::LoadLocal) {
            piece.source = JitTextPiece::Source::Slot;
        } else {
            piece.source = JitTextPiece::Source::Global;
            piece.global_only = load.op == O::LoadGlobal;
            piece.name = name_at(chunk, load);
        }
        return piece;
    }

    // A word shown by `to_string`, computed by the instructions before the
    // callee's load at `callee`.
    JitTextPiece word_piece(const Node& node, size_t callee) {
        JitTextPiece piece;
        piece.source = JitTextPiece::Source::Word;
        piece.word = static_cast<int32_t>(shape.word_ranges.size());
        shape.word_ranges.emplace_back(node.first, callee);
        return piece;
    }

    // The operand of an addition with a text, as a text.
    std::optional<Node> as_text(const Node& node) {
        if (node.text) return node;
        if (!node.leaf && !node.pieces.empty()) {
            Node out = node;
            out.text = true;
            return out;
        }
        std::optional<JitTextPiece> piece = value_piece(node, false);
        if (!piece) return std::nullopt;
        Node out = node;
        out.text = true;
        out.pieces = {*piece};
        return out;
    }

    // A load of a slot, a name or a word constant.
    bool leaf(size_t pc, JitLoadClass cls) {
        Node node;
        node.cls = cls;
        node.leaf = true;
        node.first = node.at = pc;
        stack.push_back(node);
        return true;
    }

    // A text constant is a piece; a number or Bool is a word.
    bool constant(size_t pc, const Instruction& ins) {
        if (ins.a >= chunk.constants.size()) return false;
        const Constant& c = chunk.constants[ins.a];
        if (c.kind() == Constant::Kind::String) {
            Node node;
            node.text = true;
            node.first = node.at = pc;
            JitTextPiece piece;
            piece.text = std::get<std::string>(c.value);
            piece.index = ins.a;
            node.pieces.push_back(std::move(piece));
            stack.push_back(std::move(node));
            return true;
        }
        bool word = c.kind() == Constant::Kind::Int || c.kind() == Constant::Kind::Float || c.kind() == Constant::Kind::Bool;
        return word && leaf(pc, JitLoadClass::Word);
    }

    // What the translation knows of the load (nothing, from the chunk alone).
    JitLoadClass class_of(size_t pc) const { return classify ? classify->classify(pc) : JitLoadClass::Unknown; }

    // Sub, Mul, Div, Mod of words; Add of words, or of texts. Two loads
    // not known added may be either: the node keeps the pieces it joins
    // should it be taken as a text.
    bool binary(const Instruction& ins) {
        if (stack.size() < 2) return false;
        Node right = std::move(stack.back());
        stack.pop_back();
        Node left = std::move(stack.back());
        stack.pop_back();
        if (is_word(left) && is_word(right)) {
            Node node;
            node.first = left.first;
            bool unknown_leaves = left.leaf && right.leaf && left.cls == JitLoadClass::Unknown &&
                                  right.cls == JitLoadClass::Unknown;
            node.cls = ins.op == O::Add && unknown_leaves ? JitLoadClass::Unknown : JitLoadClass::Word;
            if (node.cls == JitLoadClass::Unknown) node.pieces = {*value_piece(left, false), *value_piece(right, false)};
            stack.push_back(std::move(node));
            return true;
        }
        if (ins.op != O::Add) return false;
        std::optional<Node> a = as_text(left), b = as_text(right);
        if (!a || !b) return false;
        a->pieces.insert(a->pieces.end(), b->pieces.begin(), b->pieces.end());
        a->leaf = false;
        bool fits = a->pieces.size() <= kMostTextPieces;
        stack.push_back(std::move(*a));
        return fits;
    }

    // `to_string` of the top entry: a text is itself, a word or a Value is
    // a piece shown.
    bool to_string(size_t callee) {
        if (stack.empty()) return false;
        Node& top = stack.back();
        if (top.text) return true;
        Node node;
        node.text = true;
        node.first = top.first;
        if (top.cls == JitLoadClass::Word || (!top.leaf && top.cls == JitLoadClass::Unknown)) {
            node.pieces = {word_piece(top, callee)};
        } else {
            std::optional<JitTextPiece> piece = value_piece(top, true);
            if (!piece) return false;
            node.pieces = {*piece};
        }
        top = std::move(node);
        return true;
    }

    // A builtin the run calls, checked by name when it runs.
    void builtin(const Instruction& load) {
        shape.builtins.push_back({name_at(chunk, load), load.a, load.op == O::LoadGlobal});
    }

    // The run's one entry, taken as the text it stores.
    bool single_text() {
        if (stack.size() != 1) return false;
        std::optional<Node> text = as_text(stack.back());
        if (!text || text->leaf) return false;
        stack.back() = std::move(*text);
        return true;
    }

    // StoreLocal or DefineLocal, or StoreVar or StoreGlobal, then Pop.
    bool store(size_t pc, const Instruction& ins) {
        const auto& code = chunk.instructions;
        if (!single_text() || pc + 1 >= code.size() || code[pc + 1].op != O::Pop) return false;
        bool local = ins.op == O::DefineLocal || ins.op == O::StoreLocal;
        if (ins.op == O::StoreLocal && ins.a < chunk.local_binding_kinds.size() &&
            chunk.local_binding_kinds[ins.a] != BindingKind::Mutable)
            return false;
        if (local) shape.text_slots.push_back(ins.a);
        shape.sink = local ? JitTextSink::Slot : JitTextSink::Global;
        shape.store = pc;
        shape.last = pc + 1;
        return true;
    }

    // `a = push(a, text)`: the array's load, then the text, then the
    // push's load (at `pc`), Call(2), StoreLocal a, Pop.
    bool push(size_t pc) {
        const auto& code = chunk.instructions;
        if (stack.size() != 2 || pc + 3 >= code.size()) return false;
        std::optional<Node> text = as_text(stack.back());
        if (!text || text->leaf) return false;
        stack.back() = std::move(*text);
        const Node& array = stack.front();
        if (!array.leaf || array.cls == JitLoadClass::Word || code[array.at].op != O::LoadLocal) return false;
        uint32_t slot = code[array.at].a;
        const Instruction& store = code[pc + 2];
        if (store.op != O::StoreLocal || store.a != slot || code[pc + 3].op != O::Pop) return false;
        if (slot < chunk.local_binding_kinds.size() && chunk.local_binding_kinds[slot] != BindingKind::Mutable) return false;
        builtin(code[pc]);
        shape.text_slots.push_back(slot);
        shape.sink = JitTextSink::Push;
        shape.store = pc + 2;
        shape.last = pc + 3;
        return true;
    }

    // `src[k]` with `k` a word: a character piece, taken for one only
    // where the slot holds a text when the unit is made.
    void character(size_t pc, const Instruction& ins) {
        Node index = std::move(stack.back());
        stack.pop_back();
        Node node;
        node.cls = JitLoadClass::Value;
        node.first = index.first;
        node.at = pc;
        JitTextPiece piece = word_piece(index, pc);
        piece.source = JitTextPiece::Source::Character;
        piece.index = ins.a;
        node.pieces = {piece};
        stack.push_back(std::move(node));
    }

    // `c[text]` read into a word, or `c[text] = v` of a word below the
    // run, then Pop: the container stays in its slot.
    bool key(size_t pc, const Instruction& ins) {
        const auto& code = chunk.instructions;
        bool writes = ins.op == O::IndexSetInPlace;
        if (!single_text() || (writes && (pc + 1 >= code.size() || code[pc + 1].op != O::Pop))) return false;
        if (writes && ins.a < chunk.local_binding_kinds.size() && chunk.local_binding_kinds[ins.a] != BindingKind::Mutable)
            return false;
        shape.text_slots.push_back(ins.a);
        shape.sink = writes ? JitTextSink::KeySet : JitTextSink::KeyGet;
        shape.store = pc;
        shape.last = writes ? pc + 1 : pc;
        return true;
    }

    // One instruction; true when the run ended with it.
    std::optional<bool> step(size_t& pc) {
        const auto& code = chunk.instructions;
        const Instruction& ins = code[pc];
        switch (ins.op) {
            case O::LoadConst: return constant(pc, ins) ? std::optional<bool>(false) : std::nullopt;
            case O::LoadLocal: leaf(pc, class_of(pc)); return false;
            case O::LoadVar: case O::LoadGlobal: {
                const std::string* name = name_at(chunk, ins);
                bool calls = pc + 1 < code.size() && code[pc + 1].op == O::Call;
                if (!calls) {
                    if (!name) return std::nullopt;
                    leaf(pc, class_of(pc));
                    return false;
                }
                if (name && *name == "to_string" && code[pc + 1].a == 1) {
                    if (!to_string(pc)) return std::nullopt;
                    builtin(ins);
                    ++pc;
                    return false;
                }
                if (name && *name == "push" && code[pc + 1].a == 2 && push(pc)) return true;
                return std::nullopt;
            }
            case O::Add: case O::Sub: case O::Mul: case O::Div: case O::Mod: case O::Equal: case O::NotEqual:
            case O::LessThan: case O::GreaterThan: case O::LessEqual: case O::GreaterEqual:
                return binary(ins) ? std::optional<bool>(false) : std::nullopt;
            case O::Negate: case O::Not:
                if (stack.empty() || !is_word(stack.back())) return std::nullopt;
                stack.back().cls = JitLoadClass::Word;
                stack.back().leaf = false;
                return false;
            case O::StoreLocal: case O::DefineLocal: case O::StoreVar: case O::StoreGlobal:
                return store(pc, ins) ? std::optional<bool>(true) : std::nullopt;
            case O::IndexGetInPlace:
                if (stack.size() >= 2 && is_word(stack.back())) {
                    character(pc, ins);
                    return false;
                }
                return key(pc, ins) ? std::optional<bool>(true) : std::nullopt;
            case O::IndexSetInPlace: return key(pc, ins) ? std::optional<bool>(true) : std::nullopt;
            default: return std::nullopt;
        }
    }
};

}  // namespace

namespace {

// The shape's pieces from the run's one text, and whether it shows text
// of its own; nothing past the most pieces, or for a character alone.
bool finish_shape(Parser& parser) {
    Node& text = parser.stack.back();
    if (text.pieces.size() > kMostTextPieces) return false;
    parser.shape.pieces = std::move(text.pieces);
    // A character alone is the element read's to make, not a join's.
    bool characters = false;
    for (const JitTextPiece& piece : parser.shape.pieces) {
        bool character = piece.source == JitTextPiece::Source::Character;
        if ((piece.source == JitTextPiece::Source::Slot && !piece.shown) || character)
            parser.shape.text_slots.push_back(piece.index);
        characters = characters || character;
    }
    if (characters && parser.shape.pieces.size() < 2) return false;
    // A run that shows some text of its own (a constant or a `to_string`)
    // joins texts; one that adds loads alone may add numbers or arrays.
    bool& proven = parser.shape.proven;
    proven = !parser.shape.builtins.empty();
    for (const JitTextPiece& piece : parser.shape.pieces)
        proven = proven || piece.source == JitTextPiece::Source::Constant;
    return true;
}

}  // namespace

std::optional<JitTextShape> jit_text_value_shape(const BytecodeChunk& chunk, size_t first, size_t end,
                                                 const JitLoadClassifier* classify) {
    const auto& code = chunk.instructions;
    if (first >= end || end > code.size() || end - first > kMostTextRunLength) return std::nullopt;
    Parser parser{chunk, classify, {}, {}};
    for (size_t at = first; at < end; ++at) {
        const Instruction& ins = code[at];
        // Only joins: a store or an element access would end a run.
        bool stores = ins.op == O::StoreLocal || ins.op == O::DefineLocal || ins.op == O::StoreVar ||
                      ins.op == O::StoreGlobal || ins.op == O::IndexSetInPlace;
        if (stores) return std::nullopt;
        std::optional<bool> ended = parser.step(at);
        if (!ended || *ended) return std::nullopt;
    }
    if (!parser.single_text() || !finish_shape(parser)) return std::nullopt;
    parser.shape.sink = JitTextSink::Held;
    parser.shape.last = end - 1;
    parser.shape.store = end - 1;
    return std::move(parser.shape);
}

std::optional<JitTextShape> jit_text_shape(const BytecodeChunk& chunk, size_t pc, const JitLoadClassifier* classify) {
    const auto& code = chunk.instructions;
    if (pc >= code.size()) return std::nullopt;
    Opcode first = code[pc].op;
    if (first != O::LoadConst && first != O::LoadLocal && first != O::LoadVar && first != O::LoadGlobal) return std::nullopt;
    Parser parser{chunk, classify, {}, {}};
    for (size_t at = pc; at < code.size() && at < pc + kMostTextRunLength; ++at) {
        std::optional<bool> ended = parser.step(at);
        if (!ended) return std::nullopt;
        if (*ended) break;
    }
    if (parser.shape.last == 0 || !finish_shape(parser)) return std::nullopt;
    return std::move(parser.shape);
}

bool jit_in_text_run(const BytecodeChunk& chunk, size_t pc) {
    for (size_t back = 0; back < kMostTextRunLength && back <= pc; ++back) {
        std::optional<JitTextShape> shape = jit_text_shape(chunk, pc - back, nullptr);
        if (shape && shape->proven && shape->last >= pc) return true;
    }
    return false;
}

}  // namespace zorv
