// Records byte for byte: read through the device library's readers, which
// bytes a key names, and how two records differ.
#include "record_bytes.h"

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "files.h"
#include "formats/cali_record.h"
#include "formats/model_cfg_record.h"
#include "formats/other_cali_record.h"
#include "formats/other_model_cfg_record.h"
#include "formats/version_record.h"
#include "frame/definitions.h"
#include "fwupdate/lpc4320/image.h"
#include "host_os.h"
#include "operation.h"
#include "report.h"
#include "ryn_hid.h"
#include "sha256.h"

namespace ryn::cli {

namespace {

namespace R = calibration::cali_record;
using devinfo::ModelCfgRecord;
using devinfo::OtherModelCfgLayout;

// The largest record any reader fills: the transfer buffer of calibration
// and model configuration.
constexpr size_t transfer_size = 8192;
static_assert(R::kTransfer == transfer_size && ModelCfgRecord::transfer_size == transfer_size &&
              calibration::OtherCaliLayout::size == transfer_size && OtherModelCfgLayout::size == transfer_size);

// The controller a record comes from, as the definition files tell them apart.
enum class Controller { base, c5810, c5920, sixcam_4320, sixcam_5810 };

Controller controller_of(const std::string &family, unsigned six_cam_dev) {
    if (family == "5810") return Controller::c5810;
    if (family == "5920") return Controller::c5920;
    if (family == "6cam") return six_cam_dev == 1 || six_cam_dev == 2 ? Controller::sixcam_5810 : Controller::sixcam_4320;
    return Controller::base;
}

// The device library's reader of the record into a buffer as the library
// passes it; false when the device has no reader or the read fails.
bool read_with_reader(ryn_handle handle, const RecordKind &kind, bool base, std::vector<uint8_t> &buffer,
                      bool &offered) {
    offered = true;
    if (&kind == &version_strings_record) {
        buffer.assign(devinfo::VersionRecord::buffer_size, 0);
        return ryn_get_fw_ver_str(handle, buffer.data()) != 0;
    }
    const bool calibration = &kind == &calibration_record;
    const ryn_record_reader reader = calibration ? ryn_get_cali_info_fn(handle) : ryn_get_model_cfg_fn(handle);
    if (!reader) {
        offered = false;
        return false;
    }
    buffer.assign(transfer_size, 0);
    // The base calibration reader and every model configuration reader take
    // the buffer's size in its first word; the other calibration readers a
    // zeroed buffer.
    if (!calibration) ModelCfgRecord::length.put(buffer, transfer_size);
    else if (base) R::length.put(buffer, R::kTransfer);
    return reader(handle, buffer.data()) != 0;
}

void mark(std::vector<bool> &keyed, const layout::Field &field) {
    for (size_t i = field.offset; i < field.end() && i < keyed.size(); ++i) keyed[i] = true;
}

// The text of a UTF-16 string field up to its terminator.
std::span<const uint8_t> text_bytes(std::span<const uint8_t> record, const layout::Field &field) {
    size_t end = field.offset;
    while (end + 1 < field.end() && end + 1 < record.size() && (record[end] != 0 || record[end + 1] != 0)) end += 2;
    return end > field.offset ? record.subspan(field.offset, end - field.offset) : std::span<const uint8_t>{};
}

// A UTF-16 string field: its characters up to and including the terminator;
// what follows the terminator is no key's. Against another form of the same
// record (changed_from, not empty) whose string differs, the whole field is
// the key's: a SET that changes the string writes the field.
void mark_text(std::vector<bool> &keyed, std::span<const uint8_t> record, const layout::Field &field,
               std::span<const uint8_t> changed_from) {
    if (!changed_from.empty()) {
        const std::span<const uint8_t> ours = text_bytes(record, field), theirs = text_bytes(changed_from, field);
        if (!std::equal(ours.begin(), ours.end(), theirs.begin(), theirs.end())) {
            mark(keyed, field);
            return;
        }
    }
    for (size_t i = field.offset; i + 1 < field.end() && i + 1 < record.size(); i += 2) {
        keyed[i] = keyed[i + 1] = true;
        if (record[i] == 0 && record[i + 1] == 0) return;
    }
}

// The entries of a run that the definition file names.
void mark_defined(std::vector<bool> &keyed, const layout::Array &entries, frame::DefinitionFile file) {
    if (!frame::load_definitions(file, nullptr)) return;  // no names: the library's GET fails as well
    const frame::DefinitionTable &table = frame::definition_table(file);
    for (size_t n = 0; n < entries.count && n < table.size(); ++n)
        if (table[n].present) mark(keyed, entries.at(n));
}

void base_calibration(std::vector<bool> &keyed, std::span<const uint8_t> record) {
    if (R::version.get(record) == 9) {
        // The version-9 fields convert into named parameters; device data
        // belongs to the device.
        for (const layout::Field &f : R::kV9Fields)
            if (f.offset != R::device_data.offset) mark(keyed, f);
        return;
    }
    for (const layout::Field &f : R::kV10Fields)
        if (f.offset != R::device_data.offset && f.offset != R::params.offset) mark(keyed, f);
    mark_defined(keyed, {R::params.name, R::params.offset, 4, R::kParams}, frame::DefinitionFile::cali_base);
}

void other_calibration(std::vector<bool> &keyed, Controller controller) {
    using calibration::OtherCaliLayout;
    const OtherCaliLayout &l = controller == Controller::c5920 ? calibration::cali_layout_5920 : calibration::cali_layout_5810;
    mark(keyed, l.length);
    mark(keyed, l.version);
    for (size_t n = l.first_exchanged; n < l.first_exchanged + l.exchanged; ++n) mark(keyed, l.params.at(n));
    mark(keyed, l.fw_params.whole());
    const frame::DefinitionFile file = controller == Controller::c5810   ? frame::DefinitionFile::cali_5810
                                       : controller == Controller::c5920 ? frame::DefinitionFile::cali_5920
                                       : controller == Controller::sixcam_4320
                                           ? frame::DefinitionFile::cali_6cam_4320
                                           : frame::DefinitionFile::cali_6cam_5810;
    mark_defined(keyed, l.values, file);
}

void base_model_configuration(std::vector<bool> &keyed, std::span<const uint8_t> record,
                              std::span<const uint8_t> changed_from) {
    mark(keyed, ModelCfgRecord::header);
    const devinfo::ModelCfgForm *form = devinfo::model_cfg_form(ModelCfgRecord::version(record));
    if (!form) return;  // a version the library does not read: no key names its bytes
    for (const layout::Field &f : {form->vid, form->pid, form->bcd_device, form->led_async, form->led_delay_us,
                                   form->update_refresh, form->resolution_x, form->resolution_y, form->physical_x,
                                   form->physical_y, form->algo_block, form->sensor_dsp})
        if (devinfo::has(f)) mark(keyed, f);
    for (const layout::Field &f : form->strings)
        if (devinfo::has(f)) mark_text(keyed, record, f, changed_from);
}

void other_model_configuration(std::vector<bool> &keyed, Controller controller, std::span<const uint8_t> record,
                               std::span<const uint8_t> changed_from) {
    using L = OtherModelCfgLayout;
    for (const layout::Field &f : {L::length, L::minor, L::major, L::vid, L::pid, L::bcd_device}) mark(keyed, f);
    for (const layout::Field &f : L::strings) mark_text(keyed, record, f, changed_from);
    const uint64_t version = L::major.get(record) << 8 | L::minor.get(record);
    const L &l = version == devinfo::model_cfg_layout_0x300.version ? devinfo::model_cfg_layout_0x300
                                                                      : devinfo::model_cfg_layout_0x200;
    if (version != l.version) return;  // a version the library does not read
    mark(keyed, l.sys_params.whole());
    mark(keyed, l.fw_params.whole());
    for (const layout::Field &f : {l.algo_length, l.algo_minor, l.algo_major}) mark(keyed, f);
    const frame::DefinitionFile file = controller == Controller::c5810   ? frame::DefinitionFile::algo_5810
                                       : controller == Controller::c5920 ? frame::DefinitionFile::algo_5920
                                       : controller == Controller::sixcam_4320
                                           ? frame::DefinitionFile::algo_6cam_4320
                                           : frame::DefinitionFile::algo_6cam_5810;
    mark_defined(keyed, l.algo_slots, file);
}

std::string run_text(const RecordDifference &d) {
    std::string text = d.first == d.last ? "byte " + std::to_string(d.first)
                                         : "bytes " + std::to_string(d.first) + "-" + std::to_string(d.last);
    const bool one = d.first == d.last;
    switch (d.keys) {
    case RecordDifference::Keys::none: return text + (one ? " (no key covers it)" : " (no key covers them)");
    case RecordDifference::Keys::some: return text + " (keys cover some of them)";
    case RecordDifference::Keys::all: return text + (one ? " (a key covers it)" : " (keys cover them)");
    }
    return text;
}

// The runs a message lists before "and N more".
constexpr size_t runs_shown = 8;

}  // namespace

std::vector<uint8_t> read_record_bytes(ryn_handle handle, const GlobalOptions &global, const RecordKind &kind) {
    const bool six = global.six_cam_dev != 0;
    if (six && !ryn_6cam_set_dev_id(global.six_cam_dev))
        throw Failure("cannot read the " + std::string(kind.what) + " of device " + std::to_string(global.six_cam_dev) +
                      ": the device library did not select it");
    std::vector<uint8_t> bytes;
    bool offered = true;
    const bool read = read_with_reader(handle, kind, loaded_family() == "base", bytes, offered);
    if (six) ryn_6cam_set_dev_id(fwupdate::lpc4320_dev_id);  // as a request without --6cam-dev finds it
    if (!offered)
        throw Failure("cannot read the device's " + std::string(kind.what) +
                      ": the device library offers no reader of it");
    if (!read)
        throw Failure("the read of the device's " + std::string(kind.what) +
                      " failed (the device library's reader returned 0)");
    return bytes;
}

std::vector<bool> keyed_bytes(const std::string &family, unsigned six_cam_dev, const RecordKind &kind,
                              std::span<const uint8_t> record, std::span<const uint8_t> changed_from) {
    std::vector<bool> keyed(record.size(), false);
    const Controller controller = controller_of(family, six_cam_dev);
    if (&kind == &version_strings_record) {
        using V = devinfo::VersionRecord;
        for (const layout::Field &f : {V::length, V::minor, V::major}) mark(keyed, f);
        for (const layout::Field &f : {V::bootldr, V::normal, V::updater}) mark_text(keyed, record, f, changed_from);
    } else if (&kind == &calibration_record) {
        if (controller == Controller::base) base_calibration(keyed, record);
        else other_calibration(keyed, controller);
    } else if (controller == Controller::base) {
        base_model_configuration(keyed, record, changed_from);
    } else {
        other_model_configuration(keyed, controller, record, changed_from);
    }
    return keyed;
}

std::vector<RecordDifference> compare_records(std::span<const uint8_t> left, std::span<const uint8_t> right,
                                              const std::vector<bool> &keyed) {
    std::vector<RecordDifference> runs;
    const size_t size = std::max(left.size(), right.size());
    for (size_t i = 0; i < size; ++i) {
        const bool differs = i >= left.size() || i >= right.size() || left[i] != right[i];
        if (!differs) continue;
        const bool named = i < keyed.size() && keyed[i];
        const auto keys = named ? RecordDifference::Keys::all : RecordDifference::Keys::none;
        if (!runs.empty() && runs.back().last + 1 == i) {
            RecordDifference &run = runs.back();
            run.last = i;
            if (run.keys != keys) run.keys = RecordDifference::Keys::some;
        } else {
            runs.push_back({i, i, keys, 0});
        }
        if (!named) ++runs.back().unnamed;
    }
    return runs;
}

std::string differences_text(const std::vector<RecordDifference> &differences) {
    size_t unnamed = 0;
    for (const RecordDifference &d : differences) unnamed += d.unnamed;
    const size_t count = differing_bytes(differences);
    std::string text = std::to_string(count) + (count == 1 ? " byte" : " bytes") + " in " +
                       std::to_string(differences.size()) + (differences.size() == 1 ? " run" : " runs") + ", " +
                       (unnamed == count ? "none" : std::to_string(count - unnamed)) + " of them named by a key: ";
    for (size_t n = 0; n < differences.size() && n < runs_shown; ++n)
        text += (n == 0 ? "" : ", ") + run_text(differences[n]);
    if (differences.size() > runs_shown)
        text += " and " + std::to_string(differences.size() - runs_shown) + " more runs";
    return text;
}

size_t differing_bytes(const std::vector<RecordDifference> &differences) {
    size_t count = 0;
    for (const RecordDifference &d : differences) count += d.last - d.first + 1;
    return count;
}

std::optional<BackedUpRecord> backed_up_record(const std::string &ini_file) {
    namespace fs = std::filesystem;
    const fs::path ini = os::fs_path(ini_file);
    std::error_code ec;
    const fs::path manifest_path = ini.parent_path() / "manifest.json";
    if (!fs::is_regular_file(manifest_path, ec)) return std::nullopt;
    const std::u8string folder_u8 = ini.parent_path().u8string();
    const std::string folder(folder_u8.begin(), folder_u8.end());
    const std::string manifest_file = (folder.empty() ? std::string(".") : folder) + "/manifest.json";
    const std::vector<uint8_t> text = read_file(manifest_file, "manifest", 64u << 20);
    const nlohmann::json manifest = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (manifest.is_discarded() || !manifest.is_object() || !manifest["controllers"].is_array()) return std::nullopt;
    const std::u8string name_u8 = ini.filename().u8string();
    const std::string name(name_u8.begin(), name_u8.end());
    for (const nlohmann::json &controller : manifest["controllers"]) {
        if (!controller.is_object() || !controller["records"].is_array()) continue;
        for (const nlohmann::json &record : controller["records"]) {
            if (!record.is_object() || record["ini"] != name || !record["bytes"].is_string()) continue;
            const std::string bytes_name = record["bytes"].get<std::string>();
            if (bytes_name.empty() || bytes_name.find_first_of("/\\:") != std::string::npos)
                throw Failure("'" + manifest_file + "' names the record file '" + bytes_name +
                              "', which is not in the backup folder");
            BackedUpRecord backed_up;
            backed_up.file = (folder.empty() ? std::string(".") : folder) + "/" + bytes_name;
            check_input_file(backed_up.file, "backed-up record");
            backed_up.bytes = read_file(backed_up.file, "backed-up record", 64u << 20);
            const nlohmann::json &sum = manifest["sha256"].is_object() ? manifest["sha256"][bytes_name] : nullptr;
            if (!sum.is_string() || sha256_hex(backed_up.bytes) != sum.get<std::string>())
                throw Failure("'" + backed_up.file + "' does not match its SHA-256 in the manifest (changed or "
                              "damaged since the backup)");
            const nlohmann::json &device = controller["device"];
            backed_up.device = device.is_number_unsigned() ? device.get<unsigned>() : 0;
            return backed_up;
        }
    }
    return std::nullopt;
}

WholeRecordComparison compare_with_backup(ryn_handle handle, const GlobalOptions &one, const RecordKind &kind,
                                          const std::string &ini_file) {
    WholeRecordComparison comparison;
    const std::optional<BackedUpRecord> kept = backed_up_record(ini_file);
    if (!kept || kept->device != one.six_cam_dev) return comparison;
    const std::vector<uint8_t> now = read_record_bytes(handle, one, kind);
    comparison.compared = true;
    comparison.file = kept->file;
    comparison.differences =
        compare_records(now, kept->bytes, keyed_bytes(loaded_family(), one.six_cam_dev, kind, kept->bytes));
    return comparison;
}

void print_whole_record(const WholeRecordComparison &comparison, const char *indent, unsigned device) {
    if (!comparison.compared) return;
    Report &report = Report::of_run();
    if (report.json()) {
        nlohmann::json &list = report.data()["records"];
        if (!list.is_array()) list = nlohmann::json::array();
        list.push_back({{"device", device ? nlohmann::json(device) : nlohmann::json(nullptr)},
                        {"file", comparison.file},
                        {"same", comparison.differences.empty()},
                        {"differing_bytes", differing_bytes(comparison.differences)},
                        {"differences", differences_text(comparison.differences)}});
    }
    if (comparison.differences.empty()) return;
    say("%sthe whole record differs from '%s' in %s\n", indent, comparison.file.c_str(),
        differences_text(comparison.differences).c_str());
}

void check_set_moved_only_keys(const GlobalOptions &global, const std::string &family, const RecordKind &kind,
                               std::span<const uint8_t> before, std::span<const uint8_t> after,
                               const std::string &restore_hint) {
    // A byte a key names before or after the SET may have moved with its key
    // (a longer string moves its terminator; a string the SET changed is
    // written as a whole field).
    std::vector<bool> keyed = keyed_bytes(family, global.six_cam_dev, kind, before, after);
    const std::vector<bool> keyed_after = keyed_bytes(family, global.six_cam_dev, kind, after, before);
    for (size_t i = 0; i < keyed.size() && i < keyed_after.size(); ++i) keyed[i] = keyed[i] || keyed_after[i];
    std::vector<RecordDifference> moved = compare_records(before, after, keyed);
    std::erase_if(moved, [](const RecordDifference &d) { return d.keys == RecordDifference::Keys::all; });
    if (moved.empty()) return;
    // Of a run that keys cover in part, the bytes no key names.
    std::vector<RecordDifference> unnamed;
    for (const RecordDifference &d : moved)
        for (size_t i = d.first; i <= d.last; ++i) {
            if (i < keyed.size() && keyed[i]) continue;
            if (unnamed.empty() || unnamed.back().last + 1 != i) unnamed.push_back({i, i, RecordDifference::Keys::none, 0});
            unnamed.back().last = i;
            ++unnamed.back().unnamed;
        }
    throw WrittenRecordFailure("the SET moved bytes of the device's " + std::string(kind.what) +
                               " that no key of the file names (the record read before the SET, or its write, "
                               "was damaged): " + differences_text(unnamed) + "; " + restore_hint);
}

const char *const set_check_help =
    "The record is read byte for byte before and after the write: a byte that\n"
    "no key of the file names and that moved (a damaged read written back)\n"
    "fails the command (exit status 1), naming the bytes and how to put the\n"
    "record back from a backup; so does a read that fails.\n";

}  // namespace ryn::cli
