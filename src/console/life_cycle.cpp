// Start-up, the orderly end, and the terminal's life through job control
// and signals.
#include "console/life_cycle.h"

#include "console/frame_pacing.h"
#include "console/glyph_encoding.h"
#include "console/key_traps.h"
#include "console/program_arithmetic.h"
#include "console/settings.h"
#include "console/terminal_capabilities.h"
#include "console/terminal_session.h"
#include "console/text_screen.h"
#include "console/transfer_control.h"
#include "console/tty.h"

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <langinfo.h>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace console {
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
constexpr std::string_view NoMemoryMessage = "cupidometron: out of memory";
constexpr std::string_view NoCursorMessage =
    "cupidometron: this terminal cannot place the cursor with ANSI sequences (see TERM); a "
    "full-screen terminal is needed\n";

// A start that cannot go on leaves the terminal as it found it.
[[noreturn]] void refuse_start(std::string_view message) {
    session::hand_back_terminal();
    tty::write_all(STDERR_FILENO, message);
    _exit(1);
}

// Any thread's allocation that fails ends the program cleanly, with the
// terminal given back, where an exception could escape uncaught.
[[noreturn]] void end_without_memory() {
    session::finish_without_memory(1, NoMemoryMessage);
}

// Signals from outside, handled on their own thread, outside signal context.
void watch_signals() {
    const tty::CrashStack crash_stack;
    for (;;) {
        const int signal = tty::wait_for_signal();
        switch (signal) {
        case SIGWINCH:
            session::request_repaint();
            signal_event();
            break;
        case SIGTSTP:
            // Nothing could resume us: go on, as the kernel does by default.
            if (tty::process_group_orphaned()) break;
            session::hand_back_terminal();
            tty::stop_process();
            break;
        case SIGCONT:
            session::take_terminal();
            signal_event();
            break;
        default: // SIGTERM, SIGHUP, SIGINT, SIGQUIT and the other ending signals
            session::mark_ended();
            session::hand_back_terminal();
            tty::die_by_signal(signal);
        }
    }
}

struct TransferRequest {
    Routine routine;
};

// Handlers that leave for good unwind to here, so no stack builds up from
// one test to the next.
[[noreturn]] void run_program(Routine first) {
    Routine next = first;
    for (;;) {
        try {
            next();
            end_program();
        } catch (const TransferRequest& request) {
            next = request.routine;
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
const GlyphEncoding& read_locale_encoding() {
    // A locale that is not installed leaves C in force, but the character
    // set its name gives is still the one the terminal was set up for.
    const std::string_view codeset = std::setlocale(LC_CTYPE, "") != nullptr
                                         ? std::string_view(nl_langinfo(CODESET))
                                         : codeset_in_locale_name(locale_name_in_environment());
    static const GlyphEncoding encoding = GlyphEncoding::for_codeset(codeset);
    return encoding;
}

void read_startup_settings() {
    // The coprocessor choice and the display adapter settings have no
    // counterpart on a terminal: they are read and change nothing.
    for (const char* name : {"87", "CGASNOWCHK", "HERC", "VGA"})
        (void)read_setting(name);
}

} // namespace

void start_program(Routine program_main) {
    read_startup_settings();
    if (!tty::is_terminal(InputFd) || !tty::is_terminal(OutputFd)) {
        tty::write_all(STDERR_FILENO, NotATerminalMessage);
        _exit(1);
    }
    // Read once, before the terminal is touched: a terminal that cannot
    // place the cursor is left exactly as it was.
    const TerminalCapabilities capabilities = read_terminal_capabilities(OutputFd);
    if (!capabilities.can_position_cursor) {
        tty::write_all(STDERR_FILENO, NoCursorMessage);
        _exit(1);
    }
    const GlyphEncoding& encoding = read_locale_encoding();
    session::set_terminal(capabilities, encoding);
    // Before any thread exists, so that every thread inherits the mask.
    tty::block_handled_signals();
    if (!tty::save_modes(InputFd)) refuse_start(NoModesMessage);
    if (!session::open_output(OutputFd)) refuse_start(NoOutputMessage);
    tty::on_crash(session::hand_back_after_crash);
    std::set_new_handler(end_without_memory);
    try {
        std::thread(watch_signals).detach();
    } catch (const std::system_error&) {
        refuse_start(NoSignalThreadMessage);
    }
    if (!session::take_terminal()) refuse_start(NoRawModeMessage);
    if (!start_keyboard_layer(InputFd, encoding)) refuse_start(NoKeyboardMessage);
    // The take-over and the first screen go out as one frame, when the
    // program first waits, not as a clear followed by the rest.
    hold_frames_until_wait();
    open_screen();
    session::mark_started();
    run_program(program_main);
}

void init_program() {
    reset_key_traps();
    // The arithmetic is the software extended format, which keeps no state
    // of its own: only the pending fault is reset.
    clear_arith_fault();
}

void end_program() {
    // The hand-back clears the terminal: the last screen is never drawn.
    hold_frames_until_wait();
    close_screen();
    if (!session::started()) std::exit(0);
    session::finish_process(0);
}

void terminal_lost() {
    session::mark_ended();
    session::hand_back_terminal();
    tty::die_by_signal(SIGHUP);
}

void transfer_control(Routine routine) {
    throw TransferRequest{routine};
}

} // namespace console
