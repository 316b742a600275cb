#include "frame/record_identity.h"

#include <optional>
#include <unordered_set>

#include "frame/sink.h"
#include "text/checked_format.h"
#include "text/field_number.h"

namespace ryn::frame {
namespace {

// What tells the two requests' files apart: the section holding the record's
// identity keys, its version key, and the sections only that request writes.
struct RequestForm {
    InfoRequest request;
    std::u16string_view noun;  // in messages: "a calibration", "a model configuration"
    std::u16string_view section;
    std::u16string_view version_key;
    std::u16string_view version_label;
    std::u16string_view own_sections[3];
};

constexpr RequestForm kForms[] = {
    {InfoRequest::calibration, u"a calibration", u"calibration", u"version", u"version",
     {u"calibration", u"sensor parameter", {}}},
    {InfoRequest::model_configuration, u"a model configuration", u"model configuration",
     u"major_version", u"major version", {u"model configuration", u"sensor dsp", u"algorithm parameter"}},
};

const RequestForm &form_of(InfoRequest request) {
    return kForms[request == InfoRequest::calibration ? 0 : 1];
}

struct ControllerName {
    Controller controller;
    std::u16string_view key_value;
    std::u16string_view shown;
};

constexpr ControllerName kControllers[] = {
    {Controller::base, u"base", u"a base controller"},
    {Controller::c5810, u"5810", u"a 5810 controller"},
    {Controller::c5920, u"5920", u"a 5920 controller"},
    {Controller::sixcam_4320, u"6cam_4320", u"the LPC4320 controller of a six-camera system"},
    {Controller::sixcam_5810, u"6cam_5810", u"a 5810 device of a six-camera system"},
};

const ControllerName &name_of(Controller controller) {
    for (const ControllerName &n : kControllers)
        if (n.controller == controller) return n;
    return kControllers[0];
}

bool holds_any(const platform::IniFile &ini, const RequestForm &form) {
    for (std::u16string_view section : form.own_sections)
        if (!section.empty() && ini.has_section(section)) return true;
    return false;
}

// A number of the file as a GET writes it ("%u" or "0x%02x"); nothing when
// it is no number.
std::optional<uint32_t> number_of(std::u16string_view text) {
    return text::integer_field(text, text::prefixed_field(32));
}

// "<noun> of <controller> (length <l>, <version label> <v>)", each part only
// when known.
std::u16string describe(const RequestForm &form, std::u16string_view controller,
                        std::u16string_view length, std::u16string_view version) {
    std::u16string text(form.noun);
    if (!controller.empty()) text.append(u" of ").append(controller);
    std::u16string details;
    if (!length.empty()) details.append(u"length ").append(length);
    if (!version.empty()) {
        if (!details.empty()) details.append(u", ");
        details.append(form.version_label).append(u" ").append(version);
    }
    if (!details.empty()) text.append(u" (").append(details).append(u")");
    return text;
}

}  // namespace

std::u16string_view controller_key_value(Controller controller) {
    return name_of(controller).key_value;
}

int check_record_identity(const cali_info_arg &arg, const platform::IniFile &ini,
                          const std::u16string &path, const RecordIdentity &device) {
    const RequestForm &form = form_of(device.request);
    const std::u16string controller = ini.get(form.section, controller_key);
    const std::u16string length = ini.get(form.section, u"length");
    const std::u16string version = ini.get(form.section, form.version_key);

    bool agrees = controller.empty() || controller == controller_key_value(device.controller);
    if (!length.empty()) {
        const std::optional<uint32_t> l = number_of(length);
        agrees = agrees && (l == device.length || l == device.other_length);
    }
    if (!version.empty()) {
        const std::optional<uint32_t> v = number_of(version);
        agrees = agrees && (v == device.version || v == device.other_version);
    }
    const std::u16string minor =
        device.minor_version ? ini.get(form.section, u"minor_version") : std::u16string();
    const bool minor_differs = !minor.empty() && number_of(minor) != device.minor_version;
    agrees = agrees && !minor_differs;
    if (agrees) return 1;

    // What the file holds, in the words of its own keys: a controller this
    // library knows by its name, any other as the file gives it.
    std::u16string file_controller;
    if (!controller.empty()) {
        file_controller = u"controller \"" + controller + u"\"";
        for (const ControllerName &n : kControllers)
            if (controller == n.key_value) file_controller = n.shown;
    }
    const bool hex = device.request == InfoRequest::model_configuration;
    std::u16string file_version = version;
    std::u16string device_version =
        hex ? text::format_checked(u"0x%02x", device.version) : text::format_checked(u"%u", device.version);
    if (minor_differs) {
        // The version as both bytes: "0x01.0xff".
        file_version = (version.empty() ? u"?" : version) + u"." + minor;
        device_version += text::format_checked(u".0x%02x", *device.minor_version);
    }
    report(arg, u"[Error] The file [%s] holds %s, but the device holds %s.\n", path.c_str(),
           describe(form, file_controller, length, file_version).c_str(),
           describe(form, name_of(device.controller).shown, text::format_checked(u"%u", device.length),
                    device_version)
               .c_str());
    return 0;
}

int check_get_target(const cali_info_arg &arg, const platform::IniFile &ini,
                     const std::u16string &path, InfoRequest request) {
    if (request == InfoRequest::calibration) {
        if (!holds_any(ini, form_of(InfoRequest::model_configuration))) return 1;
        report(arg, u"[Error] The file [%s] holds a model configuration; a calibration is not "
                    u"written into it.\n",
               path.c_str());
        return 0;
    }
    if (!holds_any(ini, form_of(InfoRequest::calibration))) return 1;
    report(arg, u"[Error] The file [%s] holds a calibration; a model configuration is not written "
                u"into it.\n",
           path.c_str());
    return 0;
}

int check_set_source(const cali_info_arg &arg, const platform::IniFile &ini,
                     const std::u16string &path) {
    if (!holds_any(ini, form_of(InfoRequest::calibration)) ||
        !holds_any(ini, form_of(InfoRequest::model_configuration)) ||
        !ini.has_section(u"firmware parameter"))
        return 1;
    report(arg, u"[Error] The file [%s] holds both a calibration and a model configuration, whose "
                u"[firmware parameter] sections cannot be told apart.\n",
           path.c_str());
    return 0;
}

namespace {

std::u16string lower(std::u16string_view s) {
    std::u16string out(s);
    for (char16_t &c : out)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + (u'a' - u'A'));
    return out;
}

constexpr std::u16string_view kCaliSections[] = {u"calibration", u"firmware parameter",
                                                 u"sensor parameter", u"system parameter"};
constexpr std::u16string_view kModelSections[] = {u"model configuration", u"sensor dsp",
                                                  u"algorithm parameter", u"firmware parameter",
                                                  u"system parameter"};
// A file is another device's when it names at least this many unknown keys
// and less than this part of the device's keys.
constexpr size_t kForeignKeys = 8;
constexpr size_t kOwnShare = 4;  // a quarter

}  // namespace

