// The names of the file-system layer's temporary files, shared by every
// host's implementation: ".NAME.ryn-temp-PID-HEX.tmp" beside the target, NAME
// the target's file name (its first 128 bytes, cut at a character's start),
// PID the writer's process id in decimal and HEX a random number in lowercase
// hexadecimal. The marker "ryn-temp" and the target's name together make a
// name that no other program makes, so the clean-up never takes a file of
// another program, nor one of another target.
#include "platform/host_fs.h"

namespace ryn::platform::host_fs {
namespace {

constexpr size_t name_max = 128;
constexpr std::string_view marker = ".ryn-temp-";
constexpr std::string_view extension = ".tmp";

// The target's name as a temporary name carries it.
std::string_view carried_name(std::string_view target_name) {
    if (target_name.size() <= name_max) return target_name;
    size_t end = name_max;
    while (end > 0 && (static_cast<unsigned char>(target_name[end]) & 0xC0) == 0x80) --end;
    return target_name.substr(0, end);
}

bool all_of(std::string_view digits, bool (*accept)(char)) {
    for (const char c : digits)
        if (!accept(c)) return false;
    return true;
}

}  // namespace

std::string temp_name(std::string_view target_name, uint64_t pid, uint64_t random) {
    std::string name = ".";
    name += carried_name(target_name);
    name += marker;
    name += std::to_string(pid);
    name += '-';
    static const char hex[] = "0123456789abcdef";
    std::string digits;
    do {
        digits.insert(digits.begin(), hex[random & 0xF]);
        random >>= 4;
    } while (random != 0);
    name += digits;
    name += extension;
    return name;
}

bool is_temp_of(std::string_view name, std::string_view target_name) {
    const std::string_view carried = carried_name(target_name);
    if (carried.empty() || name.size() < 1 + carried.size() + marker.size() + extension.size() ||
        name.front() != '.' || name.substr(1, carried.size()) != carried || !name.ends_with(extension))
        return false;
    name.remove_prefix(1 + carried.size());
    if (!name.starts_with(marker)) return false;
    name.remove_prefix(marker.size());
    name.remove_suffix(extension.size());
    // PID-HEX: a process id without leading zeros, then at most 16 hex digits.
    const size_t dash = name.find('-');
    if (dash == std::string_view::npos) return false;
    const std::string_view pid = name.substr(0, dash), random = name.substr(dash + 1);
    return !pid.empty() && pid.size() <= 10 && pid.front() != '0' &&
           all_of(pid, [](char c) { return c >= '0' && c <= '9'; }) && !random.empty() &&
           random.size() <= 16 &&
           all_of(random, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace ryn::platform::host_fs
