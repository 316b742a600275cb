// Holding a stop request over a device write.
#include "interrupt.h"

#include <atomic>
#include <cstring>

#include "report.h"

namespace ryn::cli {

namespace {

// Shared with the handlers: plain lock-free atomics only.
std::atomic<bool> requested{false};
std::atomic<bool> in_write{false};
std::atomic<bool> said{false};
std::atomic<const char *> held_text{nullptr};

const char *const record_text =
    "ryn: interrupt received: the record being written to the device is written to its end first (stopping now "
    "could leave a half-written record on the unit); ryn stops after it (exit status 130)\n";
const char *const firmware_text =
    "ryn: interrupt received: the firmware update goes on to its end first (stopping now would leave the unit in "
    "its update mode, half written); ryn stops after it (exit status 130)\n";

}  // namespace

void on_stop_request() {
    requested = true;
    if (!in_write) return;
    const char *text = held_text;
    if (text && !said.exchange(true)) os::write_from_handler(text, std::strlen(text));
}

bool write_under_way() {
    return in_write;
}

void install_interrupt_handlers() {
    os::install_stop_handlers();
}

bool interrupt_requested() {
    return requested;
}

const char *interruption_text() {
    return said ? "interrupted: the device write finished and the unit was saved; ryn stopped after it"
                : "interrupted: stopped before anything more was done";
}

void stop_if_interrupted() {
    if (!requested || in_write) return;
    throw Interrupted(interruption_text());
}

DeviceWrite::DeviceWrite(WriteKind kind) {
    stop_if_interrupted();
    held_text = kind == WriteKind::firmware ? firmware_text : record_text;
    in_write = true;
}

DeviceWrite::~DeviceWrite() {
    in_write = false;
}

}  // namespace ryn::cli
