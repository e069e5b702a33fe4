#pragma once
// The browser host's calls into the page script that holds the terminal
// (xterm.js). The page is one thread: it calls the program back only while
// the program waits, and every wait yields to the page's event loop.
//
// What the page provides, as `Module.cupidometronPage` (see web/page.js):
//   write(bytes)       the frame writer's bytes, to the terminal
//   wait(ms, resume)   call resume() on wake() or after ms (negative: never)
//   wake()             resumes a wait in progress
//   settleKeysAfter(ms)  calls _cupidometron_settle_keys(now) after ms
// and, in return, it calls the exports in keyboard.cpp with the typed
// bytes and their time.

#include <string_view>

namespace host::web {

// The page counts time in milliseconds (performance.now(), timers).
inline constexpr double NsPerMs = 1'000'000.0;

void write_to_terminal(std::string_view bytes);
// Until wake_program() or `timeout_ms` have passed (negative: no time limit).
// The page runs meanwhile: an idle program costs it nothing.
void wait_for_wake(double timeout_ms);
void wake_program();
// The page calls back once `delay_ms` have passed: an Esc waits for what follows it.
void settle_keys_after(double delay_ms);

} // namespace host::web
