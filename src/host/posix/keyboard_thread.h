#pragma once
// The keyboard thread: reads the terminal's input and hands what arrives,
// with its time, to the program's typed input.

#include "render/glyph_encoding.h"

namespace host::posix {

// Reads `input_fd` until it is stopped. Typed characters are read in
// `encoding`, which must outlive the thread. When the input ends (end of
// file, hang-up), `terminal_lost` runs on the thread; without one the thread
// just ends. False when no thread could be started. Stopping wakes the
// thread and waits for it, then reads and drops a paste still arriving, or
// input still coming faster than anyone types (also what arrives within a
// few tens of milliseconds of the stop, as part of the burst that ended the
// program), until it pauses (for a few seconds at most); stopping twice, or
// without a start, does nothing.
bool start_keyboard_layer(int input_fd,
                          const render::GlyphEncoding& encoding = render::GlyphEncoding::utf8(),
                          void (*terminal_lost)() = nullptr);
void stop_keyboard_layer();
// Stopping before the process ends: the same, but a thread with nothing
// left to read is neither woken nor waited for: the process ends around it.
void end_keyboard_layer();

} // namespace host::posix
