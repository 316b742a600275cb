// The INI store's file-system work on Win32. Paths arrive in their UTF-8 form
// and go to the wide calls as UTF-16.
//
// A temporary file is named as host_fs_names.cpp says, beside its target.
// Its writer holds a byte-range lock on it (LockFileEx, past any byte the
// file holds) while it writes; the lock ends with the writer's process, also
// when it is killed, so a temporary file that can be locked is one whose
// writer is gone.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>

#include "platform/host_fs.h"
#include "platform/os_error.h"
#include "text/utf.h"

namespace ryn::platform::host_fs {
namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "the host's wide strings are UTF-16");

std::wstring wide(const std::string &utf8) {
    const std::u16string s = text::from_utf8(utf8);
    return std::wstring(reinterpret_cast<const wchar_t *>(s.data()), s.size());
}

bool is_separator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

std::string narrow(const std::wstring &w) {
    return text::to_utf8(std::u16string_view(reinterpret_cast<const char16_t *>(w.data()), w.size()));
}

std::wstring folder_of(const std::wstring &path) {
    const size_t slash = path.find_last_of(L"\\/:");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

struct Handle {
    HANDLE h;
    explicit Handle(HANDLE handle) : h(handle) {}
    ~Handle() {
        if (valid()) CloseHandle(h);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    bool valid() const { return h != INVALID_HANDLE_VALUE; }
};

// The byte the writer of a temporary file locks: far past its content, so
// that the lock never stands in the way of reading or writing the file.
constexpr DWORD lock_offset_high = 0x40000000;

bool lock_temp(HANDLE h) {
    OVERLAPPED at{};
    at.OffsetHigh = lock_offset_high;
    return LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

// Whether a clean-up has marked the file for deletion before the lock was ours.
bool delete_pending(HANDLE h) {
    FILE_STANDARD_INFO info{};
    return !GetFileInformationByHandleEx(h, FileStandardInfo, &info, sizeof info) || info.DeletePending;
}

// The temporary files this process writes, each with the handle that holds
// its lock until the file replaces its target or is removed.
struct OpenTemps {
    std::mutex lock;
    std::map<std::wstring, HANDLE> files;
};

OpenTemps &open_temps() {
    static OpenTemps temps;
    return temps;
}

void release(const std::wstring &temp) {
    OpenTemps &t = open_temps();
    const std::lock_guard guard(t.lock);
    const auto found = t.files.find(temp);
    if (found == t.files.end()) return;
    CloseHandle(found->second);
    t.files.erase(found);
}

// Creates a new temporary file beside target, open for writing and locked
// (invalid handle on failure), and its name.
HANDLE create_temp_beside(const std::wstring &target, std::wstring &temp) {
    const std::wstring folder = folder_of(target);
    const std::string name = narrow(target.substr(folder.size()));
    const auto seed = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    DWORD error = ERROR_FILE_EXISTS;
    for (unsigned attempt = 0; attempt < 64; ++attempt) {
        temp = folder + wide(temp_name(name, GetCurrentProcessId(),
                                       (seed + attempt * 0x9E3779B97F4A7C15ull) & 0xFFFFFFFFFFull));
        const HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE | DELETE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            error = GetLastError();
            if (error != ERROR_FILE_EXISTS) break;
            continue;
        }
        if (lock_temp(h) && !delete_pending(h)) return h;
        CloseHandle(h);
    }
    note_system_error(error);
    return INVALID_HANDLE_VALUE;
}

// One write of at most write_chunk bytes, through the test seams. The number
// of bytes written; 0 when the write failed.
DWORD write_some(HANDLE h, const char *data, size_t n) {
    n = std::min(n, write_chunk);
    if (const int fault = next_write_fault(n)) {
        note_errno(fault);
        return 0;
    }
    DWORD written = 0;
    if (!WriteFile(h, data, static_cast<DWORD>(n), &written, nullptr)) {
        note_system_error(GetLastError());
        return 0;
    }
    wrote(written);
    return written;
}

bool write_all(HANDLE h, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const DWORD written = write_some(h, bytes.data() + done, bytes.size() - done);
        if (written == 0) return false;
        done += written;
    }
    return true;
}

}  // namespace

