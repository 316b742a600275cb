// Firmware identity: an image file recognised by its format and validated by
// the family's own reader (the update's, with its messages), what the
// controller behind a handle holds as far as the device library reads it back,
// and the check a host runs before an update (family, validity, code, version).
#include "frame/fw_identity.h"

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/c5810_fw.h"
#include "formats/c5920_fw.h"
#include "formats/lpc4320_fw.h"
#include "formats/version_record.h"
#include "frame/paths.h"
#include "frame/sink.h"
#include "fwupdate/base/image.h"
#include "fwupdate/c5810/image.h"
#include "fwupdate/c5920/image.h"
#include "fwupdate/common/header_dump.h"
#include "fwupdate/common/image_file.h"
#include "fwupdate/lpc4320/image.h"
#include "platform/path.h"
#include "ryn_hid.h"
#include "text/text.h"

namespace ryn::fwupdate {

namespace {

using Span = std::span<const uint8_t>;
using B = BankedHeader;
using H5 = Image5810Header;
using H10 = Lpc4320Header10;
using VR = devinfo::VersionRecord;

// The image formats the library reads, told apart before any validation
// (several: the magics of more than one, which is taken as none of them).
enum class Format { none, several, base, flash_builder, c5810, c5920, lpc4320 };

// The family an image of a format is for, and its name in messages (with
// its article).
uint32_t family_of(Format f) {
    switch (f) {
    case Format::base:
    case Format::flash_builder: return RYN_FAMILY_BASE;
    case Format::c5810: return RYN_FAMILY_5810;
    case Format::c5920: return RYN_FAMILY_5920;
    case Format::lpc4320: return RYN_FAMILY_6CAM_4320;
    case Format::none:
    case Format::several: break;
    }
    return RYN_FAMILY_UNKNOWN;
}

const char16_t *format_name(Format f) {
    switch (f) {
    case Format::base: return u"a base image (base controller)";
    case Format::flash_builder: return u"a flash builder file (base controller's flash-layout update)";
    case Format::c5810: return u"a 5810 image (5810 controller or six-camera 5810 device)";
    case Format::c5920: return u"a 5920 image (5920 controller)";
    case Format::lpc4320: return u"an LPC4320 image (six-camera LPC4320 controller)";
    case Format::none:
    case Format::several: break;
    }
    return u"an image of no known format";
}

const char16_t *controller_name(Controller c) {
    switch (c) {
    case Controller::base: return u"a base controller";
    case Controller::c5810: return u"a 5810 controller";
    case Controller::c5920: return u"a 5920 controller";
    case Controller::sixcam_4320: return u"the LPC4320 controller of a six-camera system";
    case Controller::sixcam_5810: return u"a 5810 device of a six-camera system";
    }
    return u"";
}

uint32_t family_of(Controller c) {
    switch (c) {
    case Controller::base: return RYN_FAMILY_BASE;
    case Controller::c5810: return RYN_FAMILY_5810;
    case Controller::c5920: return RYN_FAMILY_5920;
    case Controller::sixcam_4320: return RYN_FAMILY_6CAM_4320;
    case Controller::sixcam_5810: return RYN_FAMILY_6CAM_5810;
    }
    return RYN_FAMILY_UNKNOWN;
}

// The image format each controller's update reads.
Format format_for(Controller c) {
    switch (c) {
    case Controller::base: return Format::base;
    case Controller::c5810:
    case Controller::sixcam_5810: return Format::c5810;
    case Controller::c5920: return Format::c5920;
    case Controller::sixcam_4320: return Format::lpc4320;
    }
    return Format::none;
}

// --- Messages: the caller's sink, without the header dump ------------------

// A header dump reports what a validation read, not a verdict: an identity
// or a check forwards the validation's messages and leaves the dump out.
struct Forward {
    ryn_msg_fn fn;
    void *user_data;
};

void forward_without_dump(void *user_data, const ryn_wchar *format, va_list args) {
    const auto *to = static_cast<const Forward *>(user_data);
    if (!to->fn || std::u16string_view(frame::as_u16(format)) == header_dump_format) return;
    to->fn(to->user_data, format, args);
}

// A block for the validators: the caller's file and handle, the given update
// mode, messages through forward (null: none at all).
fw_update_arg validation_block(const fw_update_arg &caller, Forward *forward, uint32_t mode) {
    fw_update_arg arg = caller;
    arg.update_mode = mode;
    arg.user_data = forward;
    arg.msg_fn = forward ? &forward_without_dump : nullptr;
    arg.progress_fn = nullptr;
    return arg;
}

// --- Identity fields ---------------------------------------------------------

void put_text(ryn_wchar *field, size_t capacity, std::u16string_view text) {
    const size_t n = std::min(text.size(), capacity - 1);
    for (size_t i = 0; i < n; ++i) field[i] = static_cast<ryn_wchar>(text[i]);
    field[n] = 0;
}

// Clears every field but size, then names the family.
void clear_identity(ryn_fw_identity &out, uint32_t family) {
    const uint32_t size = out.size;
    std::memset(&out, 0, sizeof out);
    out.size = size;
    out.family = family;
}

void set_version(ryn_fw_identity &out, std::u16string_view version) {
    if (version.empty()) return;
    put_text(out.version, std::size(out.version), version);
    out.flags |= RYN_FW_ID_VERSION;
}

void set_crc(ryn_fw_identity &out, uint32_t crc) {
    out.crc = crc;
    out.flags |= RYN_FW_ID_CRC;
}

template <class... Args>
void set_detail(ryn_fw_identity &out, text::format_string<std::type_identity_t<Args>...> format, Args... args) {
    put_text(out.detail, std::size(out.detail), text::format_checked(format, args...));
}

uint32_t word(Span bytes, const layout::Field &f) { return static_cast<uint32_t>(f.get(bytes)); }

// The CRC that names a 5920's code: over its banks, one after the other,
// as the header lists them.
uint32_t code_crc(const std::vector<uint8_t> &code) {
    return ryn_calc_crc(code.data(), static_cast<uint32_t>(code.size()));
}

// "banks 0-2" of a count of banks (at least one).
std::u16string bank_range(uint32_t banks) {
    return banks == 1 ? std::u16string(u"bank 0") : text::format_checked(u"banks 0-%u", banks - 1);
}

// --- Images --------------------------------------------------------------------

// The format whose magic the image carries (several when it carries more than
// one); without one, the base image or the flash builder file whose sections
// validate (silently), else none.
Format recognise(const fw_update_arg &caller, ImageFile &file) {
    std::array<uint8_t, H5::end_in_file> head{};
    const size_t n = file.seek(0) ? file.read(head) : 0;
    const Span bytes = Span(head).first(n);
    std::vector<Format> found;
    if (n == head.size() && H5::magic.get(bytes.subspan(H5::file_offset)) == H5::magic_value)
        found.push_back(Format::c5810);
    if (B::magic.fits(n) && B::magic.get(bytes) == B::magic_value) found.push_back(Format::c5920);
    if (H10::magic.fits(n) && H10::magic.get(bytes) == H10::magic_value) found.push_back(Format::lpc4320);
    if (found.size() > 1) return Format::several;
    if (found.size() == 1) return found.front();
    const fw_update_arg silent = validation_block(caller, nullptr, RYN_UPDATE_NORMAL);
    auto image = std::make_unique<FwImage>();
    if (file.seek(0) && read_base_image(silent, file, *image)) return Format::base;
    image = std::make_unique<FwImage>();
    if (file.seek(0) && read_flash_builder(silent, file, *image)) return Format::flash_builder;
    return Format::none;
}

// The mode an image of the format is validated for when the caller names
// none: an LPC4320 image by its header version (1.0: flash layout only),
// any other for normal mode, whose checks (a 5920's code banks) are the
// stricter ones.
uint32_t own_mode(Format format, ImageFile &file) {
    if (format != Format::lpc4320) return RYN_UPDATE_NORMAL;
    std::array<uint8_t, H10::size> header{};
    const bool v10 = file.seek(0) && file.read(header) == header.size() && H10::minor.get(header) == 0;
    return v10 ? RYN_UPDATE_FLASH_LAYOUT : RYN_UPDATE_NORMAL;
}

int identify_base(const fw_update_arg &arg, ImageFile &file, bool flash_builder, ryn_fw_identity &out) {
    auto image = std::make_unique<FwImage>();
    if (!(flash_builder ? read_flash_builder(arg, file, *image) : read_base_image(arg, file, *image))) return 0;
    const std::u16string normal = layout::utf16_field(image->version, VR::normal);
    const uint32_t length = image->field(ImageHeader::normal_len);
    out.kind = flash_builder ? RYN_UPDATE_FLASH_LAYOUT : RYN_UPDATE_NORMAL;
    out.code_length = length;
    set_crc(out, image->field(ImageHeader::normal_crc));
    set_version(out, normal);
    if (flash_builder)
        set_detail(out, u"flash builder file: normal code %s (%u bytes, crc 0x%08x)", normal.c_str(), length, out.crc);
    else
        set_detail(out, u"base image: normal code %s (%u bytes, crc 0x%08x), boot loader %s, updater %s",
                   normal.c_str(), length, out.crc, layout::utf16_field(image->version, VR::bootldr).c_str(),
                   layout::utf16_field(image->version, VR::updater).c_str());
    return 1;
}

int identify_5810(const fw_update_arg &arg, ImageFile &file, Image5810Policy policy, ryn_fw_identity &out) {
    std::vector<uint8_t> buffer(image_5810_buffer_size);
    uint32_t length = 0;
    if (!read_5810_image(arg, file, policy, buffer, length)) return 0;
    const Span header = Span(buffer).subspan(H5::file_offset, H5::size);
    out.kind = RYN_UPDATE_NORMAL;
    out.code_length = word(header, H5::firmware_len);
    set_crc(out, word(header, H5::crc));
    const uint32_t major = word(header, H5::major), minor = word(header, H5::minor);
    set_detail(out, u"5810 image: firmware of %u bytes, header %u.%u (%s), header crc 0x%08x", out.code_length,
               major, minor,
               major == 1 && minor == 1 ? u"a six-camera 5810 device takes it too"
                                        : u"a six-camera 5810 device takes header 1.1 only",
               out.crc);
    return 1;
}

int identify_5920(const fw_update_arg &arg, ImageFile &file, ryn_fw_identity &out) {
    auto buffer = std::make_unique<ImageBuffer>();
    uint32_t length = 0;
    if (!read_banked_image(arg, file, *buffer, &length)) return 0;
    const Span image = Span(*buffer).first(length);
    // The banks lie inside the file once a normal-mode validation passed;
    // in flash-layout mode their count and place are not checked.
    const uint32_t banks = word(image, B::bank_num);
    std::vector<uint8_t> code;
    for (uint32_t i = 0; i < banks && i < B::max_banks; ++i) {
        const uint32_t a = word(image, B::bank_address.at(i));
        if (uint64_t{a} + B::bank_size > image.size()) break;
        code.insert(code.end(), image.begin() + a, image.begin() + a + B::bank_size);
    }
    out.kind = RYN_UPDATE_NORMAL;
    out.code_length = static_cast<uint32_t>(code.size());
    if (code.empty()) {
        set_detail(out, u"5920 image: no code banks (header bank num %u)", banks);
        return 1;
    }
    set_crc(out, code_crc(code));
    set_detail(out, u"5920 image: code %s (%u bytes), code crc 0x%08x",
               bank_range(out.code_length / B::bank_size).c_str(), out.code_length, out.crc);
    return 1;
}

int identify_lpc4320(const fw_update_arg &arg, ImageFile &file, ryn_fw_identity &out) {
    auto buffer = std::make_unique<ImageBuffer>();
    uint32_t length = 0;
    if (!read_lpc4320_image(arg, file, arg.update_mode, *buffer, &length)) return 0;
    const Span header = Span(*buffer).first(length);
    out.kind = word(header, H10::minor) == 0 ? RYN_UPDATE_FLASH_LAYOUT : RYN_UPDATE_NORMAL;
    out.code_length = word(header, H10::fw_length);
    set_crc(out, word(header, H10::header_crc));
    set_detail(out, u"LPC4320 image: firmware of %u bytes, header %u.%u (%s), header crc 0x%08x", out.code_length,
               word(header, H10::major), word(header, H10::minor),
               out.kind == RYN_UPDATE_FLASH_LAYOUT ? u"flash-layout update only" : u"normal or flash-layout update",
               out.crc);
    return 1;
}

// Validates the open image as format (for controller's path, when given) in
// mode and fills out. An image without code is marked empty.
int identify(const fw_update_arg &arg, ImageFile &file, Format format, std::optional<Controller> controller,
             ryn_fw_identity &out) {
    clear_identity(out, family_of(format));
    // Each reader starts at the start of the file.
    if (!file.seek(0)) {
        frame::report(arg, u"fseek err\n");
        return 0;
    }
    int valid = 0;
    switch (format) {
    case Format::base: valid = identify_base(arg, file, false, out); break;
    case Format::flash_builder: valid = identify_base(arg, file, true, out); break;
    case Format::c5810:
        valid = identify_5810(arg, file,
                              controller == Controller::sixcam_5810 ? Image5810Policy::sixcam5810
                                                                    : Image5810Policy::c5810,
                              out);
        break;
    case Format::c5920: valid = identify_5920(arg, file, out); break;
    case Format::lpc4320: valid = identify_lpc4320(arg, file, out); break;
    case Format::none:
    case Format::several: break;
    }
    if (!valid) {
        clear_identity(out, family_of(format));
        return 0;
    }
    if (out.code_length == 0) out.flags |= RYN_FW_ID_EMPTY;
    return 1;
}

// The image named by arg, opened; null after its message.
std::unique_ptr<ImageFile> open_image(const fw_update_arg &arg) {
    Forward forward{arg.msg_fn, arg.user_data};
    const fw_update_arg sink = validation_block(arg, &forward, arg.update_mode);
    return open_image_file(sink, arg.file_name);
}

// --- Devices -------------------------------------------------------------------

// The controller behind the handle (a six-camera system's chosen by bits),
// selected when it is one of a six-camera system's; empty after a message.
std::optional<Controller> reach_controller(const fw_update_arg &arg, uint32_t six_cam_bits) {
    const std::optional<uint32_t> code = frame::served_platform_code(arg);
    if (!code) return std::nullopt;
    const std::optional<Controller> c = controller_of(*code, six_cam_bits);
    if (!c) return std::nullopt;
    if (*c == Controller::sixcam_4320 && !frame::select_6cam_dev_id(arg, lpc4320_dev_id)) return std::nullopt;
    if (*c == Controller::sixcam_5810 &&
        !frame::select_6cam_dev_id(arg, (six_cam_bits & RYN_FLAG_6CAM_DEV1) ? 1u : 2u))
        return std::nullopt;
    return c;
}

// The base controller: its version strings, the only read that tells what
// an update wrote; its code cannot be read back.
int base_device(const fw_update_arg &arg, ryn_fw_identity &out) {
    devinfo::VersionBuffer record{};
    if (!ryn_get_fw_ver_str(arg.handle, record.data())) {
        frame::report(arg, u"Failed to read the version strings of the base controller (ryn_get_fw_ver_str).\n");
        return 0;
    }
    const std::u16string normal = layout::utf16_field(record, VR::normal);
    set_version(out, normal);
    out.flags |= RYN_FW_ID_NO_READBACK;
    set_detail(out, u"normal code %s, boot loader %s, updater %s; the code cannot be read back",
               normal.empty() ? u"(none)" : normal.c_str(), layout::utf16_field(record, VR::bootldr).c_str(),
               layout::utf16_field(record, VR::updater).c_str());
    return 1;
}

// Flash bytes [address, address + length) of a 5920, through its read window.
bool read_5920_flash(const fw_update_arg &arg, uint32_t address, std::span<uint8_t> dest) {
    if (ryn_get_data(arg.handle, 0, dest.data(), banked_flash_read_base + address,
                     static_cast<uint32_t>(dest.size())))
        return true;
    frame::report(arg, u"Failed to read flash 0x%08x (%u bytes) of the 5920 controller (ryn_get_data).\n", address,
                  static_cast<uint32_t>(dest.size()));
    return false;
}

// The 5920: the code banks its own flash header lists, read back and summed,
// whatever image a host holds. A flash that holds no header of a banked
// image (erased, or another layout) has no banks to name.
int c5920_device(const fw_update_arg &arg, ryn_fw_identity &out) {
    std::array<uint8_t, B::size> header{};
    if (!read_5920_flash(arg, 0, header)) return 0;
    if (word(header, B::magic) != B::magic_value) {
        set_detail(out, u"unknown: the flash holds no image header (magic 0x%08x at flash 0x00000000)",
                   word(header, B::magic));
        return 1;
    }
    const uint32_t banks = word(header, B::bank_num);
    if (banks == 0 || banks > B::max_banks) {
        set_detail(out, u"unknown: the flash header lists %u code banks", banks);
        return 1;
    }
    for (uint32_t i = 0; i < banks; ++i) {
        const uint32_t a = word(header, B::bank_address.at(i));
        if (uint64_t{a} + B::bank_size > banked_flash_size) {
            set_detail(out, u"unknown: code bank %u of the flash header (0x%08x) lies outside the flash", i, a);
            return 1;
        }
    }
    std::vector<uint8_t> code(size_t{banks} * B::bank_size);
    for (uint32_t i = 0; i < banks; ++i) {
        const uint32_t a = word(header, B::bank_address.at(i));
        if (!read_5920_flash(arg, a, std::span<uint8_t>(code).subspan(size_t{i} * B::bank_size, B::bank_size)))
            return 0;
    }
    out.code_length = static_cast<uint32_t>(code.size());
    set_crc(out, code_crc(code));
    set_detail(out, u"code crc 0x%08x over %s (%u bytes) its flash header lists", out.crc,
               bank_range(banks).c_str(), out.code_length);
    return 1;
}

// A six-camera 5810 device keeps the image header its last update stored in
// its firmware header record; its code cannot be read back.
int sixcam_5810_device(const fw_update_arg &arg, ryn_fw_identity &out) {
    // A buffer larger than any family's record, so that a device library
    // that writes more than the record cannot reach past it.
    std::vector<uint8_t> record(4096, 0);
    if (!ryn_get_fw_hdr(arg.handle, record.data(), 0)) {
        frame::report(arg, u"Failed to read the firmware header of the 5810 device (ryn_get_fw_hdr).\n");
        return 0;
    }
    out.flags |= RYN_FW_ID_NO_READBACK;
    const Span held = Span(record).first(H5::size);
    if (word(held, H5::magic) != H5::magic_value) {
        set_detail(out, u"unknown: no image header stored (no update stored one); the code cannot be read back");
        return 1;
    }
    out.code_length = word(held, H5::firmware_len);
    set_crc(out, word(held, H5::crc));
    set_detail(out, u"header crc 0x%08x (image header %u.%u stored by its last update, firmware of %u bytes); "
                    u"the code cannot be read back",
               out.crc, word(held, H5::major), word(held, H5::minor), out.code_length);
    return 1;
}

int no_read_back(ryn_fw_identity &out) {
    out.flags |= RYN_FW_ID_NO_READBACK;
    set_detail(out, u"unknown: this controller offers no read-back");
    return 1;
}

int read_device_identity(const fw_update_arg &arg, Controller controller, ryn_fw_identity &out) {
    clear_identity(out, family_of(controller));
    int read = 0;
    switch (controller) {
    case Controller::base: read = base_device(arg, out); break;
    case Controller::c5920: read = c5920_device(arg, out); break;
    case Controller::sixcam_5810: read = sixcam_5810_device(arg, out); break;
    case Controller::c5810:
    case Controller::sixcam_4320: read = no_read_back(out); break;
    }
    if (!read) clear_identity(out, family_of(controller));
    return read;
}

// "a.b.c.d" as the device library orders versions; empty when it is none.
std::optional<uint64_t> version_number(const ryn_wchar *text) {
    uint64_t number = 0;
    if (!text[0] || !ryn_fw_ver_str_to_u64(&number, text)) return std::nullopt;
    return number;
}

}  // namespace

int image_identity(const fw_update_arg &arg, ryn_fw_identity &out) {
    clear_identity(out, RYN_FAMILY_UNKNOWN);
    std::unique_ptr<ImageFile> file = open_image(arg);
    if (!file) return 0;
    const Format format = recognise(arg, *file);
    Forward forward{arg.msg_fn, arg.user_data};
    if (format == Format::several) {
        frame::report(validation_block(arg, &forward, RYN_UPDATE_NORMAL),
                      u"[%s] carries the magic of more than one image format (5810, 5920, LPC4320); it is taken "
                      u"as none of them.\n",
                      frame::as_u16(arg.file_name));
        return 0;
    }
    if (format == Format::none) {
        // The base image's own validation says what is wrong with it.
        const fw_update_arg base = validation_block(arg, &forward, RYN_UPDATE_NORMAL);
        auto image = std::make_unique<FwImage>();
        if (file->seek(0)) read_base_image(base, *file, *image);
        frame::report(base, u"[%s] is no firmware image: it carries no 5810, 5920 or LPC4320 image magic, and it "
                            u"validates neither as a base image nor as a flash builder file.\n",
                      frame::as_u16(arg.file_name));
        return 0;
    }
    const fw_update_arg validation = validation_block(arg, &forward, own_mode(format, *file));
    return identify(validation, *file, format, std::nullopt, out);
}

int device_identity(const fw_update_arg &arg, uint32_t six_cam_flags, ryn_fw_identity &out) {
    clear_identity(out, RYN_FAMILY_UNKNOWN);
    const std::optional<Controller> controller = reach_controller(arg, six_cam_flags);
    if (!controller) return 0;
    return read_device_identity(arg, *controller, out);
}

int update_check(const fw_update_arg &arg, uint32_t allow) {
    Forward forward{arg.msg_fn, arg.user_data};
    const fw_update_arg sink = validation_block(arg, &forward, arg.update_mode);
    // The device's family, from its platform code and the six-camera bits.
    const std::optional<uint32_t> code = frame::served_platform_code(sink);
    if (!code) return 0;
    const std::optional<Controller> controller =
        controller_of(*code, arg.update_mode & (RYN_FLAG_6CAM_DEV1 | RYN_FLAG_6CAM_DEV2));
    if (!controller) return 0;
    std::unique_ptr<ImageFile> file = open_image(arg);
    if (!file) return 0;
    // Another family's image is refused before it is validated (and dumped).
    const Format wanted = format_for(*controller);
    Format format = recognise(sink, *file);
    if (format == Format::flash_builder && *controller == Controller::base) {
        frame::report(sink, u"[Image Family Error] [%s] is %s, not a base image: a flash builder file goes in "
                            u"flash_builder_file_name, beside a base image.\n",
                      frame::as_u16(arg.file_name), format_name(format));
        return 0;
    }
    if (format != Format::none && format != Format::several && format != wanted) {
        const std::u16string device =
            *controller != Controller::sixcam_5810
                ? std::u16string(controller_name(*controller))
                : text::format_checked(u"device %u (a 5810) of a six-camera system",
                                       (arg.update_mode & RYN_FLAG_6CAM_DEV1) ? 1u : 2u);
        frame::report(sink, u"[Image Family Error] [%s] is %s, but the device is %s, which takes %s.\n",
                      frame::as_u16(arg.file_name), format_name(format), device.c_str(), format_name(wanted));
        return 0;
    }
    // The image validated as the device's path reads it, in the block's mode:
    // an image of no known format gets the messages of the device's format.
    ryn_fw_identity image{};
    image.size = sizeof image;
    const uint32_t mode =
        (arg.update_mode & 3u) == RYN_UPDATE_FLASH_LAYOUT && *controller != Controller::base ? RYN_UPDATE_FLASH_LAYOUT
                                                                                              : RYN_UPDATE_NORMAL;
    const fw_update_arg validation = validation_block(arg, &forward, mode);
    if (!identify(validation, *file, wanted, controller, image)) return 0;
    // An image without code, unless allowed.
    if ((image.flags & RYN_FW_ID_EMPTY) && !(allow & RYN_ALLOW_EMPTY)) {
        frame::report(sink, u"[Empty Image Error] [%s] carries no code (%s); it would leave %s without firmware.\n",
                      frame::as_u16(arg.file_name), frame::as_u16(image.detail), controller_name(*controller));
        return 0;
    }
    // Normal code older than the device's, unless allowed: only a base
    // controller and a base image both carry a version.
    if (*controller != Controller::base || (allow & RYN_ALLOW_DOWNGRADE)) return 1;
    ryn_fw_identity device{};
    device.size = sizeof device;
    if (!read_device_identity(sink, *controller, device)) {
        frame::report(sink, u"[Downgrade Error] The device's normal code version could not be read, so [%s] "
                            u"(normal code %s) cannot be compared with it.\n",
                      frame::as_u16(arg.file_name), frame::as_u16(image.version));
        return 0;
    }
    const std::optional<uint64_t> ours = version_number(device.version), theirs = version_number(image.version);
    if (ours && theirs && *theirs < *ours) {
        frame::report(sink, u"[Downgrade Error] [%s] carries normal code %s, older than the device's %s.\n",
                      frame::as_u16(arg.file_name), frame::as_u16(image.version), frame::as_u16(device.version));
        return 0;
    }
    return 1;
}

}  // namespace ryn::fwupdate
