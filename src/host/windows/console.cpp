#include "host/windows/console.h"

namespace host::windows {
namespace {

// Key records, never a line: no echo, no line editing, and Ctrl+C a key
// like any other instead of an interrupt (processed input off). Window
// events tell of a resize. Mouse input and VT input stay off: a click is no
// key, and keys come as records, whatever the console's keyboard layout.
// Quick edit and insert mode are left as the user set them (no extended
// flags are passed, so the console keeps them).
constexpr DWORD ProgramInputMode = ENABLE_WINDOW_INPUT;

// Sequences are interpreted by the console (its VT processing), line feeds
// only move down as on a terminal in raw mode, and nothing wraps at the end
// of a row: the renderer writes with autowrap off, which its take-over asks
// for, and the console's own wrap flag is the same mode.
constexpr DWORD SequenceOutputMode =
    ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING | DISABLE_NEWLINE_AUTO_RETURN;
// A console that knows VT processing but not the line feed's mode (some
// builds of Windows 10 before 1809) still takes the sequences.
constexpr DWORD SequenceOutputModeWithoutNewlineMode =
    ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING;

// The renderer writes UTF-8.
constexpr UINT Utf8CodePage = CP_UTF8;

bool set_output_mode_for_sequences(HANDLE output) {
    return SetConsoleMode(output, SequenceOutputMode) ||
           SetConsoleMode(output, SequenceOutputModeWithoutNewlineMode);
}

} // namespace

bool read_console(const ConsoleHandles& handles, SavedConsole& saved) {
    return GetConsoleMode(handles.input, &saved.input_mode) &&
           GetConsoleMode(handles.output, &saved.output_mode) &&
           (saved.input_code_page = GetConsoleCP()) != 0 &&
           (saved.output_code_page = GetConsoleOutputCP()) != 0 &&
           GetConsoleCursorInfo(handles.output, &saved.cursor);
}

bool takes_sequences(const ConsoleHandles& handles, const SavedConsole& saved) {
    const bool taken = set_output_mode_for_sequences(handles.output);
    SetConsoleMode(handles.output, saved.output_mode);
    return taken;
}

bool enter_program_modes(const ConsoleHandles& handles, Drawing drawing) {
    if (!SetConsoleMode(handles.input, ProgramInputMode)) return false;
    if (drawing == Drawing::Cells) return true;
    return set_output_mode_for_sequences(handles.output) && SetConsoleOutputCP(Utf8CodePage);
}

void restore_input(const ConsoleHandles& handles, const SavedConsole& saved) {
    // Dropped before the mode goes back: what was typed for the program must
    // not reach cmd or PowerShell.
    FlushConsoleInputBuffer(handles.input);
    SetConsoleMode(handles.input, saved.input_mode);
}

void restore_output(const ConsoleHandles& handles, const SavedConsole& saved) {
    SetConsoleMode(handles.output, saved.output_mode);
    SetConsoleCP(saved.input_code_page);
    SetConsoleOutputCP(saved.output_code_page);
    SetConsoleCursorInfo(handles.output, &saved.cursor);
}

} // namespace host::windows
