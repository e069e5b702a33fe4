#pragma once
// Signals on a POSIX system, job control, and the way out of a crash.

namespace host::posix::signals {

// Signals. The ones the program acts on (end, stop, resume, resize) are
// blocked in every thread and taken one at a time by wait_for_signal, so they
// are handled outside signal context. Call before any thread starts.
void block_handled_signals();
int wait_for_signal();
// Ends the process as `signal` would by default, after the terminal is handed back.
[[noreturn]] void die_by_signal(int signal);
// Stops the process (job control); returns when it is continued, or at once
// when a SIGCONT or an ending signal is already waiting to be taken.
void stop_process();
// Whether no shell of our session can resume us: no member of our process
// group has a parent in another group of the session (as when run by setsid
// or ssh -tt). The kernel ignores a terminal stop in such a group. Read in
// /proc where the system has it; elsewhere from our own parent alone.
bool process_group_orphaned();
// On a crash, `restore` (async-signal-safe) runs, then the default action.
void on_crash(void (*restore)());

// The crash handler runs on a stack of its own, so that a thread that
// overflows its stack still hands the terminal back. The stack is per
// thread: each thread that can overflow holds one of these for its life.
class CrashStack {
  public:
    CrashStack();
    ~CrashStack();
    CrashStack(const CrashStack&) = delete;
    CrashStack& operator=(const CrashStack&) = delete;

  private:
    void* memory_ = nullptr;
};

} // namespace host::posix::signals