void DeviceKeys::add_definitions(const DefinitionTable &table, size_t limit) {
    for (size_t n = 0; n < table.size() && n < limit; ++n)
        if (table[n].present) keys.emplace_back(table[n].name_view());
}

int check_file_keys(const cali_info_arg &arg, const platform::IniFile &ini,
                    const std::u16string &path, InfoRequest request,
                    const std::vector<DeviceKeys> &device) {
    const std::span<const std::u16string_view> sections =
        request == InfoRequest::calibration ? std::span<const std::u16string_view>(kCaliSections)
                                            : std::span<const std::u16string_view>(kModelSections);
    size_t known = 0, unknown = 0;
    std::u16string first_unknown;
    std::unordered_set<std::u16string> counted_keys;
    for (const DeviceKeys &d : device)
        if (d.counted)
            for (const std::u16string &k : d.keys) counted_keys.insert(lower(d.section) + u"\n" + lower(k));
    for (const std::u16string_view section : sections) {
        if (!ini.has_section(section)) continue;
        std::unordered_set<std::u16string> own;
        for (const DeviceKeys &d : device)
            if (lower(d.section) == lower(section))
                for (const std::u16string &k : d.keys) own.insert(lower(k));
        for (const auto &[key, value] : ini.entries(section)) {
            const std::u16string k = lower(key);
            if (own.count(k)) {
                if (counted_keys.count(lower(section) + u"\n" + k)) ++known;
                continue;
            }
            if (unknown++ == 0) first_unknown = u"[" + std::u16string(section) + u"] " + key;
        }
    }
    if (unknown < kForeignKeys || known * kOwnShare >= counted_keys.size()) return 1;
    if (arg.flags & RYN_FLAG_FOREIGN_FILE) {
        report(arg, u"[Warning] The file [%s] names %u keys this device does not know (the first "
                    u"is %s); set as asked.\n",
               path.c_str(), static_cast<unsigned>(unknown), first_unknown.c_str());
        return 1;
    }
    report(arg, u"[Error] The file [%s] looks like another device's file: it names %u keys this "
                u"device does not know (the first is %s) and only %u of its %u keys. It is not set "
                u"unless the foreign-file flag asks for it.\n",
           path.c_str(), static_cast<unsigned>(unknown), first_unknown.c_str(),
           static_cast<unsigned>(known), static_cast<unsigned>(counted_keys.size()));
    return 0;
}

}  // namespace ryn::frame
