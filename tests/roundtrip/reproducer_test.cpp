// The findings of the second audit of values, each as a case: a record put
// into the simulated device, its GET file edited (or not), and the SET,
// which must leave exactly the expected record or refuse, naming the reason,
// with nothing written.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "formats/model_cfg_record.h"
#include "platform/ini_file.h"
#include "ryn_usr.h"
#include "sim/ryn_sim.h"
#include "support/capture.h"
#include "support/sim_records.h"
#include "support/tmpdir.h"
#include "text/text.h"

namespace ryn::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

struct Edit {
    const char16_t *section, *key, *value;  // value null: the key is emptied (taken as missing)
};

// The value of an edit that stands for a text longer than a value is read.
constexpr const char16_t *kLong = u"<long>";

struct Case {
    const char *name;
    const char *family;
    const char *options;
    const char *record;
    bool calibration;
    std::function<void(Bytes &)> prepare;  // the record before the GET
    std::vector<Edit> edits;               // to the GET file
    // Exact: the record after the SET, from the record before it (null:
    // unchanged). Refused: the message the SET sends.
    std::function<void(Bytes &)> expected;
    const char16_t *refusal = nullptr;
    uint32_t flags = 0;
    const char *other_family = nullptr;  // the GET is made on this family's device
};

void put_bytes(Bytes &r, size_t at, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) r[at++] = b;
}

void put_u16(Bytes &r, size_t at, uint32_t v) {
    r[at] = static_cast<uint8_t>(v);
    r[at + 1] = static_cast<uint8_t>(v >> 8);
}