ReadResult read_regular_file(const std::string &path, std::vector<uint8_t> &out) {
    // A folder cannot be opened this way; a device or pipe is refused by its
    // type before anything is read.
    Handle file(CreateFileW(wide(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        const DWORD error = GetLastError();
        note_system_error(error);
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ReadResult::Missing
                                                                               : ReadResult::Failed;
    }
    if (GetFileType(file.h) != FILE_TYPE_DISK) return ReadResult::Failed;
    LARGE_INTEGER size;
    if (GetFileSizeEx(file.h, &size) && size.QuadPart > 0)
        out.reserve(static_cast<size_t>(size.QuadPart));
    uint8_t chunk[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.h, chunk, sizeof chunk, &got, nullptr)) {
            note_system_error(GetLastError());
            return ReadResult::Failed;
        }
        if (got == 0) break;
        out.insert(out.end(), chunk, chunk + got);
    }
    return ReadResult::Ok;
}

std::optional<std::string> writable_target(const std::string &path) {
    const std::wstring target = wide(path);
    if (target.empty() || is_separator(target.back())) return std::nullopt;
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) {
            note_system_error(ERROR_ACCESS_DENIED);
            return std::nullopt;
        }
        Handle probe(CreateFileW(target.c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!probe.valid()) note_system_error(GetLastError());
        if (!probe.valid() || GetFileType(probe.h) != FILE_TYPE_DISK) return std::nullopt;
    } else {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) {
            note_system_error(error);
            return std::nullopt;
        }
    }
    std::wstring temp;
    const HANDLE h = create_temp_beside(target, temp);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    CloseHandle(h);
    DeleteFileW(temp.c_str());
    return path;
}

std::optional<std::string> write_temp_beside(const std::string &target, std::string_view bytes) {
    std::wstring temp;
    const HANDLE h = create_temp_beside(wide(target), temp);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    bool ok = write_all(h, bytes);
    if (ok && flush_to_disk() && !FlushFileBuffers(h)) {
        note_system_error(GetLastError());
        ok = false;
    }
    if (!ok) {
        CloseHandle(h);
        DeleteFileW(temp.c_str());
        return std::nullopt;
    }
    {
        OpenTemps &t = open_temps();
        const std::lock_guard guard(t.lock);
        t.files[temp] = h;  // its lock stays until the file is moved or removed
    }
    return narrow(temp);
}

bool replace_with_temp(const std::string &temp, const std::string &target) {
    if (kill_before_replace()) TerminateProcess(GetCurrentProcess(), 9);
    const std::wstring from = wide(temp), to = wide(target);
    // The writer's handle goes first: ReplaceFileW opens the file without
    // sharing it for writing. The lock ends a moment before the move, and a
    // clean-up that took the file in that moment makes the move fail.
    release(from);
    // A target that is itself a temporary file of this process (a fresh file
    // that ryn holds for a GET, written through the INI store) is held open
    // for writing, which no replace gets past: its lock ends here too.
    release(to);
    // ReplaceFileW keeps the target's attributes and security; when it fails
    // with both files as they were (or there is no target yet), the move
    // replaces the target in one step and is written through to the disk.
    if (GetFileAttributesW(to.c_str()) != INVALID_FILE_ATTRIBUTES &&
        ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                     nullptr))
        return true;
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    note_system_error(GetLastError());
    return false;
}

void remove_temp(const std::string &temp) {
    const std::wstring name = wide(temp);
    release(name);
    DeleteFileW(name.c_str());
}

void remove_stale_temps(const std::string &target) {
    const std::wstring path = wide(target);
    const std::wstring folder = folder_of(path);
    const std::string target_name = narrow(path.substr(folder.size()));
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((folder + L".*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        // Only a plain file: never a folder, a link or another name of a file.
        if (found.dwFileAttributes &
            (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY))
            continue;
        if (!is_temp_of(narrow(found.cFileName), target_name)) continue;
        Handle file(CreateFileW((folder + found.cFileName).c_str(), GENERIC_READ | DELETE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!file.valid()) continue;
        BY_HANDLE_FILE_INFORMATION info;
        // The lock is ours only when its writer is gone; the file is marked
        // for deletion while it is held, so that no writer takes it between.
        if (!GetFileInformationByHandle(file.h, &info) || info.nNumberOfLinks != 1 ||
            (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
            !lock_temp(file.h))
            continue;
        FILE_DISPOSITION_INFO gone{};
        gone.DeleteFile = TRUE;
        SetFileInformationByHandle(file.h, FileDispositionInfo, &gone, sizeof gone);
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

}  // namespace ryn::platform::host_fs
