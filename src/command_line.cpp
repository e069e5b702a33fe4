#include "command_line.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace command_line {

namespace {

// The help text below lists these three values by hand under its exit status heading, so both
// change together.
constexpr int Success = 0;
constexpr int WriteFailed = 1;
constexpr int Misused = 2;

constexpr std::string_view UsageLine = "usage: cupidometron [--help | --version | --trace FILE]\n";

constexpr std::string_view TraceOption = "--trace";
constexpr const char* TraceVariable = "CUPIDOMETRON_TRACE";

constexpr std::string_view HelpText =
    "Usage: cupidometron [--help | --version | --trace FILE]\n"
    "\n"
    "A full-screen joke affinity processor with an Italian interface: it asks\n"
    "for two people (a name, the number got by adding up the letters of the\n"
    "name, a birth month), works out their affinity, fills a bar up to the\n"
    "score and gives its verdict. It needs a terminal of at least 80 x 23.\n"
    "\n"
    "  --help        show this text and exit\n"
    "  --version     show the version and exit\n"
    "  --trace FILE  record every key's bytes and everything written to the\n"
    "                terminal in FILE, a new file, to send when a key does nothing\n"
    "\n"
    "Keys:\n"
    "  F1, F2           title screen: start a test, quit\n"
    "                   result screen: quit, start a new test\n"
    "                   F2 in the first test, F1 in later ones: quit once the\n"
    "                   entry being typed is complete (at once during the bar)\n"
    "  Enter            end an entry\n"
    "  Backspace, Left  erase the last character\n"
    "  Esc              erase the whole entry\n"
    "\n"
    "Environment:\n"
    "  CUPIDOMETRON_FAST          Y or T: draw the bar as fast as possible\n"
    "  CUPIDOMETRON_TRACE         a file name: as --trace\n"
    "  TERM                       the terminal's terminfo entry: what it can do\n"
    "  COLORTERM                  truecolor or 24bit: the PC palette's own colours\n"
    "  CUPIDOMETRON_PALETTE       terminal: the terminal's own sixteen colours\n"
    "  NO_COLOR                   not empty: no colours at all\n"
    "  LC_ALL, LC_CTYPE, LANG     the locale, whose character set is used\n"
    "  87, CGASNOWCHK, HERC, VGA  PC adapter and coprocessor settings; no effect\n"
    "\n"
    "Exit status:\n"
    "  0  the user quit, or --help or --version answered\n"
    "  1  no terminal, one that cannot place the cursor, or a run-time error\n"
    "  2  a bad argument, or a trace file that cannot be created\n";

// The version macro must expand to a string literal, because the compiler joins it to its
// neighbours.
constexpr std::string_view VersionText = "cupidometron " CUPIDOMETRON_VERSION "\n";

// A full disk must not pass for success.
int write_to(std::FILE* stream, std::string_view text, int status) {
    const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    // Buffered bytes may fail only when flushed, so a complete fwrite is not enough. The flush
    // comes first in the condition and therefore runs even after a short write.
    return std::fflush(stream) == 0 && written ? status : WriteFailed;
}

} // namespace

std::optional<int> answer(std::span<const char* const> arguments) {
    if (arguments.empty()) return std::nullopt;
    if (arguments.size() == 2 && arguments.front() == TraceOption && *arguments.back() != '\0')
        return std::nullopt;
    const std::string_view argument = arguments.size() == 1 ? arguments.front() : "";
    if (argument == "--help") return write_to(stdout, HelpText, Success);
    if (argument == "--version") return write_to(stdout, VersionText, Success);
    // The argument is not echoed: it could hold control bytes for the terminal.
    write_to(stderr, UsageLine, Misused);
    return Misused;
}

const char* trace_file(std::span<const char* const> arguments) {
    if (arguments.size() == 2 && arguments.front() == TraceOption) return arguments.back();
    const char* named = std::getenv(TraceVariable);
    return named != nullptr && *named != '\0' ? named : nullptr;
}

} // namespace command_line
