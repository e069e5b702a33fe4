// Start-up, the orderly end, and the ends from outside: Ctrl+Break, the
// window's close button, logoff and shutdown, and a crash.
#include "host/windows/life_cycle.h"

#include "host/host.h"
#include "host/startup_settings.h"
#include "host/windows/cell_console.h"
#include "host/windows/console.h"
#include "host/windows/key_reader.h"
#include "host/windows/platform.h"
#include "render/glyph_encoding.h"
#include "render/terminal_capabilities.h"

#include <cstdlib>
#include <exception>
#include <new>
#include <string_view>
#include <windows.h>

namespace host::windows {
namespace {

constexpr std::string_view NotAConsoleMessage =
    "cupidometron: standard input and output must be a console\n";
constexpr std::string_view NoCellsMessage = "cupidometron: cannot make a screen buffer\n";
constexpr std::string_view NoModesMessage = "cupidometron: cannot set the console's modes\n";
constexpr std::string_view NoKeyboardMessage = "cupidometron: cannot start reading the keyboard\n";
constexpr std::string_view NoMemoryMessage = "cupidometron: out of memory";

// `cells` draws the screen through the console's cell API even where the
// console takes VT sequences; `sequences` draws sequences wherever the
// console accepts their mode.
constexpr const char* DrawingVariable = "CUPIDOMETRON_CONSOLE";
constexpr std::string_view CellsSetting = "cells";
constexpr std::string_view SequencesSetting = "sequences";

// The status Windows gives a console program ended by Ctrl+Break or by
// closing its window.
constexpr int EndedFromOutsideStatus = static_cast<int>(0xC000013AU); // STATUS_CONTROL_C_EXIT

// What the Windows console does with sequences: conhost of Windows 10 1809
// and later, and Windows Terminal. The answers to queries would come back as
// key records, indistinguishable from typing, so none is asked.
constexpr render::TerminalCapabilities ConsoleTerminal = {
    .can_position_cursor = true,
    .has_alternate_screen = true,
    .has_column_address = true,
    .erase_uses_background = true,
    .has_erase_characters = true,
    // REP came to conhost only after 1809.
    .has_repeat = false,
    .has_bright_backgrounds = true,
    .reads_answers = false,
    // The PC palette exact, whatever the console's colour scheme.
    .colours = render::ColourMode::TrueColour,
};

ConsolePlatform* the_platform = nullptr;

void write_error(std::string_view message) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), message.data(), static_cast<DWORD>(message.size()),
              &written, nullptr);
}

// A start that cannot go on leaves the console as it found it.
[[noreturn]] void refuse_start(std::string_view message) {
    host::end_now();
    if (the_platform != nullptr) the_platform->restore_console();
    write_error(message);
    std::_Exit(1);
}

[[noreturn]] void end_without_memory() {
    host::end_without_memory(1, NoMemoryMessage);
}

// Ctrl+Break, the close button, logoff and shutdown end the program with
// the console given back; Windows allows a handler 5 seconds for the last
// three, and the hand-back takes a fifth of one at most. Ctrl+C is a key:
// with processed input off the console sends it as a key record, and a
// console that sends it as an event anyway (Wine's, in a terminal) has it
// typed all the same.
BOOL WINAPI on_control_event(DWORD event) {
    if (event == CTRL_C_EVENT) {
        press_from_outside(machine::character_key(3));
        return TRUE;
    }
    host::end_now();
    the_platform->exit(EndedFromOutsideStatus);
}

// A crash gives the console back and goes on to Windows' own report.
LONG WINAPI on_crash(EXCEPTION_POINTERS*) {
    host::hand_back_after_crash();
    the_platform->restore_console();
    return EXCEPTION_CONTINUE_SEARCH;
}

// An exception that escapes, or any other std::terminate.
[[noreturn]] void on_terminate() {
    host::hand_back_after_crash();
    the_platform->restore_console();
    std::abort();
}

[[noreturn]] void input_lost() {
    host::end_now();
    the_platform->exit(EndedFromOutsideStatus);
}

// The same colour settings as on a terminal.
render::TerminalCapabilities console_capabilities() {
    render::TerminalCapabilities found = ConsoleTerminal;
    const char* palette = std::getenv("CUPIDOMETRON_PALETTE");
    if (palette != nullptr && std::string_view(palette) == "terminal")
        found.colours = render::ColourMode::Ansi16;
    const char* no_color = std::getenv("NO_COLOR");
    if (no_color != nullptr && *no_color != '\0') found.colours = render::ColourMode::None;
    return found;
}

// Wine's console accepts the VT mode but writes the sequences out as
// characters of its own cells, wrapping them at the row's end: there the
// cells are drawn, which its console shows right.
bool console_is_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

Drawing choose_drawing(const ConsoleHandles& handles, const SavedConsole& saved) {
    const char* setting = std::getenv(DrawingVariable);
    const std::string_view asked = setting != nullptr ? setting : "";
    if (asked == CellsSetting || !takes_sequences(handles, saved)) return Drawing::Cells;
    if (asked == SequencesSetting) return Drawing::Sequences;
    return console_is_wine() ? Drawing::Cells : Drawing::Sequences;
}

} // namespace

void start_program(machine::Routine program_main) {
    host::read_startup_settings();
    const ConsoleHandles handles{GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE)};
    SavedConsole saved;
    if (!read_console(handles, saved)) {
        write_error(NotAConsoleMessage);
        std::_Exit(1);
    }
    const bool cells = choose_drawing(handles, saved) == Drawing::Cells;
    static CellConsole cell_console;
    if (cells && !cell_console.open()) {
        write_error(NoCellsMessage);
        std::_Exit(1);
    }
    static ConsolePlatform platform(handles, saved, cells ? &cell_console : nullptr);
    the_platform = &platform;
    host::attach(platform, console_capabilities(), render::GlyphEncoding::utf8());
    SetUnhandledExceptionFilter(on_crash);
    std::set_terminate(on_terminate);
    std::set_new_handler(end_without_memory);
    SetConsoleCtrlHandler(on_control_event, TRUE);
    if (!host::take_terminal()) refuse_start(NoModesMessage);
    if (!start_key_reader(handles, input_lost)) refuse_start(NoKeyboardMessage);
    host::run(program_main);
}

} // namespace host::windows
