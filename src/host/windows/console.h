#pragma once
// The console as the user had it, and as the program runs it: modes, code
// pages, the cursor and, for the cell drawing, the colour table. Each change
// is made here and undone here.

#include <windows.h>

namespace host::windows {

// How the program draws: VT sequences through the renderer, or cells
// through the console's own cell API where the console takes no sequences.
enum class Drawing { Sequences, Cells };

struct ConsoleHandles {
    HANDLE input = INVALID_HANDLE_VALUE;
    HANDLE output = INVALID_HANDLE_VALUE;
};

// What the console was before the program: read once at start.
struct SavedConsole {
    DWORD input_mode = 0;
    DWORD output_mode = 0;
    UINT input_code_page = 0;
    UINT output_code_page = 0;
    CONSOLE_CURSOR_INFO cursor{};
};

// False when `handles` are not a console (redirected, or no console at all).
bool read_console(const ConsoleHandles& handles, SavedConsole& saved);

// Sets the program's input mode and, for sequences, its output mode; false
// when the console refused them. For sequences, false also when the console
// takes no VT sequences: the caller then draws cells.
bool enter_program_modes(const ConsoleHandles& handles, Drawing drawing);
// Gives back the input mode, after dropping what was typed for the program
// and not read. Any thread or control handler; may run twice.
void restore_input(const ConsoleHandles& handles, const SavedConsole& saved);
// Gives back the output mode, the code pages and the cursor: last, once the
// hand-back's sequences have gone out through the program's output mode.
// Any thread or control handler; may run twice.
void restore_output(const ConsoleHandles& handles, const SavedConsole& saved);

// Whether this console takes VT sequences: it accepts the mode that turns
// them on. The mode it had is left as it was.
bool takes_sequences(const ConsoleHandles& handles, const SavedConsole& saved);

} // namespace host::windows
