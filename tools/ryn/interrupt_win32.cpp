// Stop requests on Windows: Ctrl-C, Ctrl-Break and the closing of the
// console, each handled on a thread of its own that the system starts.
#include <windows.h>

#include "interrupt.h"

namespace ryn::cli::os {

namespace {

BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        on_stop_request();
        return TRUE;  // the run stops by itself, after any write under way
    case CTRL_CLOSE_EVENT:
        // The system ends the process once this returns (or after about five
        // seconds): a write under way gets that long to finish.
        on_stop_request();
        for (int waited = 0; write_under_way() && waited < 4500; waited += 50) Sleep(50);
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

void install_stop_handlers() {
    SetConsoleCtrlHandler(&on_console_event, TRUE);
}

void write_from_handler(const char *text, unsigned long length) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(length), &written, nullptr);
}

}  // namespace ryn::cli::os
