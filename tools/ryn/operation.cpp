// The one way ryn runs a library operation.
#include "operation.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>

#include "device.h"
#include "files.h"
#include "fw_identity.h"
#include "fw_verify.h"
#include "host.h"
#include "host_os.h"
#include "image_formats.h"
#include "interrupt.h"
#include "ini_compare.h"
#include "preview.h"
#include "record_bytes.h"
#include "report.h"
#include "formats/version_record.h"
#include "platform/ini_file.h"
#include "ryn_hid.h"
#include "ryn_usr.h"
#include "sim/ryn_sim.h"
#include "text/field_number.h"
#include "text/text.h"

namespace ryn::cli {

namespace {

using wstring = std::basic_string<ryn_wchar>;

// File names go to the library as given; it makes them absolute itself.
wstring wide(const std::string &s) {
    const std::u16string w = os::library_path(s);
    return wstring(w.begin(), w.end());
}

uint32_t six_cam_bits(const GlobalOptions &global) {
    switch (global.six_cam_dev) {
    case 1: return RYN_FLAG_6CAM_DEV1;
    case 2: return RYN_FLAG_6CAM_DEV2;
    default: return 0;
    }
}

// dev_reset_fn: the simulated device is reopened, as after a power cycle.
ryn_handle reset_device(void *) { return ryn_sim_reset(); }

// set_update_hdr_fn, called by the library only for a device that runs its
// flash builder: asks the flash builder to hand over to update mode and
// reopens the device, which comes back in that mode (the library then finds
// the update-mode bit set in the firmware header and writes the normal code
// without a reset of its own). The update code position and length from the
// image header are what a real host passes on to its update loader; the
// simulated device keeps its update code and needs neither. Any failure is
// the all-ones handle.
ryn_handle switch_to_update_mode(void *, uint32_t, uint32_t, uint32_t, uint32_t) {
    if (!ryn_set_dev_mode(ryn_sim_handle(), 1, nullptr)) return RYN_INVALID_HANDLE;
    return ryn_sim_reset();
}

using Call = std::function<int32_t(ryn_handle handle, Host &host)>;

}  // namespace

void report_device_after(const GlobalOptions &global) {
    std::vector<std::string> failed;
    nlohmann::json shown;
    try {
        shown = device_report(global, failed);
    } catch (const Failure &) {
        return;  // no known family: no state to name
    }
    Report &report = Report::of_run();
    report.data()["device_mode_after"] = shown["state"];
    if (shown["state"].is_string()) report.add_to_result("device " + shown["state"].get<std::string>());
}

// A family's name as the user's messages say it.
std::string device_name(const std::string &family, unsigned six_cam_dev) {
    if (family == "base") return "a base controller";
    if (family == "5810") return "a 5810 controller";
    if (family == "5920") return "a 5920 controller";
    if (family == "6cam")
        return six_cam_dev == 1 || six_cam_dev == 2
                   ? "device " + std::to_string(six_cam_dev) + " (a 5810) of a six-camera system"
                   : "the LPC4320 controller of a six-camera system";
    return "a device of family '" + family + "'";
}

namespace {

// Runs the call on the loaded device and saves it with the run's calls (a
// dry run leaves the state file as it was). A failure ends with the line
// "ryn: <command> failed: <the library's last line>", and the first failure
// the library reported when that was another, after any hint the library's
// messages called for.
int run_operation(const GlobalOptions &global, Access access, const FamilyCheck &check, const Call &call,
                  bool save = true) {
    const std::string state = open_checked_device(global, check, access);
    ryn_sim_trace_clear();  // the state file keeps the device calls of this run, even none
    Host host(!global.quiet);
    host.set_output(global.quiet, global.verbose);
    int32_t result = 0;
    {
        // A write goes on to its end and the save when a stop is asked.
        std::optional<DeviceWrite> writing;
        if (access == Access::write && save)
            writing.emplace(global.command.starts_with("fw ") ? WriteKind::firmware : WriteKind::record);
        try {
            result = call(ryn_sim_handle(), host);
        } catch (const Failure &) {
            // A failure found after a write (a record that read back moved)
            // keeps what the device now holds.
            host.finish();
            if (save && access == Access::write) save_device(state);
            throw;
        }
        host.finish();
        // The state a write or a failure left the device in, for the report.
        if (Report::of_run().wants_unit() && (result != 1 || (access == Access::write && save)))
            report_device_after(global);
        if (save) save_device(state);
    }
    stop_if_interrupted();
    if (result == 1) return exit_success;
    for (const std::string &hint : host.hints()) Report::of_run().note("hint: " + hint, false);
    const std::string reason = host.last_line();
    std::string text = global.command + " failed: " + (reason.empty() ? "the library gave no reason" : reason);
    if (const std::string first = host.first_failure(); !first.empty() && first != reason)
        text += "; first failure: " + first;
    print_error(text);
    return exit_failure;
}

template <class Block>
void attach(Block &arg, Host &host) {
    arg.user_data = host.user_data();
    arg.msg_fn = &Host::on_message;
    arg.progress_fn = host.progress_fn();
}

// The sections of an existing file that a GET of kind does not write, as
// "[name], [name]"; empty when there are none.
std::string other_sections(const std::string &file, const RecordKind &kind) {
    const platform::IniFile ini(os::library_path(file));
    std::string others;
    for (const std::u16string &name : ini.section_names()) {
        bool ours = false;
        for (const std::string &n : kind.sections) ours = ours || same_ini_name(name, text::from_utf8(n));
        if (!ours) others += (others.empty() ? "" : ", ") + ("[" + text::to_utf8(name) + "]");
    }
    return others;
}

bool exists(const std::string &file) {
    std::error_code ec;
    return std::filesystem::exists(os::fs_path(file), ec);
}

// What a GET into an existing file would lose: a file that is no INI file
// (a firmware image, any binary file) is not replaced unless forced, nor,
// unless merging, a file that holds another kind's sections.
void check_existing_file(const std::string &file, const RecordKind &kind, const GetOptions &options,
                         const GlobalOptions &global) {
    if (options.force || !exists(file)) return;
    if (!is_ini_text(read_file(file, "file", max_image_file)))
        throw UsageError("'" + file + "' exists and is not an INI file (a firmware image or another binary file?); " +
                         global.command + " would overwrite it: name another file, or add --force to replace it");
    if (options.merge) return;
    const std::string others = other_sections(file, kind);
    if (!others.empty())
        throw UsageError("'" + file + "' holds sections that " + global.command + " does not write (" + others +
                         "); a GET writes a new file, so they would be lost: name another file, add --merge to "
                         "add the " + kind.what + " to it, or add --force to replace it");
}

// A GET merged into an existing file: other sections stay. Says so when the
// file holds sections of another kind.
void warn_if_merged(const std::string &file, const RecordKind &kind) {
    if (!exists(file)) return;
    const std::string others = other_sections(file, kind);
    if (!others.empty())
        Report::of_run().note("ryn: warning: '" + file + "' already holds other sections (" + others +
                                  "); the new sections are merged into it and those stay as they are",
                              true);
}

// The library's GET of kind into file, with the host's callbacks.
int32_t get_into(ryn_handle handle, Host &host, const GlobalOptions &global, const RecordKind &kind,
                 const std::string &file) {
    const wstring name = wide(file);
    cali_info_arg arg;  // the layout of both kinds of request
    ryn_cali_info_init_arg(&arg, handle, name.c_str(), RYN_FLAG_GET | kind.flags | six_cam_bits(global));
    attach(arg, host);
    return kind.operation(&arg);
}

// The section of a firmware identity in the file of info versions: one per
// controller of a six-camera system, named by its device.
std::string firmware_identity_section(const std::string &family, unsigned device) {
    return family == "6cam" ? "firmware identity device " + std::to_string(device) : "firmware identity";
}

// What identifies the firmware of each controller read, as the library reads
// it, into the file: keys family, version, crc, code_length, read_back and
// detail. A failed read or write throws Failure, the file not replaced.
int32_t get_firmware_identities(ryn_handle handle, const GlobalOptions &global, const std::string &file) {
    const std::string family = loaded_family();
    platform::IniFile ini(os::library_path(file));
    for (const unsigned id : read_controllers(global, family)) {
        const uint32_t bits = family != "6cam" ? 0 : id == 1 ? RYN_FLAG_6CAM_DEV1 : id == 2 ? RYN_FLAG_6CAM_DEV2 : 0;
        const FirmwareIdentity f = device_identity(handle, bits);
        if (!f.read)
            throw Failure("cannot read what identifies the firmware" +
                          (family == "6cam" ? " of device " + std::to_string(id) : std::string()) + ": " + f.failure);
        const std::u16string section = text::from_utf8(firmware_identity_section(family, id));
        const nlohmann::json j = f.json();
        for (const char *key : {"family", "version", "crc", "code_length", "read_back", "detail"}) {
            const nlohmann::json &value = j[key];
            const std::string text = value.is_null() ? "" : value.is_string() ? value.get<std::string>() : value.dump();
            if (!ini.set(section, text::from_utf8(key), text::from_utf8(text)))
                throw Failure(std::string("cannot write the key ") + key + " of [" + text::to_utf8(section) +
                              "] into '" + file + "'");
        }
    }
    if (family == "6cam") ryn_6cam_set_dev_id(255);  // as a request without --6cam-dev finds it
    if (!ini.commit()) throw Failure("cannot write '" + file + "'");
    return 1;
}

// The GET of kind into file: the library's; info versions on a family
// without version strings writes what identifies its firmware instead.
bool writes_firmware_identities(const RecordKind &kind) {
    return &kind == &version_strings_record && loaded_family() != "base";
}

int32_t get_record(ryn_handle handle, Host &host, const GlobalOptions &global, const RecordKind &kind,
                   const std::string &file) {
    if (writes_firmware_identities(kind)) return get_firmware_identities(handle, global, file);
    return get_into(handle, host, global, kind, file);
}

}  // namespace

// Read by the library as on a real device: no simulator call.
TempFile read_device_record(ryn_handle handle, const GlobalOptions &global, const RecordKind &kind,
                            const char *purpose) {
    TempFile temp = TempFile::scratch();
    std::vector<std::string> messages;
    Host reader(false);
    reader.collect_messages(&messages);
    const int32_t result = get_into(handle, reader, global, kind, temp.path());
    reader.finish();
    if (result != 1) {
        const std::string reason = reader.last_line();
        throw Failure("cannot read the device's " + std::string(kind.what) + " " + purpose + ": " +
                      (reason.empty() ? "the library gave no reason" : reason));
    }
    return temp;
}

namespace {

std::string joined(const std::vector<std::string> &items, const char *between) {
    std::string text;
    for (const std::string &item : items) text += (text.empty() ? "" : between) + item;
    return text;
}

// Changed keys a dry run lists without --verbose.
constexpr size_t changes_shown = 20;

// What a SET of file would do to the device's record, as the library's
// preview of it tells (before_write: the report of a command that writes next).
void print_dry_run(const GlobalOptions &global, const RecordKind &kind, const std::string &file,
                   const SetPreview &preview, bool before_write) {
    report_preview("changes", preview, global.six_cam_dev);
    if (before_write)
        say("Before %s writes it: '%s' against the device's %s.\n", global.command.c_str(), file.c_str(),
            kind.what);
    else
        say("Dry run of %s: '%s' against the device's %s; nothing is written to the device.\n",
            global.command.c_str(), file.c_str(), kind.what);
    const std::vector<IniKeyDifference> &changed = preview.changes.keys;
    if (changed.empty()) say("No value would change.\n");
    else say("%zu %s would change (device -> file):\n", changed.size(), changed.size() == 1 ? "key" : "keys");
    using Kind = IniKeyDifference::Kind;
    for (size_t i = 0; i < changed.size() && (global.verbose || i < changes_shown); ++i)
        say("  [%s] %s: %s -> %s\n", changed[i].section.c_str(), changed[i].key.c_str(),
            changed[i].kind == Kind::only_right ? "(none)" : changed[i].left.c_str(),
            changed[i].kind == Kind::only_left ? "(none)" : changed[i].right.c_str());
    if (!global.verbose && changed.size() > changes_shown)
        say("  ... and %zu more; --verbose lists them all\n", changed.size() - changes_shown);
    for (const std::string &bytes : preview.hidden)
        say("  %s of the record would change; no key of a GET shows them\n", bytes.c_str());
    for (const std::string &change : preview.identity) say("Identity would change: %s.\n", change.c_str());
}

}  // namespace

const RecordKind calibration_record{
    "calibration", ryn_cali_info, ryn_cali_info_preview, 0, {"calibration", "firmware parameter", "sensor parameter", "system parameter"}, false};
const RecordKind model_configuration_record{
    "model configuration", ryn_dev_info, ryn_dev_info_preview, RYN_DEV_MODEL_CFG,
    {"model configuration", "sensor dsp", "algorithm parameter", "firmware parameter", "system parameter"}, true};
const RecordKind version_strings_record{"version strings",
                                        ryn_dev_info,
                                        nullptr,
                                        RYN_DEV_VERSION_STR,
                                        {"version string", "firmware identity", "firmware identity device 255",
                                         "firmware identity device 1", "firmware identity device 2"},
                                        false};

std::string loaded_family() {
    const char *family = ryn_sim_family();
    return family ? family : "";
}

std::string open_checked_device(const GlobalOptions &global, const FamilyCheck &check, Access access) {
    std::string state = open_device(global);
    const std::string family = loaded_family();
    // The unit the report and the log name, read once.
    if (Report::of_run().wants_unit()) Report::of_run().set_unit(family, unit_serial(global));
    if (global.six_cam_dev && family != "6cam")
        throw UsageError("--6cam-dev " + std::to_string(global.six_cam_dev) + " addresses " +
                         (global.six_cam_dev == 255 ? "the LPC4320 controller" : "a 5810 device") +
                         " of a six-camera system, but the device is " + device_name(family, 0));
    // A six-camera system is one unit: a write names the controller it is
    // for, so that a file meant for one never lands on another.
    if (access == Access::write && family == "6cam" && !global.six_cam_dev)
        throw UsageError(global.command + " on a six-camera system needs the controller it writes to: add "
                         "--6cam-dev 255 (or lpc) for the LPC4320 controller, --6cam-dev 1 for 5810 device 1, "
                         "or --6cam-dev 2 for 5810 device 2; nothing was written");
    if (check) check(family, global);
    return state;
}

const char *const get_file_help =
    "FILE is written anew: the GET writes a temporary file in FILE's folder,\n"
    "which replaces FILE only when the GET succeeded (a failed GET leaves FILE\n"
    "as it was; no key of an older FILE stays). An existing FILE that is not an\n"
    "INI file (a firmware image, any binary file), or that holds sections of\n"
    "another kind, is refused (exit status 2) unless --force replaces it.\n"
    "--merge writes the sections into the existing FILE instead: its other\n"
    "sections and keys stay as they are (ryn warns when it holds another kind's).\n";

const char *const dry_run_help =
    "--dry-run is the library's preview of the SET: the SET's own reading of\n"
    "FILE, its checks, refusals and messages, with no device write (the device\n"
    "is only read). It exits as the SET would, and when the SET would go\n"
    "through it prints every value it would change (device -> file, as a GET\n"
    "writes them), the bytes of the record it would change that no key shows,\n"
    "and any change of the unit's identity. Nothing is written to the device.\n";

void add_get_flags(CLI::App &cmd, GetOptions &options) {
    CLI::Option *merge = cmd.add_flag("--merge", options.merge,
                                      "Write the sections into the existing FILE, keeping its other sections and keys");
    cmd.add_flag("--force", options.force,
                 "Replace an existing FILE that is not an INI file or holds another kind's sections")
        ->excludes(merge);
}

void report_differences(const char *key, const IniComparison &diff, unsigned device) {
    Report &report = Report::of_run();
    if (!report.json()) return;
    nlohmann::json &list = report.data()[key];
    if (!list.is_array()) list = nlohmann::json::array();
    using Kind = IniKeyDifference::Kind;
    for (const IniKeyDifference &d : diff.keys) {
        const char *kind = d.kind == Kind::changed ? "changed" : d.kind == Kind::only_left ? "only_left" : "only_right";
        list.push_back({{"device", device ? nlohmann::json(device) : nlohmann::json(nullptr)},
                        {"section", d.section},
                        {"key", d.key},
                        {"kind", kind},
                        {"left", d.kind == Kind::only_right ? nlohmann::json(nullptr) : nlohmann::json(d.left)},
                        {"right", d.kind == Kind::only_left ? nlohmann::json(nullptr) : nlohmann::json(d.right)}});
    }
}

void print_differences(const IniComparison &diff, const std::string &left, const std::string &right,
                       const char *indent, unsigned device) {
    report_differences("differences", diff, device);
    using Kind = IniKeyDifference::Kind;
    for (const IniKeyDifference &d : diff.keys) {
        const std::string name = "[" + d.section + "] " + d.key;
        switch (d.kind) {
        case Kind::changed:
            say("%s%s: %s -> %s\n", indent, name.c_str(), d.left.c_str(), d.right.c_str());
            break;
        case Kind::only_left:
            say("%s%s: only in %s (%s)\n", indent, name.c_str(), left.c_str(), d.left.c_str());
            break;
        case Kind::only_right:
            say("%s%s: only in %s (%s)\n", indent, name.c_str(), right.c_str(), d.right.c_str());
            break;
        }
    }
}

std::vector<unsigned> read_controllers(const GlobalOptions &global, const std::string &family) {
    if (global.six_cam_dev) return {global.six_cam_dev};
    if (family == "6cam") return {255, 1, 2};
    return {0};
}

const char *const diff_help =
    "Asks the library's preview of a SET of FILE (the SET's own reading of the\n"
    "file and its checks, with no device write): one line per key the SET\n"
    "would change, \"[section] key: device value -> file value\", as a GET\n"
    "writes them, and the bytes of the record it would change that no key\n"
    "shows. A key FILE lacks keeps the device's value (the SET's warning says\n"
    "so); a key the SET does not take is no change. On a six-camera system\n"
    "FILE is compared with the controller its \"controller\" key names (a\n"
    "6cam_5810 file needs --6cam-dev 1 or 2); a FILE that does not say is\n"
    "compared with each of the three controllers, labelled. Exit status 0 when\n"
    "the SET would change nothing, 1 when it would, 2 on trouble (FILE\n"
    "unreadable or no INI file, FILE without the record's own section, a FILE\n"
    "the SET would refuse, such as another controller's: the library's reason\n"
    "is named). Nothing is written to the device.\n\n"
    "A FILE of a backup (ryn backup keeps each record's bytes beside it) is\n"
    "also compared as the whole record: the device's record byte for byte\n"
    "against the bytes the backup keeps, so that bytes no key names count too.\n"
    "When they match it ends \"calibration identical, the whole record as\n"
    "'bk/cali.bin' keeps it\" (a file of no backup: \"calibration identical\",\n"
    "its keys compared); otherwise a line names the\n"
    "byte ranges that differ and whether a key of the file covers them\n"
    "(\"the whole record differs from 'bk/cali.bin' in N bytes: bytes 16-345\n"
    "(no key covers them), ...\"), exit status 1.\n";

// A file without the record's own section (the first a GET writes, which
// its SET requires) is another record's file, given by mistake: compared as
// it stands it would list every key of the device as missing from it.
// Trouble, named before the device is read.
void check_holds_record(const std::string &file, const RecordKind &kind, const GlobalOptions &global) {
    const std::string &own = kind.sections.front();
    const platform::IniFile ini(os::library_path(file));
    for (const std::u16string &name : ini.section_names())
        if (same_ini_name(name, text::from_utf8(own))) return;
    if (!is_ini_text(read_file(file, "file", max_image_file)))
        throw Failure("'" + file + "' is not an INI file (a firmware image or another binary file?)");
    throw Failure("'" + file + "' has no section [" + own + "], so it holds no " + kind.what +
                  ": give a file " + global.command.substr(0, global.command.find(' ')) + " get wrote");
}

const char *const get_report_keys = "file (the file written)";
const char *const set_report_keys =
    "file, dry_run, changes (with --dry-run: each key the SET would change, {device, section, key, kind, "
    "left: the device's value, right: the file's}; kind \"bytes\", key \"bytes A-B\": bytes no key shows), "
    "device_mode_after (device show's state line, after a "
    "write or a failure)";
const char *const diff_report_keys =
    "file, same (true when every controller compared holds what FILE holds; false with result \"ok\" and "
    "exit status 1 when one differs), controllers (each {device, "
    "same}), differences (each {device, section, key, kind: changed, only_left or only_right, left: the "
    "device's value, right: the file's, null on the side that lacks the key; kind bytes: a byte range no key "
    "shows}), records (a file of a backup: "
    "each {device, file: the backed-up record, same, differing_bytes, differences})";

namespace {

// The controllers a diff of file compares on the loaded device: the one
// --6cam-dev names; on a six-camera system without it, the one the file's
// "controller" key belongs to (the LPC4320 controller), or each of the three
// for a file that does not say; else the one.
std::vector<unsigned> diff_controllers(const GlobalOptions &global, const RecordKind &kind, const std::string &file) {
    const std::string family = loaded_family();
    if (global.six_cam_dev || family != "6cam") return read_controllers(global, family);
    const std::string controller = record_key(file, kind, "controller");
    if (controller == "6cam_4320") return {255};
    if (controller == "6cam_5810")
        throw UsageError("'" + file + "' holds the " + kind.what + " of a 5810 device of a six-camera system "
                         "(controller 6cam_5810): name the device with --6cam-dev 1 or --6cam-dev 2");
    return read_controllers(global, family);
}

}  // namespace

int run_diff(const GlobalOptions &global, const RecordKind &kind, const std::string &file) {
    try {
        check_input_file(file, "file");
        check_holds_record(file, kind, global);
        const std::string state = open_checked_device(global, {});
        ryn_sim_trace_clear();  // the state file keeps the device calls of this run
        const std::vector<unsigned> controllers = diff_controllers(global, kind, file);
        bool same = true;
        std::string whole_file;  // the backed-up record compared byte for byte, if any
        nlohmann::json compared = nlohmann::json::array();
        for (const unsigned id : controllers) {
            GlobalOptions one = global;
            one.six_cam_dev = id;
            // What a SET of the file would change, by the library's own reading of it.
            Host host(false);
            host.set_output(global.quiet, global.verbose);
            const SetPreview preview = preview_set(ryn_sim_handle(), host, one, kind, file, 0);
            host.finish();
            if (preview.result != 1) {
                const std::string reason = host.last_line();
                throw Failure((id ? "device " + std::to_string(id) + ": " : std::string()) +
                              "the library refuses to set '" + file + "' on the device: " +
                              (reason.empty() ? "it gave no reason" : reason));
            }
            // A file of a backup: the whole record against the bytes it keeps.
            const WholeRecordComparison whole = compare_with_backup(ryn_sim_handle(), one, kind, file);
            const bool identical = preview.no_change() && whole.differences.empty();
            if (whole.compared) whole_file = whole.file;
            same = same && identical;
            const char *indent = controllers.size() == 1 ? "" : "  ";
            if (controllers.size() > 1)
                say("device %u (%s): %s\n", id, id == 255 ? "LPC4320" : "5810", identical ? "identical" : "differs");
            print_differences(preview.changes, "the device", "the file", indent, id);
            report_hidden_bytes("differences", preview, id);
            for (const std::string &bytes : preview.hidden)
                say("%s%s: differ; no key of a GET shows them\n", indent, bytes.c_str());
            print_whole_record(whole, indent, id);
            compared.push_back({{"device", id ? nlohmann::json(id) : nlohmann::json(nullptr)}, {"same", identical}});
        }
        save_device(state);
        if (controllers.size() == 1 && same) {
            if (whole_file.empty()) say("%s identical\n", kind.what);
            else say("%s identical, the whole record as '%s' keeps it\n", kind.what, whole_file.c_str());
        }
        Report &report = Report::of_run();
        report.data()["file"] = file;
        report.data()["controllers"] = compared;
        report.compared(same);
        return same ? exit_success : exit_failure;
    } catch (const Failure &e) {
        print_error(e.what());
        return exit_usage;  // trouble, as diff reports it
    }
}

int run_get(const GlobalOptions &global, const RecordKind &kind, const std::string &file,
            const GetOptions &options) {
    check_output_file(file, "file");
    check_existing_file(file, kind, options, global);
    Report::of_run().data()["file"] = file;
    // One file holds one controller's record: on a six-camera system the
    // GET names it, as a SET of the file and its diff do.
    const FamilyCheck one_controller = [&](const std::string &family, const GlobalOptions &g) {
        if (family == "6cam" && !g.six_cam_dev && &kind != &version_strings_record)
            throw UsageError(g.command + " on a six-camera system reads one controller into '" + file +
                             "': add --6cam-dev 255 (or lpc) for the LPC4320 controller, --6cam-dev 1 for 5810 "
                             "device 1, or --6cam-dev 2 for 5810 device 2 (ryn backup DIR reads all three); "
                             "nothing was read");
    };
    return run_operation(global, Access::read, one_controller, [&](ryn_handle handle, Host &host) -> int32_t {
        if (options.merge) {
            warn_if_merged(file, kind);
            return get_record(handle, host, global, kind, file);
        }
        // A new file, which replaces the old one only once it is complete.
        TempFile fresh = TempFile::beside(file, "file");
        const int32_t result = get_record(handle, host, global, kind, fresh.path());
        if (result == 1) fresh.replace_target();
        return result;
    });
}

namespace {

// After a SET: the record read back, of which no byte outside the keys may
// have moved since the read before the write (a damaged read written back).
void check_written_record(ryn_handle handle, const GlobalOptions &global, const RecordKind &kind,
                          const std::vector<uint8_t> &before, const SetOptions &options) {
    const std::string stem = &kind == &calibration_record ? "cali" : "info";
    const std::string dev = global.six_cam_dev ? " --6cam-dev " + std::to_string(global.six_cam_dev) : "";
    const std::string hint =
        options.restore_from.empty()
            ? "put the record back from a backup of this unit (ryn restore DIR --only " + stem + dev + ")"
            : "put the record back from the backup '" + options.restore_from + "' (ryn restore " +
                  options.restore_from + " --only " + stem + dev + ") once the device reads back cleanly";
    std::vector<uint8_t> after;
    try {
        after = read_record_bytes(handle, global, kind);
    } catch (const Failure &e) {
        throw WrittenRecordFailure("the " + std::string(kind.what) + " was written, but could not be read back to check it: " +
                      e.what() + "; " + hint);
    }
    check_set_moved_only_keys(global, loaded_family(), kind, before, after, hint);
}

}  // namespace

int32_t set_record(ryn_handle handle, Host &host, const GlobalOptions &global, const RecordKind &kind,
                   const std::string &file, const SetOptions &options) {
    // The file's form and --force: the preview and the SET take the same request.
    const uint32_t request = options.form_flags | (options.foreign_file ? RYN_FLAG_FOREIGN_FILE : 0u);
    if (options.dry_run || kind.identity) {
        // The library's preview of this SET: a dry run shows its messages
        // and verdict as the SET's; the identity guard only looks at its
        // changes (a SET it would refuse refuses below, with its messages).
        std::vector<std::string> kept;
        Host quiet(false);
        quiet.collect_messages(&kept);
        const SetPreview preview =
            preview_set(handle, options.dry_run ? host : quiet, global, kind, file, request);
        quiet.finish();
        if (options.dry_run && preview.result != 1) return preview.result;
        if (options.dry_run) print_dry_run(global, kind, file, preview, options.before_write);
        if (preview.result == 1 && !preview.identity.empty() && !options.write_identity)
            throw UsageError("'" + file + "' belongs to another unit: " + joined(preview.identity, "; ") +
                             "; nothing was written (add " + options.identity_option +
                             " to give this unit that identity)");
        if (options.dry_run) return 1;
    }
    const wstring name = wide(file);
    cali_info_arg arg;
    ryn_cali_info_init_arg(&arg, handle, name.c_str(),
                           RYN_FLAG_SET | kind.flags | request | six_cam_bits(global));
    attach(arg, host);
    // The record byte for byte before the write: afterwards only the bytes of
    // keys may have moved.
    const std::vector<uint8_t> before = read_record_bytes(handle, global, kind);
    const int32_t result = kind.operation(&arg);
    if (result != 1) return result;
    check_written_record(handle, global, kind, before, options);
    return result;
}

int run_set(const GlobalOptions &global, const RecordKind &kind, const std::string &file,
            const SetOptions &options, const FamilyCheck &check) {
    check_input_file(file, "file");
    Report::of_run().data()["file"] = file;
    Report::of_run().data()["dry_run"] = options.dry_run;
    Report::of_run().data()["device_mode_after"] = nullptr;  // known once the device was written
    return run_operation(
        global, Access::write, check,
        [&](ryn_handle handle, Host &host) -> int32_t { return set_record(handle, host, global, kind, file, options); },
        !options.dry_run);
}

namespace {

// The options fw update takes on each family, checked before the device is
// touched. Whether the image fits the device is the library's check.
void check_update_options(const UpdateOptions &request, const std::string &family, const GlobalOptions &global) {
    const uint32_t update_mode = update_mode_of(request.mode);
    const std::string device = device_name(family, global.six_cam_dev);
    if (update_mode == RYN_UPDATE_AUTO && family != "base")
        throw UsageError("--mode auto is for a base controller only; the device is " + device +
                         " (choose --mode normal or --mode layout)");
    if (family == "base" && update_mode == RYN_UPDATE_FLASH_LAYOUT && request.flash_builder.empty())
        throw UsageError("--mode layout on a base controller needs the flash builder: add --flash-builder FILE");
    if (!request.flash_builder.empty() && family != "base")
        throw UsageError("--flash-builder is for a base controller only; the device is " + device);
}

// The library's refusals that a request's options speak of, by the tag that
// begins the message, and what ryn adds to them.
struct CheckRefusal {
    const char *tag;
    const char *option;  // the option that allows it, or null
};
const CheckRefusal check_refusals[] = {
    {"[Image Family Error] ", nullptr},
    {"[Empty Image Error] ", " (add --allow-empty to write it anyway)"},
    {"[Downgrade Error] ", " (add --allow-downgrade to write it)"},
};

}  // namespace

int32_t check_image_fits(const fw_update_arg &block, uint32_t allow, const std::string &nothing_done,
                         std::vector<std::string> &messages) {
    Host host(false);
    host.collect_messages(&messages);
    fw_update_arg arg = block;
    arg.user_data = host.user_data();
    arg.msg_fn = &Host::on_message;
    arg.progress_fn = nullptr;
    const int32_t fits = ryn_fw_update_check(&arg, allow);
    host.finish();
    if (fits == 1) return 1;
    const std::string reason = host.last_line();
    for (const CheckRefusal &r : check_refusals) {
        if (reason.rfind(r.tag, 0) != 0) continue;
        std::string text = reason.substr(std::string(r.tag).size());
        if (!text.empty() && text.back() == '.') text.pop_back();
        // The library names the block's field; ryn's user knows the option.
        if (text.find("is a flash builder file") != std::string::npos)
            text += " (in ryn: a flash builder file goes with --flash-builder)";
        throw UsageError(text + "; " + nothing_done + (r.option ? r.option : ""));
    }
    return 0;
}

namespace {

// What an update of a format writes in each mode, and how it moves the device.
struct UpdatePlan {
    const char *format;
    const char *normal;  // what normal mode writes
    const char *layout;  // what flash-layout mode writes
    const char *switches;
};
const UpdatePlan update_plans[] = {
    {"base", "the normal code",
     "the flash builder as normal code, then the fw header, version string, model config, calibration, update "
     "code and boot loader, then the image's normal code",
     "into the update mode (by the sequence the device's firmware calls for), then back to the normal mode; "
     "a layout update runs the flash builder in between"},
    {"5810", "the firmware (its first firmware-length bytes)", "the whole image as one flash image",
     "into Maskrom, then back to running from flash and a reset"},
    {"5920", "the code banks the header lists", "the whole file as one flash layout",
     "into the mask ROM, then the flash marked as boot source and a reset"},
    {"lpc4320", "the firmware code, the flash firmware and (1.1 header) the two AHB SRAM parts",
     "the whole image after its first 4096 bytes", "into the boot loader, then the image header stored and a reset"},
};

void print_update_plan(const UpdateOptions &options, const ImageFormat &format, const ImageReport &report,
                       const std::string &device, const FirmwareIdentity &held, const FirmwareIdentity &image) {
    say("Dry run of fw update: '%s' on %s; nothing is written to the device.\n", options.image.c_str(),
        device.c_str());
    say("Image: a valid %s image; it fits the device, the mode and the options given.\n", format.name);
    say("Image identity: %s.\n", image.detail.c_str());
    say("On the device: %s.\n", held.read ? held.detail.c_str() : ("not read: " + held.failure).c_str());
    if (held.has(RYN_FW_ID_VERSION) && image.has(RYN_FW_ID_VERSION))
        say("Normal code: %s on the device, %s in the image.\n", held.version.c_str(), image.version.c_str());
    for (const UpdatePlan &plan : update_plans) {
        if (plan.format != std::string(format.name)) continue;
        const uint32_t mode = update_mode_of(options.mode);
        if (mode == RYN_UPDATE_AUTO)
            say("Writes: the library chooses normal or flash-layout mode from the device's firmware "
                "(normal: %s; layout: %s).\n", plan.normal, plan.layout);
        else say("Writes (%s mode): %s.\n", options.mode.c_str(), mode == RYN_UPDATE_FLASH_LAYOUT ? plan.layout : plan.normal);
        say("Mode switches: %s.\n", plan.switches);
    }
    say("Sections of the image:\n");
    for (const SectionReport &s : report.sections)
        say("  section %-18s offset 0x%08llx length 0x%08llx\n", s.name.c_str(),
            static_cast<unsigned long long>(s.offset), static_cast<unsigned long long>(s.length));
}

}  // namespace

uint32_t update_mode_of(const std::string &mode) {
    if (mode == "layout") return RYN_UPDATE_FLASH_LAYOUT;
    if (mode == "auto") return RYN_UPDATE_AUTO;
    return RYN_UPDATE_NORMAL;
}

int run_fw_update(const GlobalOptions &global, const UpdateOptions &options) {
    check_input_file(options.image, "image");
    std::optional<FwVerifyResult> read_back;  // after a successful update of a recognised image
    if (!options.flash_builder.empty()) check_input_file(options.flash_builder, "flash builder file");
    nlohmann::json &keys = Report::of_run().data();
    keys["image"] = options.image;
    keys["dry_run"] = options.dry_run;
    // Known once the update ran (not on a dry run nor a refused request).
    keys["before"] = keys["after"] = keys["verified"] = keys["device_mode_after"] = nullptr;
    const uint32_t update_mode = update_mode_of(options.mode);
    const wstring image_name = wide(options.image);
    const wstring builder_name = wide(options.flash_builder);
    const int status = run_operation(
        global, Access::write,
        [&](const std::string &family, const GlobalOptions &g) { check_update_options(options, family, g); },
        [&](ryn_handle handle, Host &host) -> int32_t {
            const std::string family = loaded_family();
            fw_update_arg arg;
            ryn_fw_update_init_arg(&arg, handle, image_name.c_str(),
                                   options.flash_builder.empty() ? nullptr : builder_name.c_str(),
                                   update_mode | six_cam_bits(global));
            attach(arg, host);
            arg.dev_reset_fn = &reset_device;
            arg.set_update_hdr_fn = &switch_to_update_mode;
            // The library's check: the image's family, validity, code and version.
            uint32_t allow = 0;
            if (options.allow_downgrade) allow |= RYN_ALLOW_DOWNGRADE;
            if (options.allow_empty) allow |= RYN_ALLOW_EMPTY;
            if (std::vector<std::string> said; check_image_fits(arg, allow, "nothing was sent to the device", said) != 1) {
                // An image the library's validation refuses, or a failed
                // read: the command fails with the check's messages.
                for (const std::string &m : said) host.replay(m);
                return 0;
            }
            const FirmwareIdentity image = image_identity(options.image);
            const ImageFormat *format = format_of(image);
            const std::vector<uint8_t> bytes = read_file(options.image, "image", max_image_file);
            // What the device holds before, whatever the image.
            const FirmwareIdentity before = device_identity(handle, six_cam_bits(global));
            if (options.dry_run) {
                if (!format) throw Failure("the format of '" + options.image + "' is not recognised");
                print_update_plan(options, *format, describe_image(*format, bytes),
                                  device_name(family, global.six_cam_dev), before, image);
                return 1;
            }
            if (before.read) keys["before"] = before.summary();
            const int32_t result = ryn_fw_update(&arg);
            // The device after the update, through the handle of its last reset.
            if (result == 1 && format)
                read_back = read_back_update(arg.handle, global, *format, bytes, arg.update_mode, before.summary());
            return result;
        },
        !options.dry_run);
    // The summary follows the library's messages.
    if (status != exit_success || !read_back) return status;
    say("%s\n", update_summary(*read_back).c_str());
    report_read_back(*read_back);
    if (read_back->first_mismatch()) {
        print_error("the device does not hold what '" + options.image + "' carries after the update: " +
                    first_difference_text(*read_back));
        return exit_failure;
    }
    return exit_success;
}

}  // namespace ryn::cli
