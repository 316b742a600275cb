// ryn backup: every record of the unit into one folder, with a manifest that
// names the unit and keeps the SHA-256 of each file.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli.h"
#include "device.h"
#include "files.h"
#include "host_os.h"
#include "operation.h"
#include "record_bytes.h"
#include "report.h"
#include "ryn_version.h"
#include "sha256.h"
#include "sim/ryn_sim.h"

namespace ryn::cli {

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

struct BackupOptions {
    std::string dir;
    bool force = false;
};

// A folder to back up into: missing (it is created) or empty, unless forced.
void check_backup_dir(const BackupOptions &options) {
    std::error_code ec;
    const fs::path dir = os::fs_path(options.dir);
    const auto status = fs::status(dir, ec);
    if (!fs::exists(status)) return;
    if (!fs::is_directory(status)) throw UsageError("'" + options.dir + "' is not a folder; name a folder to back up into");
    if (!options.force && !fs::is_empty(dir, ec))
        throw UsageError("'" + options.dir + "' is not empty; name an empty or new folder, or add --force to "
                         "write the backup into it (files of the same names are replaced)");
}

// One record of one controller: its file name in the folder, and the kind.
struct BackedUp {
    const char *stem;  // "cali" -> cali.ini, cali-255.ini
    const RecordKind &kind;
    bool base_only;
};
const BackedUp backed_up[] = {
    {"cali", calibration_record, false},
    {"info", model_configuration_record, false},
    {"versions", version_strings_record, true},
};

std::string file_name(const char *stem, unsigned id, const char *extension) {
    return std::string(stem) + (id ? "-" + std::to_string(id) : "") + extension;
}

// The folder a backup is built in, beside DIR: ".<DIR's name>.partial".
// Only a complete backup takes DIR's name, so a backup cut short leaves no
// folder that looks like one, nor one that a retry finds not empty.
std::string partial_dir(std::string dir) {
    while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
    const size_t slash = dir.find_last_of("/\\");
    if (slash == std::string::npos) return "." + dir + ".partial";
    return dir.substr(0, slash + 1) + "." + dir.substr(slash + 1) + ".partial";
}

// The complete backup in partial takes its place as DIR: renamed when DIR
// does not exist, else (an empty folder, or --force) its files moved in.
void move_into_place(const std::string &partial, const std::string &dir) {
    std::error_code ec;
    const fs::path from = os::fs_path(partial), to = os::fs_path(dir);
    if (!fs::exists(to, ec)) {
        fs::rename(from, to, ec);
        if (ec) throw Failure("cannot rename the backup folder '" + partial + "' to '" + dir + "': " + ec.message());
        return;
    }
    for (const fs::directory_entry &entry : fs::directory_iterator(from, ec)) {
        fs::rename(entry.path(), to / entry.path().filename(), ec);
        if (ec) throw Failure("cannot move the backup from '" + partial + "' into '" + dir + "': " + ec.message());
    }
    if (ec) throw Failure("cannot read the backup folder '" + partial + "': " + ec.message());
    fs::remove(from, ec);
}

// Removes the folder of a backup that did not complete.
struct PartialFolder {
    std::string path;
    bool done = false;
    ~PartialFolder() {
        std::error_code ec;
        if (!done) fs::remove_all(os::fs_path(path), ec);
    }
};

int backup(const BackupOptions &options, const GlobalOptions &global) {
    check_backup_dir(options);
    const std::string state = open_checked_device(global, {});
    ryn_sim_trace_clear();  // the state file keeps the device calls of this run
    const std::string family = loaded_family();
    std::vector<std::string> failed;
    json report = device_report(global, failed);
    report.erase("not_in_service");
    if (!failed.empty()) {
        save_device(state);
        std::string what;
        for (const std::string &f : failed) what += (what.empty() ? "" : ", ") + f;
        throw Failure("backup failed: the device did not give " + what + "; no backup was written");
    }
    PartialFolder partial{partial_dir(options.dir)};
    std::error_code ec;
    fs::remove_all(os::fs_path(partial.path), ec);  // left by a backup cut short
    fs::create_directories(os::fs_path(partial.path), ec);
    if (ec) throw Failure("cannot create the folder '" + partial.path + "': " + ec.message());

    json files = json::object();
    json controllers = json::array();
    std::vector<std::string> missing;  // "info.ini (why)"
    // Writes a file into the folder and keeps its sum.
    auto keep = [&](const std::string &name, const std::vector<uint8_t> &bytes) {
        write_file(partial.path + "/" + name, "backup file", bytes);
        files[name] = sha256_hex(bytes);
    };
    const std::vector<unsigned> ids = read_controllers(global, family);
    try {
        for (size_t n = 0; n < ids.size(); ++n) {
            const unsigned id = ids[n];
            GlobalOptions one = global;
            one.six_cam_dev = id;
            json shown = report;
            if (id) {
                for (const json &c : report["controllers"])
                    if (c["device"] == id) shown = c;
            }
            json controller = {{"device", id ? json(id) : json(nullptr)},
                               {"controller", id ? shown["controller"] : json(family)},
                               {"serial_num", shown["serial_num"]},
                               {"files", json::array()},
                               {"records", json::array()}};
            for (const BackedUp &b : backed_up) {
                if (b.base_only && family != "base") continue;
                // The record's bytes as the device library reads them, then
                // its INI form; a record whose INI form cannot be written
                // keeps its bytes, and the backup says why the file is missing.
                const std::string bytes_name = file_name(b.stem, id, ".bin");
                keep(bytes_name, read_record_bytes(ryn_sim_handle(), one, b.kind));
                const std::string name = file_name(b.stem, id, ".ini");
                json record = {{"record", b.stem}, {"ini", name}, {"bytes", bytes_name}};
                try {
                    const TempFile ini = read_device_record(ryn_sim_handle(), one, b.kind, "into an INI file");
                    keep(name, read_file(ini.path(), "record", 64u << 20));
                    controller["files"].push_back(name);
                } catch (const Failure &e) {
                    record["ini"] = nullptr;
                    record["ini_missing"] = name + ": " + e.what();
                    missing.push_back(name + " (" + e.what() + ")");
                }
                controller["files"].push_back(bytes_name);
                controller["records"].push_back(record);
            }
            const std::string name = file_name("device", id, ".json");
            const std::string text = json_text(shown) + "\n";
            keep(name, std::vector<uint8_t>(text.begin(), text.end()));
            controller["files"].push_back(name);
            controllers.push_back(controller);
        }
    } catch (const Failure &e) {
        save_device(state);
        throw Failure(std::string("backup failed: ") + e.what() + "; no backup was written");
    }
    save_device(state);

    std::string library = version_text();
    library = library.substr(library.find('\n') + 1);  // "libryn_usr 0.1.0 (its file)"
    library = library.substr(0, library.find(" ("));
    const json manifest = {{"family", family},
                           {"controllers", controllers},
                           {"tool_version", RYN_VERSION_STRING},
                           {"library_version", library},
                           {"time", utc_now()},
                           {"sha256", files}};
    const std::string text = json_text(manifest) + "\n";
    write_file(partial.path + "/manifest.json", "manifest", std::vector<uint8_t>(text.begin(), text.end()));
    move_into_place(partial.path, options.dir);
    partial.done = true;
    const std::string serial = report["serial_num"].is_string() ? report["serial_num"].get<std::string>()
                                                                : std::string("(no serial number)");
    say("backup of %s %s -> %s: %zu files\n", family.c_str(), serial.c_str(), options.dir.c_str(), files.size() + 1);
    json written = json::array();
    for (const auto &[name, sum] : files.items()) written.push_back(name);
    written.push_back("manifest.json");
    Report &run = Report::of_run();
    run.data()["dir"] = options.dir;
    run.data()["files"] = written;
    run.data()["controllers"] = controllers;
    if (missing.empty()) return exit_success;
    std::string what;
    for (const std::string &m : missing) what += (what.empty() ? "" : "; ") + m;
    print_error("backup incomplete: the INI form of a record could not be written, its bytes are kept: " + what);
    return exit_failure;
}

}  // namespace

