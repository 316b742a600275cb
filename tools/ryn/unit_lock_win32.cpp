// The unit lock on Windows: LockFileEx on a byte of the lock file past its
// text, which the system releases when the process ends, also when it is
// killed. The text stays readable to the run that waits.
#include <windows.h>

#include "text/utf.h"
#include "unit_lock.h"

namespace ryn::cli::os {

namespace {

std::wstring wide(const std::string &utf8) {
    const std::u16string s = text::from_utf8(utf8);
    return std::wstring(reinterpret_cast<const wchar_t *>(s.data()), s.size());
}

std::string system_text(DWORD code) {
    wchar_t *text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::string out = n ? text::to_utf8(std::u16string_view(reinterpret_cast<const char16_t *>(text), n))
                        : "system error " + std::to_string(code);
    if (text) LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
    return out;
}

constexpr DWORD lock_offset_high = 0x40000000;  // far past the holder's text

}  // namespace

LockTry try_lock_unit(const std::string &lock_path, const std::string &holder, std::string &reason) {
    const HANDLE h = CreateFileW(wide(lock_path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        reason = system_text(GetLastError());
        return LockTry::failed;
    }
    OVERLAPPED at{};
    at.OffsetHigh = lock_offset_high;
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        const DWORD error = GetLastError();
        CloseHandle(h);
        if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return LockTry::busy;
        reason = system_text(error);
        return LockTry::failed;
    }
    // Kept open for the life of the process: the lock goes with it. The
    // holder's name is best effort; the lock is what counts.
    DWORD written = 0;
    if (SetFilePointer(h, 0, nullptr, FILE_BEGIN) == 0 && SetEndOfFile(h))
        WriteFile(h, holder.data(), static_cast<DWORD>(holder.size()), &written, nullptr);
    return LockTry::held;
}

std::string read_unit_holder(const std::string &lock_path) {
    const HANDLE h = CreateFileW(wide(lock_path).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    char buf[512];
    DWORD n = 0;
    const BOOL ok = ReadFile(h, buf, sizeof buf, &n, nullptr);
    CloseHandle(h);
    return ok && n > 0 ? std::string(buf, n) : std::string();
}

unsigned long process_id() {
    return GetCurrentProcessId();
}

void pause_ms(unsigned ms) {
    Sleep(ms);
}

}  // namespace ryn::cli::os
