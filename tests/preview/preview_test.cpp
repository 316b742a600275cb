// The preview of a calibration or model-configuration SET against the SET
// itself, over a table of hand-made and damaged files on every controller:
// the same verdict, the same messages and progress, no device write, and
// every value the SET changes listed by the preview.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ini_file.h"
#include "ryn_usr.h"
#include "sim/ryn_sim.h"
#include "support/capture.h"
#include "support/sim_records.h"
#include "support/tmpdir.h"
#include "text/text.h"

namespace ryn {
namespace {

using test::Capture;

struct Controller {
    const char *name;
    const char *family;
    uint32_t flags;                    // six-camera bits
    std::vector<std::string> records;  // the simulator's records of the unit
};

const Controller kControllers[] = {
    {"base", "base", 0, {"cali", "model-cfg"}},
    {"5810", "5810", 0, {"cali", "model-cfg"}},
    {"5920", "5920", 0, {"cali", "model-cfg"}},
    {"6cam_4320", "6cam", 0, {"255/cali", "255/model-cfg", "1/cali", "1/model-cfg", "2/cali", "2/model-cfg"}},
    {"6cam_5810", "6cam", RYN_FLAG_6CAM_DEV1,
     {"255/cali", "255/model-cfg", "1/cali", "1/model-cfg", "2/cali", "2/model-cfg"}},
};

struct Kind {
    const char *name;
    int32_t (*operation)(cali_info_arg *);
    int32_t (*preview)(cali_info_arg *, ryn_change_fn);
    uint32_t flags;
    const char *section;  // the record's own section
};
const Kind kCalibration{"calibration", ryn_cali_info, ryn_cali_info_preview, 0, "calibration"};
const Kind kModelCfg{"model configuration", ryn_dev_info, ryn_dev_info_preview, RYN_DEV_MODEL_CFG,
                     "model configuration"};

// One change as the preview reports it; values absent when null.
struct Change {
    std::string section, key;
    std::optional<std::string> device, file;
    uint32_t flags;
};

struct Outcome {
    int32_t result = 0;
    Capture capture;
    std::vector<Change> changes;
};

std::optional<std::string> utf8(const ryn_wchar *s) {
    if (!s) return std::nullopt;
    return text::to_utf8(test::as_u16(s));
}

void on_change(void *user_data, const ryn_wchar *section, const ryn_wchar *key, const ryn_wchar *device_value,
               const ryn_wchar *file_value, uint32_t flags) {
    auto &run = *static_cast<Outcome *>(user_data);
    run.changes.push_back({*utf8(section), *utf8(key), utf8(device_value), utf8(file_value), flags});
}

// Every key of an INI file: "[section] key" -> value.
std::map<std::string, std::string> keys_of(const std::filesystem::path &file) {
    const platform::IniFile ini(file.u16string());
    std::map<std::string, std::string> out;
    for (const std::u16string &section : ini.section_names())
        for (const auto &[key, value] : ini.entries(section))
            out["[" + text::to_utf8(section) + "] " + text::to_utf8(key)] = text::to_utf8(value);
    return out;
}

// --- The table of files -------------------------------------------------------

// A text's lines (CRLF as the GET writes them) and back.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return out;
}
std::string text_of(const std::vector<std::string> &lines, const char *eol = "\r\n") {
    std::string out;
    for (const std::string &l : lines) out += l + eol;
    return out;
}

bool is_fixed(const std::string &key) {
    for (const char *k : {"length", "version", "major_version", "minor_version", "controller"})
        if (key == k) return true;
    return false;
}

// The first key line of section whose key is no fixed key and whose value
// is a plain number (any key when numbers is false); npos when none.
size_t first_value_line(const std::vector<std::string> &lines, const std::string &section, bool number = true) {
    bool inside = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string &l = lines[i];
        if (!l.empty() && l[0] == '[') {
            inside = l == "[" + section + "]";
            continue;
        }
        const size_t eq = l.find('=');
        if (!inside || eq == std::string::npos || is_fixed(l.substr(0, eq))) continue;
        const std::string value = l.substr(eq + 1);
        if (!number || (!value.empty() && value.find_first_not_of("0123456789") == std::string::npos)) return i;
    }
    return std::string::npos;
}

std::string with_line(const std::string &text, const std::string &section, bool number,
                      const std::function<std::string(const std::string &key, const std::string &value)> &edit) {
    std::vector<std::string> lines = lines_of(text);
    const size_t i = first_value_line(lines, section, number);
    if (i == std::string::npos) return text;
    const size_t eq = lines[i].find('=');
    lines[i] = edit(lines[i].substr(0, eq), lines[i].substr(eq + 1));
    return text_of(lines);
}

