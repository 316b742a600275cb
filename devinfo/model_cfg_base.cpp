// Model-configuration GET and SET of the base controller: the device's record
// to and from the INI sections "model configuration", "sensor dsp" and
// "algorithm parameter".
#include <array>
#include <bit>
#include <optional>
#include <string>
#include <vector>

#include "devinfo/algo_params.h"
#include "devinfo/ini_values.h"
#include "devinfo/base_model_cfg.h"
#include "devinfo/model_cfg_sections.h"
#include "frame/definitions.h"
#include "frame/file_values.h"
#include "frame/paths.h"
#include "frame/record_identity.h"
#include "frame/sensor_table.h"
#include "frame/sink.h"
#include "platform/ini_file.h"
#include "ryn_hid.h"
#include "text/checked_format.h"
#include "text/text.h"

namespace ryn::devinfo {
namespace {

using platform::IniFile;
using R = ModelCfgRecord;
using frame::DefinitionFile;
using frame::DefinitionTable;

constexpr std::u16string_view kSensorSection = u"sensor dsp";

// Keys of section "model configuration" and the record versions that hold them.
constexpr uint16_t kStringsSince = 0x101;
constexpr uint16_t kBcdDeviceSince = 0x102;

struct NumberKey {
    const char16_t *key;
    layout::Field field;
    layout::Field ModelCfgForm::*slot;  // the field in a device version's record
    uint16_t since;  // first record version that holds it
    text::format_string<> missing;
};
constexpr NumberKey kNumbers[] = {
    {u"led_async", R::led_async, &ModelCfgForm::led_async, 0x100, u"[Warning] Missing led_async.\n"},
    {u"led_delay_us", R::led_delay_us, &ModelCfgForm::led_delay_us, 0x100,
     u"[Warning] Missing led_delay_us.\n"},
    {u"update_refresh", R::update_refresh, &ModelCfgForm::update_refresh, 0x100,
     u"[Warning] Missing update_refresh.\n"},
    {u"resolutionX", R::resolution_x, &ModelCfgForm::resolution_x, 0x100,
     u"[Warning] Missing resolutionX.\n"},
    {u"resolutionY", R::resolution_y, &ModelCfgForm::resolution_y, 0x100,
     u"[Warning] Missing resolutionY.\n"},
    {u"physicalX", R::physical_x, &ModelCfgForm::physical_x, 0x101, u"[Warning] Missing physicalX.\n"},
    {u"physicalY", R::physical_y, &ModelCfgForm::physical_y, 0x101, u"[Warning] Missing physicalY.\n"},
};

// The device record's own slot of a number when it is wider than the host
// field (the 32-bit resolutions of version 0x100): GET writes and SET takes
// its whole value there. Nothing for any other.
std::optional<layout::Field> wide_slot(const NumberKey &k, std::span<const uint8_t> device) {
    const ModelCfgForm *form = model_cfg_form(R::version(device));
    if (!form || form->version == 0x103) return std::nullopt;
    const layout::Field slot = form->*k.slot;
    if (!has(slot) || slot.width <= k.field.width) return std::nullopt;
    return slot;
}

// A sensor setting's value as a file gives it: any unsigned number. Whether
// it arrives is decided against the block it would be packed into.
constexpr text::IntegerField kSensorValue = text::decimal_field(32);

std::u16string setting_text(const CameraSetting &s) {
    return text::format_checked(u"%s,%u", s.enable ? u"enable" : u"disable", s.value);
}

std::u16string sensor_key(size_t camera, const SensorSetting &setting) {
    return text::numbered(u"cam", static_cast<unsigned>(camera)).append(u"_").append(setting.name);
}

// The host slots that hold i32 fields as integers: those of a device record
// of version 0x101 or 0x102, whose algorithm block is in the compact form.
std::vector<bool> record_i32_slots(std::span<const uint8_t> device, const DefinitionTable &definitions) {
    const uint16_t version = R::version(device);
    const ModelCfgForm *form = model_cfg_form(version);
    if ((version != 0x101 && version != 0x102) || !form || !has(form->algo_block)) return {};
    const uint32_t algo =
        version == 0x101 ? 0x101 : AlgoBlock::version(form->algo_block.bytes(device));
    return i32_slots(algo, definitions);
}

float slot(std::span<const uint8_t> block, size_t n) {
    return std::bit_cast<float>(static_cast<uint32_t>(AlgoBlock::value(n).get(block)));
}

// --- GET ------------------------------------------------------------------

// The head keys a record version holds.
HeadKeys head_keys(std::span<const uint8_t> host) {
    const uint16_t version = R::version(host);
    return {.bcd_device = version >= kBcdDeviceSince, .strings = version >= kStringsSince};
}

// Section "model configuration"; false at the first write that fails. A
// number whose device slot is wider than the host field is written whole.
bool dump_model_configuration(IniFile &ini, std::span<const uint8_t> host,
                              std::span<const uint8_t> device) {
    const uint16_t version = R::version(host);
    if (!dump_model_cfg_head(ini, host, head_keys(host))) return false;
    for (const NumberKey &n : kNumbers) {
        if (version < n.since) continue;
        const std::optional<layout::Field> wide = wide_slot(n, device);
        if (!ini.set(kModelSection, n.key, decimal(wide ? wide->get(device) : n.field.get(host))))
            return false;
    }
    // Last, the controller the record was read from, which a SET checks.
    return ini.set(kModelSection, frame::controller_key,
                   frame::controller_key_value(Controller::base));
}

// Section "sensor dsp": 33 keys "cam<c>_<setting>" = "enable,<value>" or "disable,<value>".
bool dump_sensor_dsp(IniFile &ini, std::span<const uint8_t> host) {
    const CameraSettings settings = unpack_sensor_dsp(host);
    for (size_t j = 0; j < std::size(kSensorSettings); ++j) {
        for (size_t camera = 0; camera < kSensorCameras; ++camera) {
            if (!ini.set(kSensorSection, sensor_key(camera, kSensorSettings[j]),
                         setting_text(settings[camera][j])))
                return false;
        }
    }
    return true;
}

// Section "algorithm parameter": the block header, then every parameter the
// definition file names and the record holds.
bool dump_algorithm_parameter(IniFile &ini, std::span<const uint8_t> host,
                              std::span<const uint8_t> device, const DefinitionTable &definitions) {
    const auto block = R::algo_block.bytes(host);
    if (!dump_algo_header(ini, block)) return false;
    const std::vector<bool> i32 = record_i32_slots(device, definitions);
    for (size_t n = 0; n < AlgoBlock::host_slots && n < definitions.size(); ++n) {
        const frame::DefinitionEntry &e = definitions[n];
        if (!e.present || !e.valid) continue;
        if (n < i32.size() && i32[n])
            ini.set(kAlgoSection, e.name_view(),
                    text::format_checked(u"%d", static_cast<int>(static_cast<uint32_t>(
                                                    AlgoBlock::value(n).get(block)))));
        else
            write_float(ini, kAlgoSection, e.name_view(), slot(block, n));
    }
    return true;
}

// The sections of a GET, in their order; the algorithm parameters only from
// algorithm block version 0x101 on.
bool dump_sections(IniFile &ini, std::span<const uint8_t> host, std::span<const uint8_t> device,
                   const DefinitionTable &definitions) {
    if (!dump_model_configuration(ini, host, device)) return false;
    if (!dump_sensor_dsp(ini, host)) return false;
    if (AlgoBlock::version(R::algo_block.bytes(host)) < 0x101) return true;
    return dump_algorithm_parameter(ini, host, device, definitions);
}

// --- SET ------------------------------------------------------------------

// Section "model configuration" over the device's values. vid and pid are
// required; a missing string clears its field; a missing number keeps the
// device's value; a number that is no number or does not fit its field fails.
// All keys are read whatever the record version. A number whose device slot
// is wider than the host field (the resolutions of version 0x100) takes the
// slot's whole range and goes whole into the device's record, which the
// write starts from.
int parse_model_configuration(const IniFile &ini, std::span<uint8_t> host, std::span<uint8_t> device,
                              const cali_info_arg &arg, const std::u16string &path) {
    if (!parse_model_cfg_head(ini, host, arg, path, u"file %s can not miss VID.\n")) return 0;
    for (const NumberKey &k : kNumbers) {
        uint32_t value = 0;
        const std::optional<layout::Field> wide = wide_slot(k, device);
        const size_t width = wide ? wide->width : k.field.width;
        switch (read_number(ini, kModelSection, k.key,
                            text::decimal_key_field(static_cast<unsigned>(8 * width)), arg, value)) {
            case ValueRead::ok:
                k.field.put(host, value);
                if (wide) wide->put(device, value);
                break;
            case ValueRead::missing:
                frame::report(arg, k.missing);
                break;
            case ValueRead::bad:
                return 0;
        }
    }
    return 1;
}

// Section "sensor dsp" over the device's settings: a missing key is warned
// about and keeps the device's setting; a value that is not "word,number"
// with the word "enable" or "disable" (in any case), or longer than a value
// is read, is refused. A setting that differs from the device's is written
// into the entries that hold it, in place (frame::put_setting): every other
// byte of the block keeps the device's value, entries the file cannot show
// included. A setting the block would not give back as the file wrote it (a
// value beyond its register's mask, a filter size other than 1, 3 or 5)
// fails the parse, naming its key and value.
int parse_sensor_dsp(const IniFile &ini, std::span<uint8_t> host, std::span<const uint8_t> as_read,
                     const cali_info_arg &arg) {
    const CameraSettings device = unpack_sensor_dsp(host);
    CameraSettings settings = device;
    std::u16string given[kSensorCameras][std::size(kSensorSettings)];
    for (size_t j = 0; j < std::size(kSensorSettings); ++j) {
        for (size_t camera = 0; camera < kSensorCameras; ++camera) {
            const std::u16string key = sensor_key(camera, kSensorSettings[j]);
            const std::u16string value = ini.get(kSensorSection, key);
            if (value.empty()) {
                frame::report(arg, u"[Warning] Missing %s.\n", key.c_str());
                continue;
            }
            if (!frame::value_fits(arg, key, value, number_buffer_size - 1)) return 0;
            // The number takes the rest of the value: a field after it is
            // refused with the number, not dropped.
            std::u16string_view number;
            const std::optional<bool> enable = frame::switch_word(value, number);
            uint32_t parsed = 0;
            if (!enable) {
                frame::report_bad_value(arg, key, value);
                return 0;
            }
            if (!frame::read_numbers(arg, key, value, {{number, kSensorValue}}, &parsed)) return 0;
            settings[camera][j] = {*enable ? 1u : 0u, parsed};
            given[camera][j] = value;
        }
    }
    if (settings == device) return 1;
    // A record version without a sensor dsp block (0x100) holds none of
    // them: a changed setting could not arrive.
    const ModelCfgForm *form = model_cfg_form(R::version(as_read));
    if (form && !has(form->sensor_dsp)) {
        for (size_t j = 0; j < std::size(kSensorSettings); ++j)
            for (size_t camera = 0; camera < kSensorCameras; ++camera) {
                if (settings[camera][j] == device[camera][j]) continue;
                frame::report_bad_value(arg, sensor_key(camera, kSensorSettings[j]), given[camera][j],
                                        u"the device's record holds no sensor settings");
                return 0;
            }
    }
    std::array<uint8_t, R::sensor_dsp.width> block{};
    const auto place = R::sensor_dsp.bytes(host);
    std::copy(place.begin(), place.end(), block.begin());
    auto refuse = [&](size_t camera, size_t j, std::u16string_view why = {}) {
        const CameraSetting &s = settings[camera][j];
        frame::report_bad_value(arg, sensor_key(camera, kSensorSettings[j]),
                                given[camera][j].empty() ? setting_text(s) : given[camera][j], why);
        return 0;
    };
    for (size_t j = 0; j < std::size(kSensorSettings); ++j)
        for (size_t camera = 0; camera < kSensorCameras; ++camera) {
            const CameraSetting &s = settings[camera][j];
            if (s == device[camera][j]) continue;
            const SensorSetting &setting = kSensorSettings[j];
            const frame::RegisterPart part{
                setting.kind, setting.reg, 0, 0, 8, setting.mask,
                static_cast<uint8_t>(camera * std::size(kSensorSettings) + j)};
            const uint32_t bits = j == kFilterSetting ? filter_code(s.value) : s.value;
            if (!frame::put_setting(block, static_cast<uint32_t>(camera), std::span(&part, 1), s.enable,
                                    bits))
                return refuse(camera, j, u"no entry of the device's block holds it, and none is free");
        }
    ModelCfgBuffer packed{};
    std::copy(block.begin(), block.end(), R::sensor_dsp.bytes(std::span<uint8_t>(packed)).begin());
    const CameraSettings arrives = unpack_sensor_dsp(packed);
    for (size_t j = 0; j < std::size(kSensorSettings); ++j)
        for (size_t camera = 0; camera < kSensorCameras; ++camera)
            if (!(arrives[camera][j] == settings[camera][j])) return refuse(camera, j);
    std::copy(block.begin(), block.end(), place.begin());
    return 1;
}

// Section "algorithm parameter": the three header keys are required and
// must give the block's own length and version; a missing parameter keeps
// the device's value; an i32 field of a compact block (record versions 0x101
// and 0x102) is read as the integer it is. A record without an algorithm
// block (version 0x100, or a block older than 0x101) has nothing for the
// section, and GET writes none: a file without it keeps the record's block.
int parse_algorithm_parameter(const IniFile &ini, std::span<uint8_t> host,
                              std::span<const uint8_t> device, const cali_info_arg &arg,
                              const DefinitionTable &definitions, const std::u16string &path) {
    const auto block = R::algo_block.bytes(host);
    if (AlgoBlock::version(block) < 0x101 && !ini.has_section(kAlgoSection)) return 1;
    const ModelCfgForm *form = model_cfg_form(R::version(device));
    if (!parse_algo_header(ini, block, arg, path, form && has(form->algo_block))) return 0;
    return parse_algo_slots(ini, definitions, AlgoBlock::host_slots, std::nullopt, arg,
                            [&](size_t n, uint32_t bits) { AlgoBlock::value(n).put(block, bits); },
                            record_i32_slots(device, definitions));
}

// The keys a SET of the base controller reads, by section.
std::vector<frame::DeviceKeys> device_keys(const DefinitionTable &definitions) {
    frame::DeviceKeys model{kModelSection, model_cfg_head_keys()};
    for (const NumberKey &k : kNumbers) model.keys.emplace_back(k.key);
    frame::DeviceKeys sensor{kSensorSection, {}};
    for (size_t j = 0; j < std::size(kSensorSettings); ++j)
        for (size_t camera = 0; camera < kSensorCameras; ++camera)
            sensor.keys.push_back(sensor_key(camera, kSensorSettings[j]));
    frame::DeviceKeys algo{kAlgoSection, algo_header_keys()};
    algo.add_definitions(definitions, AlgoBlock::host_slots);
    return {model, sensor, algo};
}

// The start that both requests share: the definition file and the device's record.
int load_and_read(cali_info_arg &arg, ModelCfgBuffer &host, DeviceCfgBuffer *as_read = nullptr) {
    frame::progress(arg, 1);
    if (!frame::load_definitions(DefinitionFile::algo_base, &arg, algo_header_keys())) {
        frame::report(arg, u"Fail to load the model configuration definition.\n");
        return 0;
    }
    frame::progress(arg, 2);
    if (!read_model_cfg(arg, host, frame::definition_table(DefinitionFile::algo_base),
                        as_read)) {
        frame::report(arg, u"Fail to get the model configuration.\n");
        return 0;
    }
    frame::progress(arg, 3);
    return 1;
}

}  // namespace

int get_model_cfg_base(cali_info_arg &arg, const std::u16string &path, Controller) {
    ModelCfgBuffer host{};
    DeviceCfgBuffer as_read{};
    if (!load_and_read(arg, host, &as_read)) return 0;
    // A device string the file cannot hold fails the request before anything
    // is written. A failed write ends the dump, naming the file; the keys
    // written before it stay in the file.
    if (!head_strings_writable(host, head_keys(host), arg)) return 0;
    IniFile ini(path);
    if (!frame::check_get_target(arg, ini, path, frame::InfoRequest::model_configuration)) return 0;
    const bool dumped =
        dump_sections(ini, host, as_read, frame::definition_table(DefinitionFile::algo_base));
    const bool committed = ini.commit();
    if (!dumped || !committed) {
        frame::report(arg, u"Fail to write the file [%s].\n", path.c_str());
        return 0;
    }
    return 1;
}

int set_model_cfg_base(cali_info_arg &arg, const std::u16string &path, Controller) {
    ModelCfgBuffer host{};
    DeviceCfgBuffer as_read{};
    if (!load_and_read(arg, host, &as_read)) return 0;
    const DefinitionTable &definitions = frame::definition_table(DefinitionFile::algo_base);
    const IniFile ini(path);
    // A file that exists but cannot be read is not taken for one without keys.
    if (ini.read_failed()) {
        frame::report(arg, u"Fail to open the file [%s]\n", path.c_str());
        return 0;
    }
    // The record goes back with the device's own header: a record of
    // version 0x100 to 0x102 whose length is not its version's size would be
    // refused by the device, so it is refused here, with the reason.
    if (const ModelCfgForm *form = model_cfg_form(R::version(as_read));
        form && form->version != 0x103 && R::length.get(as_read) != form->size) {
        frame::report(arg,
                      u"[Error] The device's model configuration record of version 0x%03x says length "
                      u"%u, but a record of that version is %u bytes long: it cannot be written back.\n",
                      static_cast<unsigned>(form->version), static_cast<unsigned>(R::length.get(as_read)),
                      static_cast<unsigned>(form->size));
        frame::report(arg, u"Fail to set the model configuration.\n");
        return 0;
    }
    // A file of another controller or record is refused before it is read.
    const auto length = static_cast<uint32_t>(R::length.get(host));
    const auto major = static_cast<uint32_t>(R::major.get(host));
    if (!frame::check_record_identity(arg, ini, path,
                                      {frame::InfoRequest::model_configuration, Controller::base,
                                       length, major, length, major,
                                       static_cast<uint32_t>(R::minor.get(host))}))
        return 0;
    if (!frame::check_file_keys(arg, ini, path, frame::InfoRequest::model_configuration,
                                device_keys(definitions)))
        return 0;
    if (!parse_model_configuration(ini, host, as_read, arg, path)) return 0;
    if (!parse_sensor_dsp(ini, host, as_read, arg)) return 0;
    if (!parse_algorithm_parameter(ini, host, as_read, arg, definitions, path)) return 0;
    frame::progress(arg, 4);
    // The device record as a GET writes it, for a preview of the write.
    const auto dump = [](std::span<const uint8_t> record, IniFile &ini) {
        DefinitionTable &table = frame::definition_table(DefinitionFile::algo_base);
        ModelCfgBuffer converted{};
        return to_host_form(record, converted, table) == 1 && dump_sections(ini, converted, record, table);
    };
    if (!frame::is_preview(arg)) ryn_set_sensor_ctrl(arg.handle, 0);
    if (!write_model_cfg(arg, host, definitions, &as_read, dump)) {
        frame::report(arg, u"Fail to set the model configuration.\n");
        return 0;
    }
    return 1;
}

}  // namespace ryn::devinfo
