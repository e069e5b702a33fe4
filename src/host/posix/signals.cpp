// Signals: the ones the program acts on, taken one at a time on a thread,
// job control, and the crash handler on a stack of its own.
#include "host/posix/signals.h"

#include "host/posix/trace.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace host::posix::signals {
namespace {

// Every signal whose default action ends the process without a core dump,
// plus job control and resize.
// The ones beyond POSIX's own list only where <signal.h> defines them.
constexpr int HandledSignals[] = {
    SIGTERM,   SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH, SIGUSR1, SIGUSR2, SIGALRM,
#ifdef SIGVTALRM
    SIGVTALRM,
#endif
#ifdef SIGPROF
    SIGPROF,
#endif
#ifdef SIGXCPU
    SIGXCPU,
#endif
#ifdef SIGXFSZ
    SIGXFSZ,
#endif
#ifdef SIGIO
    SIGIO,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
constexpr int CrashSignals[] = {
    SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT,
#ifdef SIGSYS
    SIGSYS,
#endif
#ifdef SIGTRAP
    SIGTRAP,
#endif
};

// Room for the crash handler: the hand-back and the sanitizers' own frames.
constexpr std::size_t CrashStackSize = 64 * 1024;

void (*crash_restore)() = nullptr;

sigset_t handled_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : HandledSignals)
        sigaddset(&set, signal);
    return set;
}

struct ProcessIds {
    pid_t parent = -1;
    pid_t group = -1;
};

// The parent and process group of the process whose /proc entry is `name`;
// -1 for entries that are not processes, or processes gone meanwhile.
ProcessIds process_ids(const char* name) {
    if (*name < '0' || *name > '9') return {};
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%s/stat", name);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char text[512];
    const ssize_t length = read(fd, text, sizeof text - 1);
    close(fd);
    if (length <= 0) return {};
    text[length] = '\0';
    // The command name may hold any character: the fields start after its last ')'.
    const char* after_name = std::strrchr(text, ')');
    ProcessIds ids;
    char state = 0;
    if (after_name == nullptr ||
        std::sscanf(after_name + 1, " %c %d %d", &state, &ids.parent, &ids.group) != 3)
        return {};
    return ids;
}

void crash_handler(int signal) {
    if (crash_restore != nullptr) crash_restore();
    // SA_RESETHAND put the default action back: raising again ends the process.
    raise(signal);
}

} // namespace

void block_handled_signals() {
    const sigset_t set = handled_set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // A closed terminal shows up as a failed write, not as a fatal signal.
    std::signal(SIGPIPE, SIG_IGN);
}

int wait_for_signal() {
    const sigset_t set = handled_set();
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) == 0) return signal;
    }
}

void die_by_signal(int signal) {
    trace::finish("signal ", signal);
    std::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    _exit(128 + signal); // the signal's default action does not end the process
}

// A SIGCONT, or an ending signal, waits to be taken by wait_for_signal.
bool resume_or_end_pending() {
    sigset_t pending;
    if (sigpending(&pending) != 0) return false;
    for (int signal : HandledSignals)
        if (signal != SIGTSTP && signal != SIGWINCH && sigismember(&pending, signal) == 1)
            return true;
    return false;
}

void stop_process() {
    // Sending a stop signal discards a pending SIGCONT: one that came during
    // the hand-back would be lost, and nothing would resume us. Left pending,
    // it is the resume wait_for_signal sees next. An ending signal that came
    // meanwhile ends us now rather than after the next resume.
    if (resume_or_end_pending()) return;
    // SIGCONT stays blocked so that the resume is seen by wait_for_signal.
    kill(getpid(), SIGSTOP);
}

// Without a process list only our own parent can be asked. A parent that is
// a shell of our session can resume us; without one, a group we lead has no
// other member that could have one (we start no processes).
bool parent_can_resume() {
    const pid_t parent = getppid();
    return getpgid(parent) != getpgrp() && getsid(parent) == getsid(0);
}

bool process_group_orphaned() {
    DIR* processes = opendir("/proc");
    if (processes == nullptr) return !parent_can_resume() && getpgrp() == getpid();
    const pid_t group = getpgrp();
    const pid_t session = getsid(0);
    bool orphaned = true;
    while (const dirent* entry = readdir(processes)) {
        const ProcessIds member = process_ids(entry->d_name);
        if (member.group != group) continue;
        // One member whose parent is in another group of our session, a
        // shell with job control, is enough for a resume to come.
        if (getpgid(member.parent) != group && getsid(member.parent) == session) {
            orphaned = false;
            break;
        }
    }
    closedir(processes);
    return orphaned;
}

// Alternate signal stacks are an X/Open extension: where <signal.h> has
// none, the crash handler runs on the crashing thread's own stack, which
// still hands the terminal back after every crash but a stack overflow.
#ifdef SA_ONSTACK
constexpr int OnCrashStack = SA_ONSTACK;
#else
constexpr int OnCrashStack = 0;
#endif

void on_crash(void (*restore)()) {
    crash_restore = restore;
    static const CrashStack for_this_thread;
    struct sigaction action {};
    action.sa_handler = crash_handler;
    action.sa_flags = SA_RESETHAND | SA_NODEFER | OnCrashStack;
    sigemptyset(&action.sa_mask);
    for (int signal : CrashSignals)
        sigaction(signal, &action, nullptr);
}

#ifdef SA_ONSTACK
CrashStack::CrashStack() : memory_(std::malloc(CrashStackSize)) {
    if (memory_ == nullptr) return;
    stack_t stack{};
    stack.ss_sp = memory_;
    stack.ss_size = CrashStackSize;
    sigaltstack(&stack, nullptr);
}

CrashStack::~CrashStack() {
    if (memory_ == nullptr) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    std::free(memory_);
}
#else
CrashStack::CrashStack() = default;
CrashStack::~CrashStack() = default;
#endif

} // namespace host::posix::signals
