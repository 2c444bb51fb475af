// Where the front end spends its time: lexing and parsing against compiling
// (with the optimizer) and against the type check that every interpreted
// run does first, each the best of several runs over one source file.
// Built on demand (`ninja frontend_stages`); bench/frontend/run.sh prints it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "compiler/compiler.hpp"
#include "parser/lexer.hpp"
#include "parser/parser.hpp"
#include "type_checker/checker.hpp"

namespace {

// steady_clock never goes backwards, so setting the system clock during a run cannot distort a
// measurement or make it negative. The double keeps fractions of a millisecond.
double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: frontend_stages FILE [RUNS]\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    const std::string source = text.str();
    // atoi gives 0 for text that is not a number, and max lifts that and negative counts to 1. The
    // loop therefore runs at least once, and the 1e300 starting values are replaced before they
    // can be printed.
    int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
    double front = 1e300, compile = 1e300, check = 1e300;
    size_t warnings = 0;
    size_t instructions = 0;
    for (int r = 0; r < runs; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        zorv::LexResult lexed = zorv::tokenize(source, std::nullopt);
        // Only the tokens are moved out; lexed.errors stays usable for the test after the clock
        // has been read.
        zorv::ParserState parser = zorv::ParserState::make(std::move(lexed.tokens));
        zorv::ParsedProgram program = zorv::parse_program(parser);
        front = std::min(front, ms_since(t0));
        if (!lexed.errors.empty() || !program.errors.empty()) {
            std::fprintf(stderr, "frontend_stages: %s does not lex and parse cleanly\n", argv[1]);
            return 1;
        }
        auto t1 = std::chrono::steady_clock::now();
        // The temporary Compiler is built and destroyed within this statement, so both costs count
        // as compile time.
        auto chunk = zorv::Compiler().compile_program(program.statements);
        compile = std::min(compile, ms_since(t1));
        if (!chunk) {
            std::fprintf(stderr, "frontend_stages: compilation error: %s\n", chunk.error().c_str());
            return 1;
        }
        instructions = chunk->instructions.size();
        auto t2 = std::chrono::steady_clock::now();
        // Every run gets a new cache, so nothing an earlier run left in one can shorten the check.
        zorv::TypeCheckOutput checked =
            zorv::check_program(program.statements, {}, std::make_shared<zorv::ModuleParseCache>());
        check = std::min(check, ms_since(t2));
        warnings = checked.warnings.size();
    }
    // The share leaves the type check out: 2 ms of lex+parse and 6 ms of compiling give 100 * 6 /
    // 8 = 75%.
    std::printf("stages (best of %d): lex+parse %.2f ms, compile+optimize %.2f ms (%zu top-level instructions), "
                "compile share %.0f%%\n",
                runs, front, compile, instructions, 100 * compile / (front + compile));
    std::printf("type check %.2f ms (%zu warnings): %.2f x lex+parse\n", check, warnings, check / front);
    return 0;
}
