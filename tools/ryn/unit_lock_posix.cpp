// The unit lock on POSIX: flock on the lock file, which ends when the
// process ends (its descriptors close), also when it is killed.
#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "unit_lock.h"

namespace ryn::cli::os {

LockTry try_lock_unit(const std::string &lock_path, const std::string &holder, std::string &reason) {
    const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        reason = std::strerror(errno);
        return LockTry::failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK || error == EINTR) return LockTry::busy;
        reason = std::strerror(error);
        return LockTry::failed;
    }
    // Kept open for the life of the process: the lock goes with it. The
    // holder's name is best effort; the lock is what counts.
    if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, holder.data(), holder.size(), 0) < 0) { /* name not shown */
    }
    return LockTry::held;
}

std::string read_unit_holder(const std::string &lock_path) {
    const int fd = ::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return {};
    char buf[512];
    const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
    ::close(fd);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

unsigned long process_id() {
    return static_cast<unsigned long>(::getpid());
}

void pause_ms(unsigned ms) {
    timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    ::nanosleep(&t, nullptr);
}

}  // namespace ryn::cli::os
