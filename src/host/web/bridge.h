#pragma once
// The browser host's calls into the page script that draws the screen. The
// page is one thread: it calls the program back only while
// the program waits, and every wait yields to the page's event loop.
//
// What the page provides, as `Module.cupidometronPage` (see web/page.js):
//   draw(cells, row, column, shown, colour)  the cells that changed, four
//                      bytes each (index low, index high, glyph, attribute;
//                      index = (row - 1) * 80 + column - 1), and the cursor
//   report(text)       a line the program leaves at its end (out of memory)
//   wait(ms, resume)   call resume() on wake() or after ms (negative: never)
//   wake()             resumes a wait in progress
//   settleKeysAfter(ms)  calls _cupidometron_settle_keys(now) after ms
// and, in return, it calls the exports in keyboard.cpp with the typed
// bytes and their time.

#include "host/platform.h"

#include <span>
#include <string_view>

namespace host::web {

// The page counts time in milliseconds (performance.now(), timers).
inline constexpr double NsPerMs = 1'000'000.0;

void draw_cells(std::span<const host::CellChange> changed, const host::Cursor& cursor);
void report(std::string_view text);
// Until wake_program() or `timeout_ms` have passed (negative: no time limit).
// The page runs meanwhile: an idle program costs it nothing.
void wait_for_wake(double timeout_ms);
void wake_program();
// The page calls back once `delay_ms` have passed: an Esc waits for what follows it.
void settle_keys_after(double delay_ms);

} // namespace host::web