std::string replaced(std::string text, const std::string &from, const std::string &to) {
    const size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

std::string without_line(const std::string &text, const std::string &key) {
    std::vector<std::string> lines = lines_of(text), kept;
    for (const std::string &l : lines)
        if (l.rfind(key + "=", 0) != 0) kept.push_back(l);
    return text_of(kept);
}

std::string utf16le(const std::string &ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

struct Files {
    std::string own;      // the GET file of the controller
    std::string foreign;  // the other record's GET file of the controller
    std::string other;    // the same record's GET file of another family
};

struct Case {
    const char *name;
    std::function<std::string(const Files &, const Kind &)> make;
};

const Case kCases[] = {
    {"untouched GET file", [](const Files &f, const Kind &) { return f.own; }},
    {"empty file", [](const Files &, const Kind &) { return std::string(); }},
    {"binary file", [](const Files &, const Kind &) { return std::string("\x7f" "ELF\x02\x01\x00\x00\xff\xfe\x00\x10", 12); }},
    {"section header only", [](const Files &, const Kind &k) { return "[" + std::string(k.section) + "]\r\n"; }},
    {"trailing comment on a value",
     [](const Files &f, const Kind &k) {
         return with_line(f.own, k.section, true, [](const std::string &key, const std::string &v) {
             return key + "=" + v + " ; was tuned";
         });
     }},
    {"one value changed",
     [](const Files &f, const Kind &k) {
         return with_line(f.own, k.section, true, [](const std::string &key, const std::string &v) {
             return key + "=" + std::to_string(std::stoul(v) + 1);
         });
     }},
    {"value out of range",
     [](const Files &f, const Kind &k) {
         return with_line(f.own, k.section, true,
                          [](const std::string &key, const std::string &) { return key + "=99999999999"; });
     }},
    {"negative value",
     [](const Files &f, const Kind &k) {
         return with_line(f.own, k.section, true, [](const std::string &key, const std::string &) { return key + "=-5"; });
     }},
    {"hexadecimal value",
     [](const Files &f, const Kind &k) {
         return with_line(f.own, k.section, true, [](const std::string &key, const std::string &) { return key + "=0x10"; });
     }},
    {"word instead of a number",
     [](const Files &f, const Kind &k) {
         return with_line(f.own, k.section, false, [](const std::string &key, const std::string &) { return key + "=ten"; });
     }},
    {"missing vid", [](const Files &f, const Kind &) { return without_line(f.own, "vid"); }},
    {"missing section header",
     [](const Files &f, const Kind &k) { return replaced(f.own, "[" + std::string(k.section) + "]\r\n", ""); }},
    {"FW_PARAM line before the first section",
     [](const Files &f, const Kind &) { return "FW_PARAM_0001=777\r\n" + f.own; }},
    {"FW_PARAM line in another section",
     [](const Files &f, const Kind &) { return f.own + "[notes]\r\nFW_PARAM_0001=778\r\n"; }},
    {"fw_param_1 written in lower case",
     [](const Files &f, const Kind &) { return replaced(f.own, "\r\nFW_PARAM_0001=", "\r\nfw_param_1=779\r\nx="); }},
    {"misspelt enable", [](const Files &f, const Kind &) { return replaced(f.own, "=enable,", "=enabel,"); }},
    {"disable turned to enable", [](const Files &f, const Kind &) { return replaced(f.own, "=disable,", "=enable,"); }},
    {"other record's file", [](const Files &f, const Kind &) { return f.foreign; }},
    {"other family's file", [](const Files &f, const Kind &) { return f.other; }},
    {"other controller named",
     [](const Files &f, const Kind &) {
         std::string t = f.own;
         for (const char *c : {"=base\r\n", "=5810\r\n", "=5920\r\n", "=6cam_4320\r\n", "=6cam_5810\r\n"})
             if (t.find(std::string("controller") + c) != std::string::npos)
                 return replaced(t, std::string("controller") + c,
                                 std::string(c) == "=5920\r\n" ? "controller=5810\r\n" : "controller=5920\r\n");
         return t;
     }},
    {"other record length", [](const Files &f, const Kind &) { return replaced(f.own, "\r\nlength=", "\r\nlength=1"); }},
    {"repeated key, second value differs",
     [](const Files &f, const Kind &k) {
         std::vector<std::string> lines = lines_of(f.own);
         const size_t i = first_value_line(lines, k.section, false);
         if (i != std::string::npos) lines.insert(lines.begin() + i + 1, lines[i].substr(0, lines[i].find('=')) + "=1");
         return text_of(lines);
     }},
    {"UTF-16 with a byte-order mark", [](const Files &f, const Kind &) { return utf16le(f.own); }},
    {"LF line ends", [](const Files &f, const Kind &) { return text_of(lines_of(f.own), "\n"); }},
    {"serial number changed",
     [](const Files &f, const Kind &) {
         std::vector<std::string> lines = lines_of(f.own);
         for (std::string &l : lines)
             if (l.rfind("serial_num=", 0) == 0) l = "serial_num=SN-OTHER";
         return text_of(lines);
     }},
    {"quoted value",
     [](const Files &f, const Kind &k) {
         return with_line(f.own, k.section, true,
                          [](const std::string &key, const std::string &v) { return key + "=\"" + v + "\""; });
     }},
    {"blanks around the equals sign",
     [](const Files &f, const Kind &k) {
         return with_line(f.own, k.section, true,
                          [](const std::string &key, const std::string &v) { return key + " = " + v; });
     }},
};

class PreviewTest : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = test::scratch_dir(); }

    void create(const Controller &c) { ASSERT_NE(ryn_sim_create(c.family, nullptr), RYN_INVALID_HANDLE) << ryn_sim_last_error(); }

    cali_info_arg block(const Controller &c, const Kind &k, uint32_t flags, const std::u16string &path) {
        cali_info_arg arg;
        ryn_cali_info_init_arg(&arg, ryn_sim_handle(), test::w(path), flags | k.flags | c.flags);
        return arg;
    }

    std::string get(const Controller &c, const Kind &k, const char *name) {
        const std::u16string path = (dir_ / name).u16string();
        std::filesystem::remove(dir_ / name);
        cali_info_arg arg = block(c, k, RYN_FLAG_GET, path);
        Capture capture;
        capture.attach(arg);
        EXPECT_EQ(k.operation(&arg), 1) << text::to_utf8(capture.text());
        return test::read_file(dir_ / name);
    }

    Outcome preview(const Controller &c, const Kind &k, const std::u16string &path) {
        Outcome run;
        cali_info_arg arg = block(c, k, RYN_FLAG_SET, path);
        run.capture.attach(arg);
        arg.user_data = &run;  // the outcome, which holds its Capture
        arg.msg_fn = [](void *u, const ryn_wchar *f, va_list a) { Capture::on_message(&static_cast<Outcome *>(u)->capture, f, a); };
        arg.progress_fn = [](void *u, uint32_t s, uint32_t t) { Capture::on_progress(&static_cast<Outcome *>(u)->capture, s, t); };
        run.result = k.preview(&arg, on_change);
        return run;
    }

    Outcome set(const Controller &c, const Kind &k, const std::u16string &path) {
        Outcome run;
        cali_info_arg arg = block(c, k, RYN_FLAG_SET, path);
        run.capture.attach(arg);
        run.result = k.operation(&arg);
        return run;
    }

    std::vector<std::vector<uint8_t>> records(const Controller &c) {
        std::vector<std::vector<uint8_t>> out;
        for (const std::string &r : c.records) out.push_back(test::record(r));
        return out;
    }

    // The GET files of every controller, untouched.
    std::map<std::string, std::map<std::string, std::string>> get_files() {
        std::map<std::string, std::map<std::string, std::string>> files;
        for (const Controller &c : kControllers) {
            create(c);
            for (const Kind *k : {&kCalibration, &kModelCfg}) files[c.name][k->name] = get(c, *k, "get.ini");
        }
        return files;
    }

    void run_table(const Kind &kind, const Kind &other_kind) {
        const auto files = get_files();
        for (const Controller &c : kControllers) {
            const Files given{files.at(c.name).at(kind.name), files.at(c.name).at(other_kind.name),
                              files.at(std::string(c.name) == "5920" ? "5810" : "5920").at(kind.name)};
            for (const Case &x : kCases) {
                SCOPED_TRACE(std::string(c.name) + ", " + kind.name + ": " + x.name);
                check_case(c, kind, x.make(given, kind));
            }
        }
    }

    void check_case(const Controller &c, const Kind &k, const std::string &content) {
        create(c);
        const std::u16string path = (dir_ / "given.ini").u16string();
        test::write_file(dir_ / "given.ini", content);
        get(c, k, "before.ini");
        const auto device = records(c);

        ryn_sim_trace_clear();
        const Outcome shown = preview(c, k, path);
        // Only reads: no record moved, no writer or sensor switch called.
        EXPECT_EQ(records(c), device);
        for (const char *write : {"cali_info_writer", "model_cfg_writer", "ryn_set_sensor_ctrl"})
            EXPECT_FALSE(test::traced(write)) << write;

        const Outcome done = set(c, k, path);
        EXPECT_EQ(shown.result, done.result);
        EXPECT_EQ(text::to_utf8(shown.capture.text()), text::to_utf8(done.capture.text()));
        EXPECT_EQ(shown.capture.steps, done.capture.steps);
        if (done.result != 1) {
            EXPECT_TRUE(shown.changes.empty());
            EXPECT_EQ(records(c), device);  // a refused SET writes nothing either
            return;
        }
        // Every key the SET changed is listed with both values, and nothing else.
        get(c, k, "after.ini");
        const auto before = keys_of(dir_ / "before.ini"), after = keys_of(dir_ / "after.ini");
        std::map<std::string, std::pair<std::optional<std::string>, std::optional<std::string>>> listed;
        std::vector<std::string> hidden;
        for (const Change &ch : shown.changes) {
            if (!ch.device && !ch.file) {
                hidden.push_back(ch.key);
                continue;
            }
            listed["[" + ch.section + "] " + ch.key] = {ch.device, ch.file};
        }
        std::map<std::string, std::pair<std::optional<std::string>, std::optional<std::string>>> changed;
        for (const auto &[key, value] : after) {
            const auto was = before.find(key);
            if (was == before.end()) changed[key] = {std::nullopt, value};
            else if (was->second != value) changed[key] = {was->second, value};
        }
        for (const auto &[key, value] : before)
            if (!after.count(key)) changed[key] = {value, std::nullopt};
        EXPECT_EQ(listed, changed);
        // Bytes that moved while no key shows it are named as byte ranges.
        if (changed.empty() && records(c) != device) {
            EXPECT_FALSE(hidden.empty());
        }
        if (records(c) == device) {
            EXPECT_TRUE(hidden.empty());
        }
    }

    std::filesystem::path dir_;
};

