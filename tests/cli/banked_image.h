// A 5920 image made to list no code bank, for the tests of an image without
// code: the bank count at 0x1C set to 0 and the header checksum mended.
#pragma once

#include <cstdint>
#include <string>

namespace ryn_cli {

// The image's bytes with its header listing 0 banks; the byte sum of the
// header from offset 12 on (big-endian at 8) still holds.
inline std::string without_code_banks(std::string image) {
    const auto banks = static_cast<unsigned char>(image.at(0x1C));
    image[0x1C] = 0;
    uint32_t sum = 0;
    for (int i = 8; i < 12; ++i) sum = sum << 8 | static_cast<unsigned char>(image[i]);
    sum -= banks;
    for (int i = 11; i >= 8; --i, sum >>= 8) image[i] = static_cast<char>(sum & 0xFF);
    return image;
}

}  // namespace ryn_cli
