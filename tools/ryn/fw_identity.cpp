// The library's firmware identities, read for ryn's commands.
#include "fw_identity.h"

#include <cstdio>
#include <cstring>

#include "host.h"
#include "host_os.h"
#include "image_formats.h"
#include "text/text.h"

namespace ryn::cli {

namespace {

std::string utf8(const ryn_wchar *text) {
    std::u16string s;
    for (; *text; ++text) s += static_cast<char16_t>(*text);
    return text::to_utf8(s);
}

std::string hex8(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

// The identity the library filled, with the last line it said.
FirmwareIdentity taken(int32_t result, const ryn_fw_identity &id, const Host &host) {
    FirmwareIdentity f;
    f.read = result == 1;
    if (!f.read) {
        f.failure = host.last_line();
        if (f.failure.empty()) f.failure = "the library gave no reason";
    }
    f.family = id.family;
    f.kind = id.kind;
    f.flags = id.flags;
    f.crc = id.crc;
    f.code_length = id.code_length;
    f.version = utf8(id.version);
    f.detail = utf8(id.detail);
    return f;
}

}  // namespace

std::string FirmwareIdentity::summary() const {
    if (has(RYN_FW_ID_VERSION)) return "normal code " + version;
    if (has(RYN_FW_ID_CRC)) return (family == RYN_FAMILY_5920 ? "code crc " : "header crc ") + hex8(crc);
    return "unknown";
}

nlohmann::json FirmwareIdentity::json() const {
    return {{"family", family_name(family)},
            {"version", has(RYN_FW_ID_VERSION) ? nlohmann::json(version) : nlohmann::json(nullptr)},
            {"crc", has(RYN_FW_ID_CRC) ? nlohmann::json(hex8(crc)) : nlohmann::json(nullptr)},
            {"code_length", code_length},
            {"read_back", !has(RYN_FW_ID_NO_READBACK)},
            {"detail", detail}};
}

const char *family_name(uint32_t family) {
    switch (family) {
    case RYN_FAMILY_BASE: return "base";
    case RYN_FAMILY_5810: return "5810";
    case RYN_FAMILY_5920: return "5920";
    case RYN_FAMILY_6CAM_4320: return "6cam_4320";
    case RYN_FAMILY_6CAM_5810: return "6cam_5810";
    default: return "unknown";
    }
}

FirmwareIdentity image_identity(const std::string &path) {
    const std::u16string name = os::library_path(path);
    const std::basic_string<ryn_wchar> wide(name.begin(), name.end());
    std::vector<std::string> messages;
    Host host(false);
    host.collect_messages(&messages);
    ryn_fw_identity id{};
    id.size = sizeof id;
    const int32_t result = ryn_fw_image_identity(wide.c_str(), &id, &Host::on_message, host.user_data());
    host.finish();
    return taken(result, id, host);
}

const ImageFormat *format_of(const FirmwareIdentity &image) {
    const char *name = nullptr;
    switch (image.family) {
    case RYN_FAMILY_BASE: name = image.kind == RYN_UPDATE_FLASH_LAYOUT ? "flash-builder" : "base"; break;
    case RYN_FAMILY_5810: name = "5810"; break;
    case RYN_FAMILY_5920: name = "5920"; break;
    case RYN_FAMILY_6CAM_4320: name = "lpc4320"; break;
    default: return nullptr;
    }
    return &format_by_name(name);
}

FirmwareIdentity device_identity(ryn_handle handle, uint32_t six_cam_flags) {
    std::vector<std::string> messages;
    Host host(false);
    host.collect_messages(&messages);
    ryn_fw_identity id{};
    id.size = sizeof id;
    const int32_t result = ryn_fw_device_identity(handle, six_cam_flags, &id, &Host::on_message, host.user_data());
    host.finish();
    return taken(result, id, host);
}

}  // namespace ryn::cli