void put_u32(Bytes &r, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) r[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

const std::u16string kCali = u"calibration", kModel = u"model configuration", kSensor = u"sensor dsp",
                     kAlgo = u"algorithm parameter";
const std::string kLongFloat = "1." + std::string(260, '0') + "e30";
const std::string kLongWord = std::string(254, '0') + "5xyz";

std::vector<Case> cases() {
    return {
        // Base model configuration 0x100: the resolutions are 32-bit slots.
        {"resolution_whole_slot", "base", R"({"model_version":256})", "model-cfg", false,
         [](Bytes &r) { put_bytes(r, 15, {0x00, 0x10, 0x01, 0x00}); }, {}, nullptr},
        {"resolution_whole_value_written", "base", R"({"model_version":256})", "model-cfg", false, nullptr,
         {{kModel.c_str(), u"resolutionX", u"69632"}}, [](Bytes &r) { put_bytes(r, 15, {0x00, 0x10, 0x01, 0x00}); }},
        // Entries the file cannot show stay through an edit.
        {"register_entry_kept", "base", R"({"cali_version":10})", "cali", true,
         [](Bytes &r) { put_bytes(r, 551, {0x01, 0x50, 0x07, 0xFF}); },
         {{kCali.c_str(), u"cam0_global_gain", u"enable,11"}},
         [](Bytes &r) { r[455 + 4 * 5 + 2] = 11; r[455 + 4 * 5] |= 1; }},
        {"camera3_entry_kept", "base", R"({"cali_version":10})", "cali", true,
         [](Bytes &r) { put_bytes(r, 551, {0x07, 0x07, 0x33, 0xFF}); },
         {{kCali.c_str(), u"cam0_global_gain", u"enable,11"}},
         [](Bytes &r) { r[455 + 4 * 5 + 2] = 11; r[455 + 4 * 5] |= 1; }},
        {"sensor_dsp_entry_kept", "base", R"({"model_version":259})", "model-cfg", false,
         [](Bytes &r) { put_bytes(r, 354, {0x11, 0x05, 0x03, 0xFF}); },
         {{kSensor.c_str(), u"cam0_nf_dark", u"enable,9"}},
         [](Bytes &r) { put_bytes(r, 222, {0x01, 2, 9, 0x0F}); }},
        // A value longer than a reader takes is refused, naming the key.
        {"long_float_refused", "base", R"({"cali_version":10})", "cali", true, nullptr,
         {{kCali.c_str(), u"post_cali0_12", kLong}}, nullptr,
         u"[Error] The value of post_cali0_12 is longer than 255 characters.\n"},
        {"long_number_refused", "base", R"({"cali_version":10})", "cali", true, nullptr,
         {{kCali.c_str(), u"cam0_exposure_us", kLong}}, nullptr,
         u"[Error] The value of cam0_exposure_us is longer than 255 characters.\n"},
        {"long_model_number_refused", "base", R"({"model_version":259})", "model-cfg", false, nullptr,
         {{kModel.c_str(), u"led_delay_us", kLong}}, nullptr,
         u"[Error] The value of led_delay_us is longer than 255 characters.\n"},
        // Switch words in any case; any other word is refused.
        {"switch_word_upper", "base", R"({"cali_version":10})", "cali", true, nullptr,
         {{kCali.c_str(), u"cam0_bound_l", u"ENABLE,5"}},
         [](Bytes &r) { r[455] = 0x01; r[457] = 5; r[459 + 2] = 0; r[459] |= 1; }},
        {"switch_word_blank", "base", R"({"cali_version":10})", "cali", true, nullptr,
         {{kCali.c_str(), u"cam0_bound_l", u"enable ,5"}},
         [](Bytes &r) { r[455] = 0x01; r[457] = 5; r[459 + 2] = 0; r[459] |= 1; }},
        {"switch_word_other", "base", R"({"cali_version":10})", "cali", true, nullptr,
         {{kCali.c_str(), u"cam0_bound_l", u"enabled,5"}}, nullptr,
         u"[Error] Bad value of cam0_bound_l: enabled,5.\n"},
        // A leading zero on a key written in decimal.
        {"leading_zero_cali", "base", R"({"cali_version":10})", "cali", true, nullptr,
         {{kCali.c_str(), u"cam0_exposure_us", u"0600"}}, nullptr,
         u"[Error] Bad value of cam0_exposure_us: 0600 (a leading zero: 600 in decimal, 384 in octal).\n"},
        {"leading_zero_sensor_number", "base", R"({"cali_version":10})", "cali", true, nullptr,
         {{kCali.c_str(), u"cam0_bound_l", u"enable,010"}}, nullptr,
         u"[Error] Bad value of cam0_bound_l: enable,010 (a leading zero: 10 in decimal, 8 in octal).\n"},
        {"leading_zero_model", "base", R"({"model_version":259})", "model-cfg", false, nullptr,
         {{kModel.c_str(), u"led_delay_us", u"089"}}, nullptr,
         u"[Error] Bad value of led_delay_us: 089 (a leading zero: 89 in decimal, no octal number).\n"},
        // i32 fields take their full range exactly.
        {"i32_exact", "base", R"({"model_version":257})", "model-cfg", false, nullptr,
         {{kAlgo.c_str(), u"waiting_count_thr", u"16777217"}},
         [](Bytes &r) { put_u32(r, 220 + 4 + 4 * 8, 16777217); }},
        // NaN forms that disagree with themselves; one rounding.
        {"nan_sign_disagrees", "base", R"({"cali_version":10})", "cali", true, nullptr,
         {{kCali.c_str(), u"post_cali0_11", u"+nan(0xffc00000)"}}, nullptr,
         u"[Error] Bad value of post_cali0_11: +nan(0xffc00000).\n"},
        {"nan_bits_no_nan", "base", R"({"cali_version":10})", "cali", true, nullptr,
         {{kCali.c_str(), u"post_cali0_11", u"nan(0x1)"}}, nullptr,
         u"[Error] Bad value of post_cali0_11: nan(0x1).\n"},
        {"rounded_once", "base", R"({"cali_version":10})", "cali", true, nullptr,
         {{kCali.c_str(), u"post_cali0_11", u"1.00000005960464477539062500001"}},
         [](Bytes &r) { put_u32(r, 383, 0x3F800001); }},
        // An empty string keeps the bytes behind its terminator.
        {"empty_string_kept", "base", R"({"model_version":259})", "model-cfg", false,
         [](Bytes &r) { put_bytes(r, 10, {0, 0, 'x', 0, 'y', 0}); }, {}, nullptr},
        // Headers are the device's.
        {"v10_length_refused", "base", R"({"cali_version":10})", "cali", true,
         [](Bytes &r) { put_u16(r, 0, 4000); }, {}, nullptr,
         u"[Error] The device's calibration record of version 10 says length 4000, but a version-10 "
         u"record is 8192 bytes long: it cannot be written back.\n"},
        {"model_length_refused", "base", R"({"model_version":258,"algo_version":258})", "model-cfg", false,
         [](Bytes &r) { put_u16(r, 0, 5000); }, {}, nullptr,
         u"[Error] The device's model configuration record of version 0x102 says length 5000, but a "
         u"record of that version is 5630 bytes long: it cannot be written back.\n"},
        {"block_header_kept", "base", R"({"model_version":259})", "model-cfg", false,
         [](Bytes &r) { put_bytes(r, 1024, {0x00, 0x0C, 0x04, 0x01}); }, {}, nullptr},
        {"block_length_refused", "base", R"({"model_version":259})", "model-cfg", false, nullptr,
         {{kAlgo.c_str(), u"length", u"1024"}}, nullptr,
         u"gives length 1024, version 0x0200, but the device's algorithm block holds length 3072"},
        // Stripped foreign files.
        {"foreign_cali", "base", R"({"cali_version":10})", "cali", true, nullptr,
         {{kCali.c_str(), u"controller", nullptr}, {kCali.c_str(), u"length", nullptr},
          {kCali.c_str(), u"version", nullptr}},
         nullptr, u"looks like another device's file", 0, "5810"},
        {"foreign_model", "5810", nullptr, "model-cfg", false, nullptr,
         {{kModel.c_str(), u"controller", nullptr}, {kModel.c_str(), u"length", nullptr},
          {kModel.c_str(), u"major_version", nullptr}, {kModel.c_str(), u"minor_version", nullptr}},
         nullptr, u"looks like another device's file", 0, "base"},
        // Forced, the key rule lets the file by; the block header still stops it.
        {"foreign_model_forced", "5810", nullptr, "model-cfg", false, nullptr,
         {{kModel.c_str(), u"controller", nullptr}, {kModel.c_str(), u"length", nullptr},
          {kModel.c_str(), u"major_version", nullptr}, {kModel.c_str(), u"minor_version", nullptr}},
         nullptr, u"but the device's algorithm block holds length 5120, version 0x0101", RYN_FLAG_FOREIGN_FILE,
         "base"},
    };
}

class Reproducer : public ::testing::TestWithParam<Case> {};

std::string case_name(const ::testing::TestParamInfo<Case> &info) {
    return info.param.name;
}

int32_t request(const Case &c, const fs::path &file, uint32_t flags, Capture &capture) {
    const std::u16string name = file.u16string();
    cali_info_arg arg;
    if (c.calibration) {
        ryn_cali_info_init_arg(&arg, ryn_sim_handle(), w(name), flags);
        capture.attach(arg);
        return ryn_cali_info(&arg);
    }
    ryn_dev_info_init_arg(&arg, ryn_sim_handle(), w(name), flags | RYN_DEV_MODEL_CFG);
    capture.attach(arg);
    return ryn_dev_info(&arg);
}

TEST_P(Reproducer, ExactOrRefusedWithNothingWritten) {
    const Case &c = GetParam();
    const fs::path file = scratch_dir() / "file.ini";
    Capture capture;
    // The file: a GET of the device, or of another family's device.
    if (c.other_family) {
        ASSERT_NE(ryn_sim_create(c.other_family, nullptr), RYN_INVALID_HANDLE);
        ASSERT_EQ(request(c, file, RYN_FLAG_GET, capture), 1);
    }
    ASSERT_NE(ryn_sim_create(c.family, c.options), RYN_INVALID_HANDLE) << ryn_sim_last_error();
    Bytes before = record(c.record);
    if (c.prepare) {
        c.prepare(before);
        set_record(c.record, before);
    }
    if (!c.other_family) {
        ASSERT_EQ(request(c, file, RYN_FLAG_GET, capture), 1) << text::to_utf8(capture.text());
    }
    {
        platform::IniFile ini(file.u16string());
        for (const Edit &e : c.edits) {
            std::u16string value = e.value ? e.value : u"";
            if (value == kLong)
                value = text::from_utf8(std::u16string(e.key) == u"post_cali0_12" ? kLongFloat : kLongWord);
            ini.set(e.section, e.key, value);
        }
        ASSERT_TRUE(ini.commit());
    }
    Capture set;
    const int32_t result = request(c, file, RYN_FLAG_SET | c.flags, set);
    const Bytes after = record(c.record);
    if (c.refusal) {
        EXPECT_EQ(result, 0);
        EXPECT_NE(set.text().find(c.refusal), std::u16string::npos) << text::to_utf8(set.text());
        EXPECT_EQ(after, before);
        return;
    }
    ASSERT_EQ(result, 1) << text::to_utf8(set.text());
    Bytes expected = before;
    if (c.expected) c.expected(expected);
    for (size_t i = 0; i < after.size() && i < expected.size(); ++i)
        if (after[i] != expected[i]) ADD_FAILURE() << "byte " << i << ": " << int(expected[i]) << " -> " << int(after[i]);
    EXPECT_EQ(after.size(), expected.size());
}

INSTANTIATE_TEST_SUITE_P(Findings, Reproducer, ::testing::ValuesIn(cases()), case_name);

}  // namespace
}  // namespace ryn::test
