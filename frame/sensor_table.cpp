#include "frame/sensor_table.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "formats/sensor_entry.h"

namespace ryn::frame {
namespace {

using E = SensorEntry;

std::span<uint8_t> entry_at(std::span<uint8_t> table, size_t i) {
    return table.subspan(E::size * i, E::size);
}

bool holds(std::span<const uint8_t> entry, uint32_t camera, const RegisterPart &part) {
    const auto control = static_cast<uint32_t>(E::control.get(entry));
    return ((control >> 1) & 7) == camera && (control >> 4) == part.kind &&
           E::reg.get(entry) == part.reg;
}

bool is_free(std::span<const uint8_t> entry) {
    return std::all_of(entry.begin(), entry.end(), [](uint8_t b) { return b == 0; });
}

}  // namespace

bool put_setting(std::span<uint8_t> table, uint32_t camera, std::span<const RegisterPart> parts,
                 uint32_t enable, uint32_t value) {
    const size_t count = std::min(table.size() / E::size, E::count);
    // The entries of each part, a new one in a free place where none holds it.
    std::vector<std::vector<size_t>> places(parts.size());
    std::vector<bool> taken(count, false);
    for (size_t p = 0; p < parts.size(); ++p) {
        for (size_t i = 0; i < count; ++i)
            if (holds(entry_at(table, i), camera, parts[p])) places[p].push_back(i);
        // Two parts in one register (ggh and cgh) share its entries.
        for (size_t q = 0; q < p && places[p].empty(); ++q)
            if (parts[q].kind == parts[p].kind && parts[q].reg == parts[p].reg) places[p] = places[q];
        if (!places[p].empty()) continue;
        std::optional<size_t> free;
        if (parts[p].home < count && !taken[parts[p].home] && is_free(entry_at(table, parts[p].home)))
            free = parts[p].home;
        for (size_t i = 0; i < count && !free; ++i)
            if (!taken[i] && is_free(entry_at(table, i))) free = i;
        if (!free) return false;
        taken[*free] = true;
        places[p].push_back(*free);
    }
    for (size_t p = 0; p < parts.size(); ++p) {
        const RegisterPart &part = parts[p];
        const uint32_t own = ((1u << part.width) - 1) << part.entry_shift;
        const uint32_t bits = ((value >> part.value_shift) << part.entry_shift) & own;
        for (const size_t i : places[p]) {
            const std::span<uint8_t> entry = entry_at(table, i);
            if (taken[i]) {
                // A new entry: the camera, kind, register and mask of the part.
                E::control.put(entry, camera << 1 | uint32_t{part.kind} << 4);
                E::reg.put(entry, part.reg);
                E::mask.put(entry, part.mask);
            }
            E::control.put(entry, (E::control.get(entry) & ~uint64_t{1}) | (enable & 1));
            E::value.put(entry, (E::value.get(entry) & ~uint64_t{own}) | bits);
        }
    }
    return true;
}

}  // namespace ryn::frame
