// Editing one camera sensor setting inside a table of sensor register
// entries (the calibration record's register table, the model
// configuration's sensor dsp block) in place: only the entries that hold the
// setting change, and in them only the enable bit and the value bits the
// setting owns. Entries the file cannot show (other registers, cameras 3 and
// above, kinds the readers skip) keep every byte.
#pragma once

#include <cstdint>
#include <span>

namespace ryn::frame {

// One register entry that holds (part of) a setting: the entries of the
// camera with this kind and register number. Its value byte holds width bits
// of the setting's value from bit value_shift on, at bit entry_shift. A new
// entry gets mask, and preferably the place home when that entry is free
// (all four bytes zero).
struct RegisterPart {
    uint8_t kind;
    uint8_t reg;
    uint8_t entry_shift;
    uint8_t value_shift;
    uint8_t width;
    uint8_t mask;
    uint8_t home;
};

// Writes enable and value into every entry of the camera that holds a part,
// keeping their other bits; a part no entry holds gets a new entry in a free
// place. False, with the table unchanged, when a part has neither (the
// table is full of other entries). Whether the setting reads back as
// written is for the caller to check by decoding the table.
bool put_setting(std::span<uint8_t> table, uint32_t camera, std::span<const RegisterPart> parts,
                 uint32_t enable, uint32_t value);

}  // namespace ryn::frame
