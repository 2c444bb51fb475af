// The banner the session starts with and :clear shows again.
#include <string>

#include "main/command_tree.hpp"
#include "source_tools/repl/repl_session.hpp"
#include "errors/sgr_writer.hpp"
#include "source_tools/repl/repl_output.hpp"

namespace zorv {

namespace {

constexpr size_t kBannerWidth = 56;

std::string border(std::string_view left, std::string_view right) {
    std::string line(left);
    for (size_t i = 0; i + 2 < kBannerWidth; ++i) line += "═";
    line += right;
    return line;
}

// The version padded to five characters, at least seven spaces, and more
// when needed for the line to be as wide as its borders.
std::string title_line() {
    std::string version(cli::program_version);
    if (version.size() < 5) version.append(5 - version.size(), ' ');
    std::string head = "║          Zorv REPL v" + version + " - Interactive Shell";
    constexpr size_t head_fixed_columns = 1 + 10 + 11 + 20;  // bar, spaces, "Zorv REPL v", the rest
    size_t columns = head_fixed_columns + version.size();
    size_t pad = columns + 8 < kBannerWidth ? kBannerWidth - 1 - columns : 7;
    head.append(pad, ' ');
    head += "║";
    return head;
}

}  // namespace

void print_repl_banner() {
    std::string top = border("╔", "╗");
    std::string bottom = border("╚", "╝");
    std::string out;
    if (sgr::no_color_set()) {
        out = top + "\n" + title_line() + "\n" + bottom + "\n\n" + "Welcome! Use :help for commands or :quit\n" +
              "Tip: Multi-line input: End with unclosed braces\n\n";
    } else {
        out = sgr::paint(sgr::bright_cyan, top) + "\n" + sgr::paint(sgr::bright_cyan, title_line()) + "\n" +
              sgr::paint(sgr::bright_cyan, bottom) + "\n\n";
        out += "  " + sgr::paint(sgr::bright_green, "Welcome!") + " Use " + sgr::paint(sgr::bright_blue, ":") +
               sgr::paint(sgr::bright_yellow, "help") + sgr::paint(sgr::bright_blue, " for commands or ") +
               sgr::paint(sgr::bright_yellow, ":quit") + "\n";
        out += "  " + sgr::paint(sgr::bright_magenta, "Tip:") + " Multi-line input: End with unclosed braces\n\n";
    }
    repl_write(out);
}

}  // namespace zorv
