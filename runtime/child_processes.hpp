// The processes a host starts and the ones it inherits: a host that is a subreaper
// (PR_SET_CHILD_SUBREAPER) adopts whatever its children leave behind, even a process that left
// their session (setsid), so it can end every descendant of a program it ran; and the one line
// that says why no child could be started.
#pragma once

#include <string>
#include <sys/types.h>
#include <system_error>
#include <vector>

namespace zun::host {

// Makes this process adopt the orphans among its descendants.
void become_subreaper();

// The process ids whose parent is this process now (zombies included), from /proc.
std::vector<pid_t> child_processes();

// Kills (SIGKILL) and reaps every child of this process not in known, then the children those
// leave to it, until none is left. known: the children this process had before it started the
// program whose descendants are to end (so only that program's leftovers are touched).
void end_adopted_children(const std::vector<pid_t>& known);

// Throws std::system_error for a fork that failed with fault: "WHAT: the system's text", and
// when the limit on processes (RLIMIT_NPROC) is the cause, that limit and what to do.
[[noreturn]] void throw_fork_failure(int fault, const std::string& what);

} // namespace zun::host
