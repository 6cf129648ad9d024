// Stopping on a signal, as benchmark harnesses and shells ask a run to end: SIGINT, SIGTERM and
// SIGXCPU become a stop request that whoever waits (the worker's poll loop, a sweep's) sees and
// answers by ending its children and reporting what it knows; a second signal ends the process
// at once with the signal's default action. Processes forked afterwards (workers, sweep
// runners) start without the request and ignore SIGINT and SIGTERM, so a signal sent to the
// whole process group (as timeout, a shell's Ctrl-C and benchmark harnesses send it) is
// answered by the host alone, which ends them; they keep SIGXCPU's default action.
#pragma once

namespace zun::host {

// Installs the handlers; call once, before any worker is forked.
void catch_stop_signals();

// A worker (by its pidfd) that the stop handler kills at once, before anyone sees the request:
// a portfolio's thousand workers end together. Remove it before its pidfd is closed.
void add_stop_target(int pidfd);
void remove_stop_target(int pidfd);

// The signal that asked to stop, 0 while none has.
int stop_signal();

// A descriptor that becomes readable (and stays so) once a stop is asked, for poll; -1 when
// catch_stop_signals was not called in this process.
int stop_wake_fd();

// In a forked child about to run another program: SIGINT and SIGTERM back to their default
// actions, which exec would otherwise keep ignored.
void restore_stop_signals_for_exec();

// "SIGINT", "SIGTERM", "SIGXCPU" (or the number for another signal).
const char* stop_signal_name(int signal);

} // namespace zun::host
