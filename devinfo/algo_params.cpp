#include "devinfo/algo_params.h"

#include "formats/algo_block.h"

namespace ryn::devinfo {
namespace {
using B = AlgoBlock;

// The host slot of field k of the version's list; -1 when the definition
// file does not name it.
int host_slot(const AlgoField &field, const frame::DefinitionTable &definitions) {
    const int n = definitions.find(field.name);
    return n < 0 || static_cast<size_t>(n) >= B::host_slots ? -1 : n;
}

}  // namespace

std::vector<bool> i32_slots(uint32_t version, const frame::DefinitionTable &definitions) {
    std::vector<bool> slots(B::host_slots, false);
    for (size_t k = 0; k < algo_field_count(version); ++k) {
        const int n = host_slot(kAlgoFields[k], definitions);
        if (n >= 0 && kAlgoFields[k].type == AlgoFieldType::i32) slots[static_cast<size_t>(n)] = true;
    }
    return slots;
}

void read_algo_block(uint32_t version, std::span<const uint8_t> device, std::span<uint8_t> host,
                     frame::DefinitionTable &definitions) {
    B::length.put(host, B::host_size);
    B::minor.put(host, B::minor.get(device));
    B::major.put(host, B::major.get(device));
    for (size_t k = 0; k < algo_field_count(version); ++k) {
        const int n = host_slot(kAlgoFields[k], definitions);
        if (n < 0) continue;
        definitions.set_valid(static_cast<size_t>(n), true);
        B::value(static_cast<size_t>(n)).put(host, B::value(k).get(device));
    }
}

void write_algo_block(uint32_t version, std::span<const uint8_t> host, std::span<uint8_t> device,
                      const frame::DefinitionTable &definitions, bool keep_header) {
    if (!keep_header) {
        B::length.put(device, B::device_length);
        B::minor.put(device, version & 0xFF);
        B::major.put(device, version >> 8);
    }
    for (size_t k = 0; k < algo_field_count(version); ++k) {
        // A field the definition file does not name has no host slot: the
        // device form keeps what it holds.
        const int n = host_slot(kAlgoFields[k], definitions);
        if (n < 0) continue;
        B::value(k).put(device, B::value(static_cast<size_t>(n)).get(host));
    }
}

}  // namespace ryn::devinfo
