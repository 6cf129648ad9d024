// Stopping on a signal, as benchmark harnesses and shells ask a run to end: SIGINT, SIGTERM and
// SIGXCPU become a stop request that whoever waits (the worker's poll loop, a sweep's) sees and
// answers by ending its children and reporting what it knows; a second signal ends the process
// at once with the signal's default action. Processes forked afterwards (workers, sweep
// runners) start with the default actions and without the request, so only the host answers.
#pragma once

namespace zun::host {

// Installs the handlers; call once, before any worker is forked.
void catch_stop_signals();

// The signal that asked to stop, 0 while none has.
int stop_signal();

// A descriptor that becomes readable (and stays so) once a stop is asked, for poll; -1 when
// catch_stop_signals was not called in this process.
int stop_wake_fd();

// "SIGINT", "SIGTERM", "SIGXCPU" (or the number for another signal).
const char* stop_signal_name(int signal);

} // namespace zun::host
