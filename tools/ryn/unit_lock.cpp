// Waiting for a unit that another run holds, and saying so.
#include "unit_lock.h"

#include <chrono>
#include <filesystem>
#include <set>

#include "cli.h"
#include "host_os.h"
#include "interrupt.h"
#include "report.h"

namespace ryn::cli {

namespace {

struct LockSettings {
    unsigned wait = default_unit_wait;
    std::string command = "ryn";
    std::set<std::string> held;  // the lock files this process holds
};

LockSettings &settings() {
    static LockSettings s;
    return s;
}

// "process 1234 (ryn cali set c.ini)" from a lock file's holder text
// "1234\nryn cali set c.ini\n"; "another process" when it says nothing.
std::string holder_named(const std::string &text) {
    const size_t end = text.find('\n');
    if (text.empty() || end == std::string::npos || end == 0) return "another process";
    std::string command = text.substr(end + 1);
    while (!command.empty() && command.back() == '\n') command.pop_back();
    std::string named = "process " + text.substr(0, end);
    if (!command.empty()) named += " (" + command + ")";
    return named;
}

}  // namespace

void configure_unit_lock(unsigned wait_seconds, const std::string &command) {
    settings().wait = wait_seconds;
    std::string one_line;
    for (const char c : command) one_line += c == '\n' || c == '\r' ? ' ' : c;
    settings().command = one_line;
}

std::string unit_lock_path(const std::string &state_path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path file = fs::weakly_canonical(os::fs_path(state_path), ec);
    if (ec) file = fs::absolute(os::fs_path(state_path), ec);
    if (ec) file = os::fs_path(state_path);
    const std::u8string name = (file.parent_path() / (u8"." + file.filename().u8string() + u8".ryn-lock")).u8string();
    return std::string(name.begin(), name.end());
}

void hold_unit(const std::string &state_path) {
    LockSettings &s = settings();
    const std::string lock = unit_lock_path(state_path);
    if (s.held.contains(lock)) return;
    const std::string holder = std::to_string(os::process_id()) + "\n" + s.command + "\n";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(s.wait);
    std::string said;  // the holder named on stderr, once
    for (;;) {
        std::string reason;
        const os::LockTry got = os::try_lock_unit(lock, holder, reason);
        if (got == os::LockTry::held) break;
        if (got == os::LockTry::failed)
            throw Failure("cannot lock the unit of '" + state_path + "' (lock file " + lock + "): " + reason +
                          "; nothing was done");
        // The holder writes its name just after it took the lock: a moment
        // later it is there.
        std::string named = holder_named(os::read_unit_holder(lock));
        if (named == "another process" && said.empty()) {
            os::pause_ms(20);
            named = holder_named(os::read_unit_holder(lock));
        }
        if (std::chrono::steady_clock::now() >= deadline)
            throw Failure("the unit of '" + state_path + "' is busy: " + (said.empty() ? named : said) +
                          " holds it" +
                          (s.wait ? ", still after " + std::to_string(s.wait) + " s of waiting" : std::string()) +
                          "; nothing was done (--wait SECONDS waits longer)");
        if (said.empty()) {
            said = named;
            Report::of_run().note("ryn: the unit of '" + state_path + "' is busy: " + named +
                                      " holds it; waiting up to " + std::to_string(s.wait) + " s for it (--wait)",
                                  false);
        }
        stop_if_interrupted();
        os::pause_ms(50);
    }
    s.held.insert(lock);
}

}  // namespace ryn::cli
