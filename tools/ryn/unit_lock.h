// One writer per unit: a run of ryn holds the unit it works on for the whole
// of its device command, reads included, so that two runs never interleave
// their reads and writes of one unit. The hold is an OS lock on a lock file
// named after the unit (on the simulator: beside its state file), which ends
// with the process, also when it is killed: a lock file left behind never
// blocks the next run. The lock file also names the holder (its process id
// and command), for the run that waits.
#pragma once

#include <string>

namespace ryn::cli {

// How long a run waits for a unit that another run holds, in seconds, unless
// --wait says otherwise.
inline constexpr unsigned default_unit_wait = 60;

// What the runs of this process say and do about a held unit: the wait
// (--wait; 0 fails at once) and the command it names as its own.
void configure_unit_lock(unsigned wait_seconds, const std::string &command);

// The lock file of the simulated unit kept in the state file at state_path:
// ".NAME.ryn-lock" beside the file the path leads to (symbolic links
// followed), so that every spelling of one state file names one unit.
std::string unit_lock_path(const std::string &state_path);

// Holds the unit of the state file until the process ends; a unit this
// process holds already is held. When another process holds it, says once on
// stderr which command of which process does, and waits for it up to the
// configured wait; throws Failure when it is still held then, or when the
// lock file cannot be made.
void hold_unit(const std::string &state_path);

// What the OS gives the lock module (unit_lock_posix.cpp, unit_lock_win32.cpp).
namespace os {
enum class LockTry { held, busy, failed };
// Opens (or creates) the lock file and tries to lock it without waiting;
// held: the lock stays with the process until it ends, and holder is
// written into the file for others to read. failed: why, in reason.
LockTry try_lock_unit(const std::string &lock_path, const std::string &holder, std::string &reason);
// The holder text a lock file holds; empty when it cannot be read.
std::string read_unit_holder(const std::string &lock_path);
// The process id of this process.
unsigned long process_id();
// A wait of ms milliseconds.
void pause_ms(unsigned ms);
}  // namespace os

}  // namespace ryn::cli
