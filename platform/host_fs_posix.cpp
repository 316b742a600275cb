// The INI store's file-system work on POSIX.
//
// A temporary file is named as host_fs_names.cpp says, beside its target.
// Its writer holds an flock on it from its creation to its rename or
// removal; the lock ends with the writer's process, also when it is killed,
// so a temporary file that can be locked is one whose writer is gone. That
// holds for a writer in another PID namespace too, where its process id says
// nothing.
#include "platform/host_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <map>
#include <mutex>

#include "platform/os_error.h"

namespace ryn::platform::host_fs {
namespace {

std::string folder_of(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The temporary files this process writes, each with the descriptor that
// holds its lock until it is renamed or removed.
struct OpenTemps {
    std::mutex lock;
    std::map<std::string, int> files;
};

OpenTemps &open_temps() {
    static OpenTemps temps;
    return temps;
}

void keep_open(const std::string &temp, int fd) {
    OpenTemps &t = open_temps();
    const std::lock_guard guard(t.lock);
    t.files[temp] = fd;
}

void release(const std::string &temp) {
    OpenTemps &t = open_temps();
    const std::lock_guard guard(t.lock);
    const auto found = t.files.find(temp);
    if (found == t.files.end()) return;
    ::close(found->second);
    t.files.erase(found);
}

// Whether fd, just locked, is still the file named path: a clean-up that
// took the name away before the lock was ours leaves it nameless.
bool still_named(int fd, const std::string &path) {
    struct stat held, named;
    return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Creates a new temporary file beside target, locked, and returns its
// descriptor (-1 on failure) and its name.
int create_temp_beside(const std::string &target, mode_t mode, std::string &temp) {
    const std::string folder = folder_of(target);
    const std::string name = target.substr(folder.size());
    const auto seed = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    int error = EEXIST;
    for (unsigned attempt = 0; attempt < 64; ++attempt) {
        temp = folder + temp_name(name, static_cast<uint64_t>(::getpid()),
                                  (seed + attempt * 0x9E3779B97F4A7C15ull) & 0xFFFFFFFFFFull);
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) {
            error = errno;
            if (error != EEXIST) break;
            continue;
        }
        // A file system without locks leaves the file unlocked; the clean-up
        // then cannot lock it either and leaves it alone.
        const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if ((locked || errno == ENOLCK || errno == EOPNOTSUPP) && still_named(fd, temp)) return fd;
        ::close(fd);
    }
    note_errno(error);
    return -1;
}

// One write of at most write_chunk bytes, through the test seams.
ssize_t write_some(int fd, const char *data, size_t n) {
    n = std::min(n, write_chunk);
    if (const int fault = next_write_fault(n)) {
        errno = fault;
        return -1;
    }
    const ssize_t done = ::write(fd, data, n);
    if (done > 0) wrote(static_cast<size_t>(done));
    return done;
}

bool write_all(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write_some(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            note_errno(n == 0 ? EIO : errno);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

void sync_folder(const std::string &target) {
    const std::string folder = folder_of(target);
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

}  // namespace

ReadResult read_regular_file(const std::string &path, std::vector<uint8_t> &out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        note_errno(error);
        return error == ENOENT || error == ENOTDIR ? ReadResult::Missing : ReadResult::Failed;
    }
    struct stat st;
    ReadResult result = ReadResult::Failed;
    if (::fstat(fd, &st) != 0) {
        note_errno(errno);
    } else if (S_ISDIR(st.st_mode)) {
        note_errno(EISDIR);
    } else if (S_ISREG(st.st_mode)) {
        result = ReadResult::Ok;
        out.reserve(static_cast<size_t>(st.st_size));
        uint8_t chunk[65536];
        for (;;) {
            const ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got == 0) break;
            if (got < 0) {
                if (errno == EINTR) continue;
                note_errno(errno);
                result = ReadResult::Failed;
                break;
            }
            out.insert(out.end(), chunk, chunk + got);
        }
    }
    ::close(fd);
    return result;
}

std::optional<std::string> writable_target(const std::string &path) {
    // Symbolic links at the end of the path are followed; a dangling link
    // names the file to create.
    std::string target = path;
    bool resolved = false;
    for (int hop = 0; hop < 40 && !resolved; ++hop) {
        struct stat st;
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            resolved = true;
            break;
        }
        char buf[PATH_MAX];
        const ssize_t n = ::readlink(target.c_str(), buf, sizeof buf);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) {
            note_errno(n < 0 ? errno : ENAMETOOLONG);
            return std::nullopt;
        }
        std::string link(buf, static_cast<size_t>(n));
        target = link.front() == '/' ? link : folder_of(target) + link;
    }
    if (!resolved) {
        note_errno(ELOOP);
        return std::nullopt;
    }
    if (target.empty() || target.back() == '/') {
        note_errno(EISDIR);
        return std::nullopt;
    }
    struct stat st;
    if (::stat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            if (S_ISDIR(st.st_mode)) note_errno(EISDIR);
            return std::nullopt;
        }
        const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            note_errno(errno);
            return std::nullopt;
        }
        ::close(fd);
    } else if (errno != ENOENT) {
        note_errno(errno);
        return std::nullopt;
    }
    std::string temp;
    const int fd = create_temp_beside(target, 0600, temp);
    if (fd < 0) return std::nullopt;
    ::unlink(temp.c_str());
    ::close(fd);
    return target;
}

std::optional<std::string> write_temp_beside(const std::string &target, std::string_view bytes) {
    struct stat st;
    const bool exists = ::stat(target.c_str(), &st) == 0;
    const mode_t mode = exists ? (st.st_mode & 07777) : 0666;
    std::string temp;
    const int fd = create_temp_beside(target, mode, temp);
    if (fd < 0) return std::nullopt;
    bool ok = true;
    if (exists) {
        // Ownership first: changing it clears set-id bits that the mode restores.
        if (::fchown(fd, st.st_uid, st.st_gid) != 0) { /* not permitted: keep ours */
        }
        ok = ::fchmod(fd, mode) == 0;
        if (!ok) note_errno(errno);
    }
    ok = ok && write_all(fd, bytes);
    if (ok && flush_to_disk() && ::fsync(fd) != 0) {
        note_errno(errno);
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        ::close(fd);
        return std::nullopt;
    }
    keep_open(temp, fd);  // its lock stays until the rename or the removal
    return temp;
}

bool replace_with_temp(const std::string &temp, const std::string &target) {
    if (kill_before_replace()) ::kill(::getpid(), SIGKILL);
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        note_errno(errno);
        return false;
    }
    release(temp);
    if (flush_to_disk()) sync_folder(target);
    return true;
}

void remove_temp(const std::string &temp) {
    ::unlink(temp.c_str());
    release(temp);
}

void remove_stale_temps(const std::string &target) {
    const std::string folder = folder_of(target);
    const std::string target_name = target.substr(folder.size());
    DIR *dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return;
    const uid_t me = ::geteuid();
    while (const dirent *entry = ::readdir(dir)) {
        if (!is_temp_of(entry->d_name, target_name)) continue;
        // Only a plain file of ours: never a link, a folder or a file that
        // another user (or another name for it) owns.
        const std::string path = folder + entry->d_name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat st;
        // The lock is ours only when its writer is gone; it is held over the
        // removal so that no writer takes the file in between.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == me && st.st_nlink == 1 &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && still_named(fd, path))
            ::unlink(path.c_str());
        ::close(fd);
    }
    ::closedir(dir);
}

}  // namespace ryn::platform::host_fs
