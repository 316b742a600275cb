// Algorithm parameter sets: the mappings between the device form of the
// algorithm parameter block (block versions 0x101 to 0x104) and its host form.
// A field's host slot is the number under which "algo_param_def" names it;
// fields the definition file does not name are not carried.
//
// An f32 field's host slot holds the float; an i32 field's host slot holds
// the field's own 32 bits, the integer, which no float could hold exactly
// beyond 2^24. The requests write and read those slots as integers
// (i32_slots).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "formats/algo_block.h"
#include "frame/definitions.h"

namespace ryn::devinfo {

// Reading mapping: the host block's header (length 3072, the device's version
// bytes) and the slot of every named field of the version's list, each
// entry's valid flag set. Other slots keep what they held. A version without
// a field list maps nothing.
void read_algo_block(uint32_t version, std::span<const uint8_t> device, std::span<uint8_t> host,
                     frame::DefinitionTable &definitions);

// Writing mapping: every field of the version's list from its host slot; a
// field whose name is not defined keeps what the device form holds. With
// keep_header the device block's length and version stay as they are (the
// block is the device's own); otherwise they become 1024 and the version.
// The host header and the valid flags are not consulted; device bytes after
// the last field are not written.
void write_algo_block(uint32_t version, std::span<const uint8_t> host, std::span<uint8_t> device,
                      const frame::DefinitionTable &definitions, bool keep_header = false);

// Per host slot: whether it holds an i32 field of the version's list.
std::vector<bool> i32_slots(uint32_t version, const frame::DefinitionTable &definitions);

}  // namespace ryn::devinfo
