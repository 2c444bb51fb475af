#pragma once
// Text runs: straight-line code that joins texts and stores the result,
// `s = s + "x" + to_string(i % 10)`, `t = "item ${i}, "` or
// `a = push(a, "item ${i}")`. Compiled code holds no texts, so such a run
// is one helper call: the code computes the words the run shows (`i % 10`),
// and the helper joins the pieces and makes the store, appending in place
// when the run adds to the text its store replaces and nothing else holds
// it. The run has no effect before its store, so any check that fails
// (a piece that is no text, a rebound builtin, a refused store) leaves
// before the run with the stack it met, and the VM runs it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bytecode/chunk.hpp"

namespace zorv {

// One piece of the joined text, in order: a text constant, the Value of a
// frame slot or a global (a text, or with `shown` any Int, Float, Bool or
// text `to_string` shows), a word the code computed, shown, or the
// character of the text a frame slot holds at such a word (`src[k]`).
struct JitTextPiece {
    enum class Source : uint8_t { Constant, Slot, Global, Word, Character };
    Source source = Source::Constant;
    std::string text;           // Constant
    uint32_t index = 0;         // the constant, the slot (Character: the text's), or the name operand
    bool global_only = false;   // a LoadGlobal
    const std::string* name = nullptr;  // Global: the chunk's name text
    bool shown = false;
    int32_t word = -1;          // Word, Character: its position among the spilled words
};

// Where the run's text goes: a frame slot, a global (StoreVar or
// StoreGlobal), the end of the array a frame slot holds, or the key of an
// element read (IndexGetInPlace, its element a word) or written
// (IndexSetInPlace of the word below the run, then Pop) in a slot's container.
// Held: no store, the text is held in one of the JIT state's temporaries
// for what takes it (a struct literal's field).
enum class JitTextSink : uint8_t { Slot, Global, Push, KeyGet, KeySet, Held };

// What the helper needs of a run, kept in place for the code.
struct JitTextRun {
    std::vector<JitTextPiece> pieces;
    // The builtins the run calls, each checked to mean its builtin.
    struct Builtin {
        const std::string* name = nullptr;
        uint32_t index = 0;
        bool global_only = false;
    };
    std::vector<Builtin> builtins;
    JitTextSink sink = JitTextSink::Slot;
    Instruction store{};  // the store (or the element access) that ends the run
    const BytecodeChunk* chunk = nullptr;  // whose constants the pieces name
    // KeyGet: the site's kind cell and the kind the code reads; KeySet:
    // the spilled word written.
    int64_t* site = nullptr;
    int64_t expected = 0;
    int32_t value_word = -1;
    uint32_t held = 0;  // Held: the temporary
};

// The most pieces and instructions one run may hold.
inline constexpr size_t kMostTextPieces = 16;
inline constexpr size_t kMostTextRunLength = 64;

// The run's shape as the bytecode shows it. A load of a slot or a name is
// a word or a Value, which only the translation knows (`classify`, null
// when the shape is read from the chunk alone).
struct JitTextShape {
    size_t last = 0;  // the run's last instruction (its store's Pop)
    std::vector<JitTextPiece> pieces;
    // Per Word piece, the instructions that compute it, [first, end).
    std::vector<std::pair<size_t, size_t>> word_ranges;
    std::vector<JitTextRun::Builtin> builtins;
    JitTextSink sink = JitTextSink::Slot;
    size_t store = 0;  // the store's index
    // Slots read as texts, stored or pushed onto: they stay in the frame.
    std::vector<uint32_t> text_slots;
    // Whether the run shows text of its own; else it only adds loads, as
    // `out = out + line`, which joins texts only where they hold texts.
    bool proven = false;
};

// How the translation sees a load: a word in compiled code, a Value in
// the frame or the globals, or not known (the chunk alone).
enum class JitLoadClass : uint8_t { Word, Value, Unknown };
struct JitLoadClassifier {
    virtual JitLoadClass classify(size_t pc) const = 0;
    virtual ~JitLoadClassifier() = default;
};

std::optional<JitTextShape> jit_text_shape(const BytecodeChunk& chunk, size_t pc, const JitLoadClassifier* classify);
// The text the instructions [first, end) compute, as a Held run's shape
// (`c + "="`), or nothing where they compute anything else.
std::optional<JitTextShape> jit_text_value_shape(const BytecodeChunk& chunk, size_t first, size_t end,
                                                 const JitLoadClassifier* classify);
// Whether instruction `pc` lies inside a text run the chunk shows.
bool jit_in_text_run(const BytecodeChunk& chunk, size_t pc);

}  // namespace zorv
