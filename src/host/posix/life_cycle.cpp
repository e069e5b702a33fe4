// Start-up, the orderly end, and the terminal's life through job control
// and signals.
#include "host/posix/life_cycle.h"

#include "host/host.h"
#include "host/posix/character_set.h"
#include "host/posix/keyboard_thread.h"
#include "host/posix/platform.h"
#include "host/posix/signals.h"
#include "host/posix/terminfo.h"
#include "host/posix/terminfo_keys.h"
#include "host/posix/trace.h"
#include "host/posix/tty.h"
#include "host/startup_settings.h"
#include "host/typed_input.h"
#include "render/glyph_encoding.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace host::posix {
namespace {

constexpr int InputFd = STDIN_FILENO;
constexpr int OutputFd = STDOUT_FILENO;

constexpr std::string_view NotATerminalMessage =
    "cupidometron: standard input and output must be a terminal\n";
constexpr std::string_view NoModesMessage = "cupidometron: cannot read the terminal's modes\n";
constexpr std::string_view NoOutputMessage = "cupidometron: cannot open the terminal for writing\n";
constexpr std::string_view NoSignalThreadMessage =
    "cupidometron: cannot start watching for signals\n";
constexpr std::string_view NoRawModeMessage = "cupidometron: cannot set the terminal's modes\n";
constexpr std::string_view NoKeyboardMessage = "cupidometron: cannot start reading the keyboard\n";
constexpr std::string_view NoTraceMessage = "cupidometron: cannot create the trace file ";
constexpr std::string_view NoTraceRule = " (it must not exist yet, nor be a link): ";
// The command line was misused: as for a bad argument.
constexpr int NoTraceStatus = 2;
constexpr std::string_view NoMemoryMessage = "cupidometron: out of memory";
constexpr std::string_view NoCursorMessage =
    "cupidometron: this terminal cannot place the cursor with ANSI sequences (see TERM); a "
    "full-screen terminal is needed\n";

// A start that cannot go on leaves the terminal as it found it.
[[noreturn]] void refuse_start(std::string_view message) {
    host::end_now();
    tty::write_all(STDERR_FILENO, message);
    _exit(1);
}

// Any thread's allocation that fails ends the program cleanly, with the
// terminal given back, where an exception could escape uncaught.
[[noreturn]] void end_without_memory() {
    host::end_without_memory(1, NoMemoryMessage);
}

// Signals from outside, handled on their own thread, outside signal context.
void watch_signals() {
    const signals::CrashStack crash_stack;
    for (;;) {
        const int signal = signals::wait_for_signal();
        switch (signal) {
        case SIGWINCH: host::window_changed(); break;
        case SIGTSTP:
            // Nothing could resume us: go on, as the kernel does by default.
            if (signals::process_group_orphaned()) break;
            host::suspend();
            signals::stop_process();
            break;
        case SIGCONT: host::resume(); break;
        default: // SIGTERM, SIGHUP, SIGINT, SIGQUIT and the other ending signals
            host::end_now();
            signals::die_by_signal(signal);
        }
    }
}

// The locale the environment names for characters, as setlocale reads it.
std::string_view locale_name_in_environment() {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"})
        if (const char* value = std::getenv(variable); value != nullptr && *value != '\0')
            return value;
    return {};
}

// Glyphs go out, and typed characters come in, in the locale's character set.
const render::GlyphEncoding& read_locale_encoding() {
    // A locale that is not installed leaves C in force, but the character
    // set its name gives is still the one the terminal was set up for.
    const std::string_view codeset =
        std::setlocale(LC_CTYPE, "") != nullptr
            ? std::string_view(nl_langinfo(CODESET))
            : render::codeset_in_locale_name(locale_name_in_environment());
    static const render::GlyphEncoding encoding = posix::glyph_encoding_for_codeset(codeset);
    return encoding;
}

// The keyboard thread found the terminal gone (end of input, hang-up): the
// terminal is handed back and the process ends as a hang-up ends it.
[[noreturn]] void terminal_lost() {
    trace::finish("terminal lost");
    host::end_now();
    signals::die_by_signal(SIGHUP);
}

// Whether the byte at `at` is, or begins, a control the terminal would act
// on: C0, DEL, a one-byte C1, or a C1 written in UTF-8.
bool is_control_at(std::string_view bytes, std::size_t at) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte < 0xA0)) return true;
    constexpr unsigned char Utf8LeadOfC1 = 0xC2;
    if (byte != Utf8LeadOfC1 || at + 1 == bytes.size()) return false;
    const auto next = static_cast<unsigned char>(bytes[at + 1]);
    return next >= 0x80 && next < 0xA0;
}

// The path as the user can read it back, in quotes: the control bytes a
// name may hold are shown as \xHH (and a backslash doubled), never sent.
std::string quoted_path(std::string_view path) {
    constexpr std::string_view HexDigits = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t at = 0; at < path.size(); ++at) {
        const auto byte = static_cast<unsigned char>(path[at]);
        if (is_control_at(path, at)) { // a UTF-8 C1's second byte is a one-byte C1 too
            out += "\\x";
            out += HexDigits[byte / 16];
            out += HexDigits[byte % 16];
        } else {
            if (byte == '\\') out += '\\';
            out += static_cast<char>(byte);
        }
    }
    return out + '"';
}

void create_trace(const char* path) {
    if (path == nullptr || trace::create(path)) return;
    const char* reason = std::strerror(errno);
    tty::write_all(STDERR_FILENO, std::string(NoTraceMessage) + quoted_path(path) +
                                      std::string(NoTraceRule) + reason + "\n");
    _exit(NoTraceStatus);
}

} // namespace

void start_program(machine::Routine program_main, const char* trace_path) {
    host::read_startup_settings();
    if (!tty::is_terminal(InputFd) || !tty::is_terminal(OutputFd)) {
        tty::write_all(STDERR_FILENO, NotATerminalMessage);
        _exit(1);
    }
    // Read once, before the terminal is touched: a terminal that cannot
    // place the cursor is left exactly as it was.
    const render::TerminalCapabilities capabilities = read_terminal_capabilities(OutputFd);
    if (!capabilities.can_position_cursor) {
        tty::write_all(STDERR_FILENO, NoCursorMessage);
        _exit(1);
    }
    create_trace(trace_path);
    const render::GlyphEncoding& encoding = read_locale_encoding();
    static PosixPlatform platform(InputFd, OutputFd);
    host::attach(platform, capabilities, encoding);
    host::use_terminal_keys(read_terminal_keys(OutputFd));
    // Before any thread exists, so that every thread inherits the mask.
    signals::block_handled_signals();
    if (trace_path != nullptr && trace::start()) {
        trace::capabilities(capabilities, std::getenv("TERM"));
        host::observe_keys(trace::key);
    }
    if (!tty::save_modes(InputFd)) refuse_start(NoModesMessage);
    if (!platform.open_output()) refuse_start(NoOutputMessage);
    signals::on_crash(host::hand_back_after_crash);
    std::set_new_handler(end_without_memory);
    try {
        std::thread(watch_signals).detach();
    } catch (const std::system_error&) {
        refuse_start(NoSignalThreadMessage);
    }
    if (!host::take_terminal()) refuse_start(NoRawModeMessage);
    if (!start_keyboard_layer(InputFd, encoding, terminal_lost)) refuse_start(NoKeyboardMessage);
    host::run(program_main);
}

} // namespace host::posix