void add_backup_commands(CLI::App &app, Context &ctx) {
    auto o = std::make_shared<BackupOptions>();
    CLI::App *cmd = app.add_subcommand("backup", "Back up every record of the unit into a folder, with a manifest");
    cmd->add_option("DIR", o->dir, "Folder to write (created when missing; must be empty unless --force)")->required();
    cmd->add_flag("--force", o->force, "Write into a folder that is not empty");
    cmd->footer(
        "For every controller of the unit (the three of a six-camera system, or the\n"
        "one --6cam-dev names) DIR gets the calibration (cali.ini), the model\n"
        "configuration and parameters (info.ini), on a base controller the version\n"
        "strings (versions.ini), and the device show --json object of the\n"
        "controller (device.json); on a six-camera system the names carry the\n"
        "controller (cali-255.ini, cali-1.ini, cali-2.ini, ...). Each file is an\n"
        "ordinary GET, as cali get and info get write it. Beside each INI file the\n"
        "record's bytes as the device library reads them (cali.bin, info.bin,\n"
        "versions.bin): restore, cali diff and info diff compare the whole record\n"
        "with them, bytes no key names included. manifest.json names the family,\n"
        "the controllers (device, controller, serial_num, files, records: each\n"
        "{record, ini, bytes}), the tool's and the library's versions, the time\n"
        "(UTC) and the SHA-256 of each file. Ends with one line: backup of\n"
        "<family> <serial> -> DIR: N files (N counts the manifest). Nothing is\n"
        "written to the device.\n\n"
        "The backup is built in .DIR.partial beside DIR and takes DIR's name only\n"
        "when complete: a failed read leaves no backup (exit status 1). A record\n"
        "whose INI form cannot be written (a string an INI file cannot hold)\n"
        "still has its bytes kept; its record entry has ini null and ini_missing\n"
        "saying why, and the backup ends with exit status 1, complete otherwise.\n\n"
        "Examples:\n  ryn --sim dev.json backup unit-0042\n  ryn --sim six.json backup six-backup --force");
    add_report_options(*cmd, ctx,
                       "dir, files (the files written, manifest.json last), controllers (as in the manifest)");
    on_run(*cmd, ctx, o, &backup);
}

}  // namespace ryn::cli
