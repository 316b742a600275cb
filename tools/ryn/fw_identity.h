// What identifies a firmware, as the library reads it: of an image file
// (ryn_fw_image_identity) and of what a controller holds
// (ryn_fw_device_identity), and the library's check before an update.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ryn_usr.h"

namespace ryn::cli {

struct ImageFormat;

// One identity as the library gave it, in UTF-8.
struct FirmwareIdentity {
    bool read = false;        // the library answered (an image: it is valid)
    std::string failure;      // the library's last message when it did not
    uint32_t family = RYN_FAMILY_UNKNOWN;
    uint32_t kind = 0;
    uint32_t flags = 0;
    uint32_t crc = 0;
    uint32_t code_length = 0;
    std::string version;
    std::string detail;

    bool has(uint32_t flag) const { return (flags & flag) != 0; }
    // What names the firmware in a summary line: "normal code 2.3.1400.1",
    // "code crc 0x1a2b3c4d" (a 5920), "header crc 0x1a2b3c4d" (a stored
    // image header), or "unknown".
    std::string summary() const;
    // {family, version, crc, code_length, read_back, detail}: version and crc
    // null when there is none; read_back false where the controller offers
    // none of its code.
    nlohmann::json json() const;
};

// The family's name as the GET files' key controller gives it ("base",
// "5810", "5920", "6cam_4320", "6cam_5810").
const char *family_name(uint32_t family);

// The image file's identity. read is false when the library's validation
// refuses it; family still names the format recognised, if any.
FirmwareIdentity image_identity(const std::string &path);
// The format of ryn's image table that an identity names, or null.
const ImageFormat *format_of(const FirmwareIdentity &image);

// What identifies the firmware of the controller six_cam_flags reaches
// (RYN_FLAG_6CAM_DEV1/2 or 0). read is false when a read failed.
FirmwareIdentity device_identity(ryn_handle handle, uint32_t six_cam_flags);

}  // namespace ryn::cli
