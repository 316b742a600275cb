// Stop requests on POSIX: SIGINT, SIGTERM and SIGHUP.
#include <signal.h>
#include <unistd.h>

#include "interrupt.h"

namespace ryn::cli::os {

namespace {

void on_signal(int) {
    on_stop_request();
}

}  // namespace

void install_stop_handlers() {
    struct sigaction action {};
    action.sa_handler = &on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // file calls under way go on
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

void write_from_handler(const char *text, unsigned long length) {
    while (length > 0) {
        const ssize_t n = ::write(STDERR_FILENO, text, length);
        if (n <= 0) return;
        text += n;
        length -= static_cast<unsigned long>(n);
    }
}

}  // namespace ryn::cli::os
