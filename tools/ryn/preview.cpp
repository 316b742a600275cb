#include "preview.h"

#include <optional>

#include "host.h"
#include "host_os.h"
#include "platform/ini_file.h"
#include "report.h"
#include "text/text.h"

namespace ryn::cli {

namespace {

using wstring = std::basic_string<ryn_wchar>;

// What the preview's callbacks reach through the block's one user_data.
struct PreviewCall {
    Host &host;
    SetPreview &out;
};

std::optional<std::string> utf8(const ryn_wchar *s) {
    if (!s) return std::nullopt;
    return text::to_utf8(reinterpret_cast<const char16_t *>(s));
}

void on_message(void *user_data, const ryn_wchar *format, va_list args) {
    Host &host = static_cast<PreviewCall *>(user_data)->host;
    Host::on_message(host.user_data(), format, args);
}

void on_progress(void *user_data, uint32_t step, uint32_t total) {
    Host &host = static_cast<PreviewCall *>(user_data)->host;
    Host::on_progress(host.user_data(), step, total);
}

// The keys that say which unit a record belongs to, as the messages name them.
struct UnitKey {
    const char *key;
    const char *name;
};
const UnitKey unit_keys[] = {{"serial_num", "serial number"}, {"vid", "vendor id"}, {"pid", "product id"}};
const char *const unit_section = "model configuration";

void on_change(void *user_data, const ryn_wchar *section, const ryn_wchar *key, const ryn_wchar *device_value,
               const ryn_wchar *file_value, uint32_t change_flags) {
    SetPreview &out = static_cast<PreviewCall *>(user_data)->out;
    const std::string s = utf8(section).value_or(""), k = utf8(key).value_or("");
    const std::optional<std::string> was = utf8(device_value), will = utf8(file_value);
    if (!was && !will) {
        out.hidden.push_back(k);
        return;
    }
    using Kind = IniKeyDifference::Kind;
    const Kind kind = was && will ? Kind::changed : was ? Kind::only_left : Kind::only_right;
    out.changes.keys.push_back({kind, s, k, was.value_or(""), will.value_or("")});
    if (!(change_flags & RYN_CHANGE_IDENTITY) || !same_ini_name(text::from_utf8(s), text::from_utf8(unit_section)))
        return;
    for (const UnitKey &u : unit_keys)
        if (same_ini_name(text::from_utf8(k), text::from_utf8(u.key)))
            out.identity.push_back(std::string(u.name) + " " + (was && !was->empty() ? *was : "none") +
                                   " on the device, " + (will && !will->empty() ? *will : "none") + " in the file");
}

uint32_t six_cam_bits(const GlobalOptions &global) {
    switch (global.six_cam_dev) {
    case 1: return RYN_FLAG_6CAM_DEV1;
    case 2: return RYN_FLAG_6CAM_DEV2;
    default: return 0;
    }
}

}  // namespace

SetPreview preview_set(ryn_handle handle, Host &host, const GlobalOptions &global, const RecordKind &kind,
                       const std::string &file, uint32_t request) {
    SetPreview out;
    PreviewCall call{host, out};
    const std::u16string path = os::library_path(file);
    const wstring name(path.begin(), path.end());
    cali_info_arg arg;
    ryn_cali_info_init_arg(&arg, handle, name.c_str(), RYN_FLAG_SET | kind.flags | request | six_cam_bits(global));
    arg.user_data = &call;
    arg.msg_fn = &on_message;
    arg.progress_fn = host.progress_fn() ? &on_progress : nullptr;
    out.result = kind.preview(&arg, &on_change);
    return out;
}

void report_preview(const char *key, const SetPreview &preview, unsigned device) {
    report_differences(key, preview.changes, device);
    report_hidden_bytes(key, preview, device);
}

void report_hidden_bytes(const char *key, const SetPreview &preview, unsigned device) {
    Report &report = Report::of_run();
    if (!report.json()) return;
    nlohmann::json &list = report.data()[key];
    if (!list.is_array()) list = nlohmann::json::array();
    for (const std::string &bytes : preview.hidden)
        list.push_back({{"device", device ? nlohmann::json(device) : nlohmann::json(nullptr)},
                        {"section", nullptr},
                        {"key", bytes},
                        {"kind", "bytes"},
                        {"left", nullptr},
                        {"right", nullptr}});
}

std::string record_key(const std::string &file, const RecordKind &kind, const char *key) {
    const platform::IniFile ini(os::library_path(file));
    return text::to_utf8(ini.get(text::from_utf8(kind.sections.front()), text::from_utf8(key)));
}

}  // namespace ryn::cli
