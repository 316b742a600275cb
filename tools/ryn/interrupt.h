// Ctrl-C and its kin (SIGINT, SIGTERM, SIGHUP; Ctrl-C, Ctrl-Break and closing
// the console on Windows). Outside a device write a run stops at the next
// point where it can: the device call under way ends, temporary files go,
// and the log still gets its result line. During a device write (a SET's
// write, a firmware update) the request is held: ryn says at once why the
// write goes on, lets it finish, saves the unit, and only then stops. Either
// way the exit status is 130.
#pragma once

#include <stdexcept>

namespace ryn::cli {

inline constexpr int exit_interrupted = 130;

// Thrown at a point where the run can stop, once a stop was asked.
class Interrupted : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Installs the handlers; once, before any command runs.
void install_interrupt_handlers();

// Whether a stop was asked during this run.
bool interrupt_requested();
// What the run's "ryn:" line says of the stop: after a write it held, or not.
const char *interruption_text();

// Throws Interrupted when a stop was asked (and no write holds it).
void stop_if_interrupted();

// What a write that is cut short would leave on the unit, for the line that
// says why it goes on.
enum class WriteKind { record, firmware };

// A device write under way, from construction to destruction: a stop asked
// meanwhile waits for its end. Throws Interrupted when a stop was asked
// before it began (nothing is written then). After it, stop_if_interrupted()
// stops the run.
class DeviceWrite {
public:
    explicit DeviceWrite(WriteKind kind);
    ~DeviceWrite();
    DeviceWrite(const DeviceWrite &) = delete;
    DeviceWrite &operator=(const DeviceWrite &) = delete;
};

// What the host's handlers share with interrupt.cpp.
namespace os {
// Installs the OS's handlers, which call on_stop_request().
void install_stop_handlers();
// Writes text to stderr from a handler (no allocation, no lock).
void write_from_handler(const char *text, unsigned long length);
}  // namespace os
// Called by a handler: notes the request and, during a write, says once why
// it is held. Safe in a signal handler.
void on_stop_request();
// Whether a device write is under way (for a handler that must wait for it).
bool write_under_way();

}  // namespace ryn::cli
