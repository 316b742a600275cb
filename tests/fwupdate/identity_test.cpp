// Firmware identity: an image file's (every format, valid, damaged, empty,
// not an image), a controller's (every family, read back where it can be),
// and the check before an update with its refusals.
#include "fw_test.h"
#include "formats/c5810_fw.h"
#include "formats/c5920_fw.h"
#include "formats/lpc4320_fw.h"

namespace ryn::fwupdate::test {
namespace {

using B = BankedHeader;
using H5 = Image5810Header;
using H10 = Lpc4320Header10;

std::u16string u16(const ryn_wchar *s) { return ryn::test::as_u16(s); }

// Recomputes a banked header's checksum after a deliberate change.
void seal_banked(Bytes &image) {
    uint32_t sum = 0;
    for (size_t i = B::checksum_from; i < B::header_len.get(image); ++i) sum += image[i];
    B::checksum.put(image, sum);
}

// A 5920 image whose header lists no code bank.
Bytes no_bank_image() {
    Bytes image = build_banked_image({});
    B::bank_num.put(image, 0);
    seal_banked(image);
    return image;
}

// The CRC a 5920 image's code banks carry, in the order its header lists them.
uint32_t banks_crc(const Bytes &image) {
    Bytes code;
    for (uint32_t i = 0; i < B::bank_num.get(image); ++i) {
        const auto a = static_cast<size_t>(B::bank_address.at(i).get(image));
        code.insert(code.end(), image.begin() + a, image.begin() + a + B::bank_size);
    }
    return ryn_calc_crc(code.data(), static_cast<uint32_t>(code.size()));
}

class IdentityTest : public FwTest {
  protected:
    ryn_fw_identity fresh() {
        ryn_fw_identity id;
        std::memset(&id, 0xA5, sizeof id);  // nothing of it may survive a call
        id.size = sizeof id;
        return id;
    }

    int32_t image_identity(const Bytes &bytes, ryn_fw_identity &id) {
        capture_ = {};
        const std::u16string &path = write("image.bin", bytes);
        return ryn_fw_image_identity(ryn::test::w(path), &id, Capture::on_message, &capture_);
    }

    int32_t device_identity(uint32_t six_cam_flags, ryn_fw_identity &id) {
        capture_ = {};
        ryn_sim_trace_clear();
        return ryn_fw_device_identity(ryn_sim_handle(), six_cam_flags, &id, Capture::on_message, &capture_);
    }

    // ryn_fw_update_check of the image bytes on the current device.
    int32_t check(const Bytes &image, uint32_t mode, uint32_t allow) {
        const std::u16string &path = write("image.bin", image);
        capture_ = {};
        arg_ = block(path, mode);
        ryn_sim_trace_clear();
        return ryn_fw_update_check(&arg_, allow);
    }

    // The device operations of the last call, without the reads every check
    // may make: only reads may be left.
    static bool only_reads() {
        for (const std::string &op : device_ops())
            if (op != "ryn_check_platform" && op != "ryn_get_fw_ver_str" && op != "ryn_get_data" &&
                op != "ryn_get_fw_hdr" && op != "ryn_6cam_set_dev_id")
                return false;
        return true;
    }