TEST_F(PreviewTest, CalibrationPreviewIsTheSetsVerdict) { run_table(kCalibration, kModelCfg); }

TEST_F(PreviewTest, ModelConfigurationPreviewIsTheSetsVerdict) { run_table(kModelCfg, kCalibration); }

// The cases the SET applies and a text comparison misses or mistakes.
TEST_F(PreviewTest, ListsWhatTheSetReadsAndFlagsIdentity) {
    const Controller &c5810 = kControllers[1];
    create(c5810);
    const std::string own = get(c5810, kModelCfg, "own.ini");
    test::write_file(dir_ / "given.ini", "FW_PARAM_0001=777\r\n" + replaced(own, "serial_num=", "serial_num=X"));
    const Outcome shown = preview(c5810, kModelCfg, (dir_ / "given.ini").u16string());
    ASSERT_EQ(shown.result, 1) << text::to_utf8(shown.capture.text());
    bool fw = false, serial = false;
    for (const Change &ch : shown.changes) {
        if (ch.key == "FW_PARAM_0001") fw = ch.file == "777" && ch.flags == 0;
        if (ch.key == "serial_num") serial = ch.flags == RYN_CHANGE_IDENTITY && ch.file->rfind("X", 0) == 0;
    }
    EXPECT_TRUE(fw);
    EXPECT_TRUE(serial);
}

TEST_F(PreviewTest, RefusesABlockThatIsNoSet) {
    const Controller &base = kControllers[0];
    create(base);
    get(base, kCalibration, "own.ini");
    Outcome run;
    const std::u16string path = (dir_ / "own.ini").u16string();
    cali_info_arg arg = block(base, kCalibration, RYN_FLAG_GET, path);
    run.capture.attach(arg);
    EXPECT_EQ(ryn_cali_info_preview(&arg, nullptr), 0);
    EXPECT_EQ(text::to_utf8(run.capture.text()), "[ARG] A preview is of a SET: RYN_FLAG_SET must be set.\n");
    EXPECT_EQ(ryn_cali_info_preview(nullptr, nullptr), 0);
    // A null change_fn is a verdict only.
    arg.flags = RYN_FLAG_SET;
    EXPECT_EQ(ryn_cali_info_preview(&arg, nullptr), 1);
}

}  // namespace
}  // namespace ryn
