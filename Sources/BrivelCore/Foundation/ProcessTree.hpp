#pragma once

#include <sys/types.h>

#include <vector>

#include "BrivelCore/Foundation/Process.hpp"

// Ending a program together with the processes it started (shells, servers, test runners), which
// would otherwise run on after it.
namespace brivel::ProcessTree {

// Every process below `root` (`root` itself excluded) as /proc shows them now, found by parent
// links depth first and listed deepest first, so that children are signalled before their
// parents. The walk stops expanding once 4096 processes are listed.
std::vector<pid_t> descendants(pid_t root);

// Ends `process`, its process group and every descendant: TERM to the descendants (deepest
// first), the other group members (each after the processes below it) and the program; up to
// 1 s for them to end; then KILL to whatever is left and to the whole group; then up to 2 s for
// all of them to end. The descendants and group members are a snapshot taken before the first
// signal and are held by pidfds, so a PID reused meanwhile is never signalled. A program that
// has already ended is left alone, with whatever it started. A tied program's keeper is asked
// first (TERM), and has up to 3 s to end the tree itself. Never fails; blocks for at most about
// 6 s.
void stop(Process& process);

// Ends `process` as `stop` does, and then whatever is left of its tree even when the program
// itself has ended: the members of its process group and every process below them, such as a
// program's own child that its ended launcher left behind. Returns once none is left (at once
// when none was), after at most about 12 s for processes that will not die. Call it before
// `wait`: once the program is reaped its group's number is no longer its own. Never fails.
void stopAll(Process& process);

}  // namespace brivel::ProcessTree