    bool any_header_dump() const {
        for (const std::u16string &m : capture_.messages)
            if (m.find(u"==") != std::u16string::npos) return true;
        return false;
    }
};

// Each format: what the identity says of a valid image, and of the same
// image damaged inside a part its validation checks (0, the validation's own
// message, no header dump, the family still named where a magic tells it).
TEST_F(IdentityTest, ImageIdentityOfEveryFormatValidAndDamaged) {
    struct Case {
        const char *name;
        Bytes image;
        uint32_t family, kind, flags;
        std::u16string version;
        std::u16string detail_start;
        void (*damage)(Bytes &);
        uint32_t damaged_family;
        std::u16string damaged_message;  // a part of the validation's last message
    };
    ImageParts old_lpc;
    old_lpc.header_minor = 0;
    const std::vector<Case> cases = {
        {"base", build_base_image({}), RYN_FAMILY_BASE, RYN_UPDATE_NORMAL, RYN_FW_ID_VERSION | RYN_FW_ID_CRC,
         u"2.3.1400.1", u"base image: normal code 2.3.1400.1 (",
         [](Bytes &b) { section(b, H::normal_ofs, H::normal_len)[3] ^= 0xFF; }, RYN_FAMILY_UNKNOWN,
         u"is no firmware image"},
        {"flash builder", build_flash_builder_file({}), RYN_FAMILY_BASE, RYN_UPDATE_FLASH_LAYOUT,
         RYN_FW_ID_VERSION | RYN_FW_ID_CRC, u"2.3.1400.1", u"flash builder file: normal code 2.3.1400.1 (",
         [](Bytes &b) { b.resize(b.size() - 8); }, RYN_FAMILY_UNKNOWN, u"is no firmware image"},
        {"5810", build_5810_image({}), RYN_FAMILY_5810, RYN_UPDATE_NORMAL, RYN_FW_ID_CRC, u"",
         u"5810 image: firmware of ", [](Bytes &b) { H5::crc.put(std::span<uint8_t>(b).subspan(H5::file_offset), 7); },
         RYN_FAMILY_5810, u"CRC"},
        {"5920", build_banked_image({}), RYN_FAMILY_5920, RYN_UPDATE_NORMAL, RYN_FW_ID_CRC, u"",
         u"5920 image: code banks 0-2 (73728 bytes), code crc 0x", [](Bytes &b) { b[B::cali_len.offset] ^= 1; },
         RYN_FAMILY_5920, u"Fail to check the Header checksum"},
        {"lpc4320 1.1", build_lpc4320_image({}), RYN_FAMILY_6CAM_4320, RYN_UPDATE_NORMAL, RYN_FW_ID_CRC, u"",
         u"LPC4320 image: firmware of ", [](Bytes &b) { H10::header_crc.put(b, 7); }, RYN_FAMILY_6CAM_4320,
         u"CRC"},
        {"lpc4320 1.0", build_lpc4320_image(old_lpc), RYN_FAMILY_6CAM_4320, RYN_UPDATE_FLASH_LAYOUT, RYN_FW_ID_CRC,
         u"", u"LPC4320 image: firmware of ", [](Bytes &b) { H10::header_crc.put(b, 7); }, RYN_FAMILY_6CAM_4320,
         u"CRC"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ryn_fw_identity id = fresh();
        ASSERT_EQ(image_identity(c.image, id), 1) << text::to_utf8(capture_.text());
        EXPECT_TRUE(capture_.messages.empty()) << text::to_utf8(capture_.text());
        EXPECT_EQ(id.size, sizeof id);
        EXPECT_EQ(id.family, c.family);
        EXPECT_EQ(id.kind, c.kind);
        EXPECT_EQ(id.flags, c.flags);
        EXPECT_EQ(u16(id.version), c.version);
        EXPECT_TRUE(u16(id.detail).starts_with(c.detail_start)) << text::to_utf8(u16(id.detail));
        EXPECT_NE(id.code_length, 0u);
        if (c.family == RYN_FAMILY_5920) {
            EXPECT_EQ(id.crc, banks_crc(c.image));
        }

        Bytes damaged = c.image;
        c.damage(damaged);
        id = fresh();
        EXPECT_EQ(image_identity(damaged, id), 0);
        EXPECT_EQ(id.family, c.damaged_family);
        EXPECT_EQ(id.flags, 0u);
        EXPECT_EQ(u16(id.detail), u"");
        ASSERT_FALSE(capture_.messages.empty());
        EXPECT_NE(capture_.messages.back().find(c.damaged_message), std::u16string::npos)
            << text::to_utf8(capture_.text());
        EXPECT_FALSE(any_header_dump()) << text::to_utf8(capture_.text());
    }
}

TEST_F(IdentityTest, AnImageWithoutCodeIsValidAndMarkedEmpty) {
    ryn_fw_identity id = fresh();
    ASSERT_EQ(image_identity(no_bank_image(), id), 1) << text::to_utf8(capture_.text());
    EXPECT_EQ(id.family, RYN_FAMILY_5920);
    EXPECT_EQ(id.flags, RYN_FW_ID_EMPTY);
    EXPECT_EQ(id.code_length, 0u);
    EXPECT_EQ(u16(id.detail), u"5920 image: no code banks (header bank num 0)");
}

TEST_F(IdentityTest, ABlockOfAnotherSizeOrNoFileIsRefused) {
    ryn_fw_identity id = fresh();
    id.size = 400;
    EXPECT_EQ(image_identity(build_banked_image({}), id), 0);
    EXPECT_EQ(capture_.text(), u"[ARG] ryn_fw_identity.size is 400; this library fills 408 bytes.\n");
    EXPECT_EQ(ryn_fw_image_identity(ryn::test::w(u"/no/such/image.bin"), nullptr, nullptr, nullptr), 0);
    id = fresh();
    capture_ = {};
    EXPECT_EQ(ryn_fw_image_identity(ryn::test::w((dir_ / "missing.bin").u16string()), &id, Capture::on_message,
                                    &capture_),
              0);
    EXPECT_EQ(id.family, RYN_FAMILY_UNKNOWN);
    EXPECT_TRUE(capture_.messages.front().starts_with(u"Fail to open the file [")) << text::to_utf8(capture_.text());
    id = fresh();
    EXPECT_EQ(image_identity(Bytes(300, 0x5A), id), 0);
    EXPECT_NE(capture_.messages.back().find(u"is no firmware image"), std::u16string::npos);
}

// A controller's identity: read back where the device library can, whatever
// image a host holds; "no read-back" only where that is true.
TEST_F(IdentityTest, DeviceIdentityOfEveryFamily) {
    ryn_fw_identity id = fresh();
    create_device();
    ASSERT_EQ(device_identity(0, id), 1) << text::to_utf8(capture_.text());
    EXPECT_EQ(id.family, RYN_FAMILY_BASE);
    EXPECT_EQ(id.flags, RYN_FW_ID_VERSION | RYN_FW_ID_NO_READBACK);
    EXPECT_EQ(u16(id.version), device_version(VR::normal));
    EXPECT_TRUE(u16(id.detail).ends_with(u"; the code cannot be read back"));
    EXPECT_TRUE(only_reads());

    ASSERT_NE(ryn_sim_create("5810", nullptr), RYN_INVALID_HANDLE);
    id = fresh();
    ASSERT_EQ(device_identity(0, id), 1);
    EXPECT_EQ(id.family, RYN_FAMILY_5810);
    EXPECT_EQ(id.flags, RYN_FW_ID_NO_READBACK);
    EXPECT_EQ(u16(id.detail), u"unknown: this controller offers no read-back");

    ASSERT_NE(ryn_sim_create("6cam", nullptr), RYN_INVALID_HANDLE);
    id = fresh();
    ASSERT_EQ(device_identity(0, id), 1);
    EXPECT_EQ(id.family, RYN_FAMILY_6CAM_4320);
    EXPECT_EQ(id.flags, RYN_FW_ID_NO_READBACK);
    id = fresh();
    ASSERT_EQ(device_identity(RYN_FLAG_6CAM_DEV2, id), 1);
    EXPECT_EQ(id.family, RYN_FAMILY_6CAM_5810);
    EXPECT_EQ(id.flags, RYN_FW_ID_NO_READBACK) << "no image header stored yet";
    // After an update, device 2 keeps the image's header and its CRC.
    const Bytes image = build_5810_image({});
    ASSERT_EQ(update(image, RYN_UPDATE_NORMAL | RYN_FLAG_6CAM_DEV2), 1) << text::to_utf8(capture_.text());
    id = fresh();
    ASSERT_EQ(device_identity(RYN_FLAG_6CAM_DEV2, id), 1);
    EXPECT_EQ(id.flags, RYN_FW_ID_CRC | RYN_FW_ID_NO_READBACK);
    EXPECT_EQ(id.crc, H5::crc.get(std::span<const uint8_t>(image).subspan(H5::file_offset)));
    id = fresh();
    ASSERT_EQ(device_identity(RYN_FLAG_6CAM_DEV1, id), 1);
    EXPECT_EQ(id.flags, RYN_FW_ID_NO_READBACK) << "device 1 was not updated";
}

// The 5920's code CRC is over the banks its own flash header lists: the same
// whatever image a host holds, and the image's once that image is written.
TEST_F(IdentityTest, The5920CodeCrcFollowsItsOwnFlashHeader) {
    ASSERT_NE(ryn_sim_create("5920", nullptr), RYN_INVALID_HANDLE);
    ryn_fw_identity id = fresh();
    ASSERT_EQ(device_identity(0, id), 1);
    EXPECT_EQ(id.family, RYN_FAMILY_5920);
    EXPECT_EQ(id.flags, 0u) << "an erased flash names no code, but it is read back";
    EXPECT_EQ(u16(id.detail), u"unknown: the flash holds no image header (magic 0xffffffff at flash 0x00000000)");

    const Bytes three = build_banked_image({});
    ASSERT_EQ(update(three, RYN_UPDATE_FLASH_LAYOUT), 1) << text::to_utf8(capture_.text());
    ryn_fw_identity image = fresh();
    ASSERT_EQ(image_identity(three, image), 1);
    id = fresh();
    ASSERT_EQ(device_identity(0, id), 1);
    EXPECT_EQ(id.flags, RYN_FW_ID_CRC);
    EXPECT_EQ(id.crc, image.crc);
    EXPECT_EQ(id.code_length, 3 * B::bank_size);
    EXPECT_TRUE(only_reads());

    // A 2-bank image written in normal mode changes banks 0 and 1; the flash
    // header still lists three, and the CRC is over those three.
    ImageParts two_banks;
    two_banks.normal_code = Bytes(2 * B::bank_size, 0x3C);
    const Bytes two = build_banked_image(two_banks);
    ASSERT_EQ(update(two), 1) << text::to_utf8(capture_.text());
    Bytes expected = three;
    std::copy(two.begin() + 0x1000, two.begin() + 0x1000 + 2 * B::bank_size, expected.begin() + 0x1000);
    id = fresh();
    ASSERT_EQ(device_identity(0, id), 1);
    EXPECT_EQ(id.crc, banks_crc(expected));
    EXPECT_EQ(id.code_length, 3 * B::bank_size);

    // A failed read is a failure with its message, not an unknown firmware
    // (a load counts calls from 1 again).
    const std::string state = (dir_ / "state.json").string();
    ASSERT_TRUE(ryn_sim_save(state.c_str()));
    ASSERT_NE(ryn_sim_load(state.c_str()), RYN_INVALID_HANDLE);
    ASSERT_TRUE(ryn_sim_fail("ryn_get_data", 1, 1));
    id = fresh();
    EXPECT_EQ(device_identity(0, id), 0);
    EXPECT_EQ(capture_.text(), u"Failed to read flash 0x00000000 (88 bytes) of the 5920 controller (ryn_get_data).\n");
}

// The check before an update: each refusal names both sides, comes before
// any header dump and reads the device only; what is allowed goes ahead.
TEST_F(IdentityTest, UpdateCheckRefusesWithBothSidesNamed) {
    ImageParts older;
    older.normal_version = u"2.3.1311.9";
    Bytes bad_checksum = build_banked_image({});
    bad_checksum[B::cali_len.offset] ^= 1;  // the header's checksum no longer holds
    struct Case {
        const char *name;
        const char *family;
        Bytes image;
        uint32_t mode, allow;
        int32_t result;
        std::vector<std::u16string> parts;  // of the last message
    };
    const std::vector<Case> cases = {
        {"another family", "base", build_banked_image({}), RYN_UPDATE_NORMAL, 3, 0,
         {u"[Image Family Error] [", u"] is a 5920 image (5920 controller), but the device is a base controller, "
                                     u"which takes a base image (base controller).\n"}},
        {"a flash builder file as the image", "base", build_flash_builder_file({}), RYN_UPDATE_NORMAL, 3, 0,
         {u"[Image Family Error] [", u"a flash builder file goes in flash_builder_file_name"}},
        {"another family's 5810 image on the LPC4320", "6cam", build_5810_image({}), RYN_UPDATE_NORMAL, 3, 0,
         {u"is a 5810 image", u"the LPC4320 controller of a six-camera system, which takes an LPC4320 image"}},
        {"older normal code", "base", build_base_image(older), RYN_UPDATE_NORMAL, 0, 0,
         {u"[Downgrade Error] [", u"] carries normal code 2.3.1311.9, older than the device's 2.3.1400.1.\n"}},
        {"older normal code, allowed", "base", build_base_image(older), RYN_UPDATE_NORMAL, RYN_ALLOW_DOWNGRADE, 1,
         {}},
        {"the same normal code", "base", build_base_image({}), RYN_UPDATE_NORMAL, 0, 1, {}},
        {"no code", "5920", no_bank_image(), RYN_UPDATE_NORMAL, RYN_ALLOW_DOWNGRADE, 0,
         {u"[Empty Image Error] [", u"] carries no code (5920 image: no code banks (header bank num 0)); it would "
                                    u"leave a 5920 controller without firmware.\n"}},
        {"no code, allowed", "5920", no_bank_image(), RYN_UPDATE_NORMAL, RYN_ALLOW_EMPTY, 1, {}},
        {"not valid", "5920", bad_checksum, RYN_UPDATE_NORMAL, 3, 0, {u"Fail to check the Header checksum: "}},
        {"no image at all", "5920", Bytes(300, 0x5A), RYN_UPDATE_NORMAL, 3, 0, {u"Fail to check the Header magic\n"}},
        {"a 5810 image on device 1", "6cam", build_5810_image({}), RYN_UPDATE_NORMAL | RYN_FLAG_6CAM_DEV1, 0, 1, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.family) == "base") create_device(R"({"normal_version": "2.3.1400.1"})");
        else ASSERT_NE(ryn_sim_create(c.family, nullptr), RYN_INVALID_HANDLE);
        EXPECT_EQ(check(c.image, c.mode, c.allow), c.result) << text::to_utf8(capture_.text());
        EXPECT_TRUE(only_reads());
        EXPECT_FALSE(any_header_dump()) << text::to_utf8(capture_.text());
        if (c.result == 1) {
            EXPECT_TRUE(capture_.messages.empty()) << text::to_utf8(capture_.text());
            continue;
        }
        ASSERT_FALSE(capture_.messages.empty());
        for (const std::u16string &part : c.parts)
            EXPECT_NE(capture_.messages.back().find(part), std::u16string::npos)
                << text::to_utf8(part) << "\n" << text::to_utf8(capture_.text());
    }

    // The device's version cannot be compared when it cannot be read.
    create_device();
    ASSERT_TRUE(ryn_sim_fail("ryn_get_fw_ver_str", 1, 1));
    EXPECT_EQ(check(build_base_image({}), RYN_UPDATE_NORMAL, 0), 0);
    EXPECT_NE(capture_.messages.back().find(u"[Downgrade Error] The device's normal code version could not be read"),
              std::u16string::npos)
        << text::to_utf8(capture_.text());
}

}  // namespace
}  // namespace ryn::fwupdate::test
