// End-to-end tests of the ryn command-line host: each test runs the built
// binary in its own scratch folder and checks exit status, output and files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "run_process.h"

namespace fs = std::filesystem;

namespace {

struct Result {
    int status = -1;  // exit status; -1 when the process did not exit normally
    std::string out;
    std::string err;
};

std::string slurp(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void spit(const fs::path &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        const char *root = std::getenv("RYN_TEST_TMP");
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::path(root ? root : fs::temp_directory_path().string()) / "cli" / info->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }

    // Runs ryn in the scratch folder, with stdout and stderr captured in files
    // (so stderr is not a terminal) and the given environment changes.
    Result ryn(const std::vector<std::string> &args, const std::vector<std::string> &env = {}) {
        const fs::path out = dir_ / ".stdout", err = dir_ / ".stderr";
        const int status = ryn::test::run_process(RYN_EXE, args, dir_, env, out, err);
        return {status, slurp(out), slurp(err)};
    }

    void create_base(const std::string &state = "s.json") {
        const Result r = ryn({"sim", "create", state, "--family", "base"});
        ASSERT_EQ(r.status, 0) << r.err;
    }

    fs::path dir_;
};

constexpr const char *fw_ver_fail = "Fail to get the version string.\n";

TEST_F(Cli, VersionStringsGoToTheIniFileWithProgressOnStderr) {
    create_base();
    const Result r = ryn({"--sim", "s.json", "info", "versions", "v.ini"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "step 0/5\nstep 5/5\n");

    // One section with its six keys, in order.
    const std::string ini = slurp(dir_ / "v.ini");
    size_t at = ini.find("[version string]");
    ASSERT_NE(at, std::string::npos) << ini;
    for (const char *key : {"length=", "major_version=0x", "minor_version=0x", "bootldr=", "normal=", "updater="}) {
        const size_t next = ini.find(key, at);
        ASSERT_NE(next, std::string::npos) << key << " missing or out of order in\n" << ini;
        at = next;
    }
}

TEST_F(Cli, InjectedFailureStaysUntilCleared) {
    create_base();
    ASSERT_EQ(ryn({"sim", "fail", "s.json", "ryn_get_fw_ver_str"}).status, 0);

    // The fault is kept in the state file: every later run fails.
    for (int run = 0; run < 2; ++run) {
        const Result r = ryn({"--sim", "s.json", "info", "versions", "v.ini"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, fw_ver_fail);
        // A failing operation stops at the step it reached, and ends with one error line.
        EXPECT_EQ(r.err, "step 0/5\nryn: info versions failed: Fail to get the version string.\n");
    }
    EXPECT_FALSE(fs::exists(dir_ / "v.ini"));

    // --quiet drops progress, never the failures nor the error line; global
    // options may follow the command.
    const Result quiet = ryn({"info", "versions", "v.ini", "--sim", "s.json", "-q"});
    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(quiet.out, fw_ver_fail);
    EXPECT_EQ(quiet.err, "ryn: info versions failed: Fail to get the version string.\n");

    ASSERT_EQ(ryn({"sim", "fail", "s.json", "--clear"}).status, 0);
    const Result r = ryn({"--sim", "s.json", "info", "versions", "v.ini"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(fs::exists(dir_ / "v.ini"));
}

TEST_F(Cli, FaultFromALaterCallLeavesTheEarlierOnesAlone) {
    // Calls are counted from 1 in each run, and one run reads the version
    // strings once: a fault armed for the second call never triggers.
    create_base();
    ASSERT_EQ(ryn({"sim", "fail", "s.json", "ryn_get_fw_ver_str", "--call", "2"}).status, 0);
    EXPECT_EQ(ryn({"--sim", "s.json", "info", "versions", "v.ini"}).status, 0);
}

TEST_F(Cli, UsageErrorsExitWithTwo) {
    create_base();
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"sim"},
        {"sim", "create"},
        {"sim", "create", "n.json", "--family", "toaster"},
        {"sim", "create", "n.json", "--family", "base", "--cali-version", "11"},
        {"sim", "create", "n.json", "--family", "base", "--model-version", "0x104"},
        {"sim", "create", "n.json", "--family", "base", "--algo-version", "ten"},
        {"sim", "create", "n.json", "--family", "5920", "--algo-version", "0x101"},
        {"sim", "create", "n.json", "--family", "6cam", "--fw-mode", "normal"},
        {"sim", "dump", "s.json", "cali", "--dev", "3", "-o", "x.bin"},
        {"sim", "dump", "s.json", "bogus", "-o", "x.bin"},
        {"sim", "dump", "s.json", "cali"},
        {"sim", "fail", "s.json"},
        {"sim", "fail", "s.json", "ryn_get_fw_ver_str", "--call", "0"},
        {"sim", "fail", "s.json", "ryn_get_fw_ver_str", "--clear"},
        {"--6cam-dev", "3", "--sim", "s.json", "info", "versions", "v.ini"},
        {"info", "versions"},
        {"--sim", "s.json", "info", "versions", "v.ini", "extra"},
    };
    for (const auto &args : cases) {
        std::string line;
        for (const auto &a : args) line += " " + a;
        const Result r = ryn(args);
        EXPECT_EQ(r.status, 2) << "ryn" << line << "\n" << r.err;
        EXPECT_NE(r.err, "") << "ryn" << line;
        EXPECT_EQ(r.out, "") << "ryn" << line;
    }
    EXPECT_FALSE(fs::exists(dir_ / "n.json"));
}

TEST_F(Cli, HelpAnswersTheQuestionsOfEachCommand) {
    const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases = {
        {{"--help"}, {"--sim", "device.json", "Exit status", "Examples"}},
        {{"info", "versions", "--help"}, {"version string", "bootldr"}},
        {{"info", "get", "--help"}, {"model configuration", "sensor dsp", "algo_param_def.ini", "Example"}},
        {{"info", "set", "--help"}, {"required", "vid", "Example"}},
        {{"sim", "create", "--help"}, {"--force", "--cali-version", "--fw-mode"}},
        {{"sim", "dump", "--help"}, {"version", "cali", "model-cfg", "image-header  LPC4320"}},
        {{"sim", "fail", "--help"}, {"--clear", "--call", "--times", "default 1", "every call"}},
    };
    for (const auto &[args, words] : cases) {
        const Result r = ryn(args);
        EXPECT_EQ(r.status, 0) << args[0];
        for (const auto &word : words) EXPECT_NE(r.out.find(word), std::string::npos) << word << " in\n" << r.out;
    }
}

TEST_F(Cli, CreateKeepsAnExistingStateUnlessForced) {
    create_base();
    const std::string before = slurp(dir_ / "s.json");
    ASSERT_EQ(ryn({"sim", "fail", "s.json", "ryn_get_fw_ver_str"}).status, 0);
    const std::string with_fault = slurp(dir_ / "s.json");

    const Result refused = ryn({"sim", "create", "s.json", "--family", "base"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
    EXPECT_TRUE(slurp(dir_ / "s.json") == with_fault) << "the refused create changed the state";

    // --force replaces the device, its faults included.
    ASSERT_EQ(ryn({"sim", "create", "s.json", "--family", "base", "--force"}).status, 0);
    EXPECT_TRUE(slurp(dir_ / "s.json") == before) << "--force did not give a fresh device";
    EXPECT_EQ(ryn({"--sim", "s.json", "info", "versions", "v.ini"}).status, 0);
}

TEST_F(Cli, RecordsRoundTripAndAWrongSizeChangesNothing) {
    create_base();
    for (const char *record : {"version", "cali", "model-cfg"}) {
        SCOPED_TRACE(record);
        const std::string file = std::string(record) + ".bin";
        ASSERT_EQ(ryn({"sim", "dump", "s.json", record, "-o", file}).status, 0);
        std::string bytes = slurp(dir_ / file);
        ASSERT_FALSE(bytes.empty());

        // A changed byte goes in and comes back out.
        bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5a);
        spit(dir_ / "changed.bin", bytes);
        const Result load = ryn({"sim", "load", "s.json", record, "changed.bin"});
        ASSERT_EQ(load.status, 0) << load.err;
        ASSERT_EQ(ryn({"sim", "dump", "s.json", record, "-o", "again.bin"}).status, 0);
        EXPECT_EQ(slurp(dir_ / "again.bin"), bytes);

        // One byte short: refused with both sizes named, record untouched.
        spit(dir_ / "short.bin", bytes.substr(1));
        const Result short_load = ryn({"sim", "load", "s.json", record, "short.bin"});
        EXPECT_EQ(short_load.status, 1);
        EXPECT_NE(short_load.err.find(std::to_string(bytes.size() - 1) + " bytes"), std::string::npos)
            << short_load.err;
        EXPECT_NE(short_load.err.find(std::to_string(bytes.size())), std::string::npos) << short_load.err;
        ASSERT_EQ(ryn({"sim", "dump", "s.json", record, "-o", "again.bin"}).status, 0);
        EXPECT_EQ(slurp(dir_ / "again.bin"), bytes);
    }
}

TEST_F(Cli, SixCamRecordsAreChosenWithDev) {
    ASSERT_EQ(ryn({"sim", "create", "six.json", "--family", "6cam", "--model-version", "0x101"}).status, 0);
    std::vector<std::string> dumped;
    for (const char *dev : {"255", "1", "2"}) {
        const std::string file = std::string("m") + dev + ".bin";
        const Result r = ryn({"sim", "dump", "six.json", "model-cfg", "--dev", dev, "-o", file});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(std::string(dev) + "/model-cfg"), std::string::npos) << r.out;
        dumped.push_back(slurp(dir_ / file));
        ASSERT_EQ(dumped.back().size(), 8192u);
        EXPECT_EQ(dumped.back()[2], 0x01);  // the version the option asked for
    }
    EXPECT_NE(dumped[1], dumped[2]);
    ASSERT_EQ(ryn({"sim", "dump", "six.json", "model-cfg", "-o", "default.bin"}).status, 0);
    EXPECT_EQ(slurp(dir_ / "default.bin"), dumped[0]);  // 255 without --dev
    // The LPC4320 controller by the name --6cam-dev gives it too.
    ASSERT_EQ(ryn({"sim", "dump", "six.json", "model-cfg", "--dev", "lpc", "-o", "lpc.bin"}).status, 0);
    EXPECT_EQ(slurp(dir_ / "lpc.bin"), dumped[0]);

    // Device 2's record replaced; device 1's stays.
    ASSERT_EQ(ryn({"sim", "load", "six.json", "model-cfg", "m1.bin", "--dev", "2"}).status, 0);
    ASSERT_EQ(ryn({"sim", "dump", "six.json", "model-cfg", "--dev", "2", "-o", "two.bin"}).status, 0);
    EXPECT_EQ(slurp(dir_ / "two.bin"), dumped[1]);

    ASSERT_EQ(ryn({"sim", "create", "one.json", "--family", "5810"}).status, 0);
    const Result r = ryn({"sim", "dump", "one.json", "cali", "--dev", "1", "-o", "x.bin"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("six-camera"), std::string::npos) << r.err;
}

// Version strings are the base controller's; the other families' file holds
// what identifies their firmware, one section per controller read.
TEST_F(Cli, VersionStringsAreTheBaseControllersOnly) {
    for (const char *family : {"5810", "5920", "6cam"}) {
        SCOPED_TRACE(family);
        ASSERT_EQ(ryn({"sim", "create", "f.json", "--family", family, "--force"}).status, 0);
        for (const std::vector<std::string> &six : {std::vector<std::string>{}, {"--6cam-dev", "2"}}) {
            std::vector<std::string> args = six;
            for (const char *a : {"--sim", "f.json", "info", "versions", "v.ini"}) args.push_back(a);
            const Result r = ryn(args);
            if (!six.empty() && std::string(family) != "6cam") {
                EXPECT_EQ(r.status, 2) << r.err;  // --6cam-dev on a device that has none
                continue;
            }
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            const std::string ini = slurp(dir_ / "v.ini");
            EXPECT_EQ(ini.find("[version string]"), std::string::npos) << ini;
            const bool six_cam = std::string(family) == "6cam";
            EXPECT_NE(ini.find(six_cam ? (six.empty() ? "[firmware identity device 1]" : "[firmware identity device 2]")
                                       : "[firmware identity]"),
                      std::string::npos)
                << ini;
            EXPECT_NE(ini.find("detail="), std::string::npos) << ini;
        }
    }
}

TEST_F(Cli, BadFileArgumentsFailClearly) {
    create_base();
    fs::create_directories(dir_ / "folder");
    spit(dir_ / "empty.bin", "");
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--sim", "missing.json", "info", "versions", "v.ini"}, "sim create missing.json"},
        {{"--sim", "folder", "info", "versions", "v.ini"}, "folder"},
        {{"--sim", "s.json", "info", "versions", "folder"}, "is a folder"},
        {{"--sim", "s.json", "info", "versions", "nowhere/v.ini"}, "does not exist"},
        {{"sim", "dump", "s.json", "cali", "-o", "folder"}, "is a folder"},
        {{"sim", "dump", "s.json", "cali", "-o", "nowhere/c.bin"}, "does not exist"},
        {{"sim", "dump", "missing.json", "cali", "-o", "c.bin"}, "sim create"},
        {{"sim", "load", "s.json", "cali", "missing.bin"}, "does not exist"},
        {{"sim", "load", "s.json", "cali", "folder"}, "is a folder"},
        {{"sim", "load", "s.json", "cali", "empty.bin"}, "0 bytes"},
        {{"sim", "create", "nowhere/s.json", "--family", "base"}, "does not exist"},
        {{"sim", "fail", "folder", "--clear"}, "folder"},
    };
    for (const auto &[args, says] : cases) {
        std::string line;
        for (const auto &a : args) line += " " + a;
        const Result r = ryn(args);
        EXPECT_EQ(r.status, 1) << "ryn" << line << "\n" << r.err;
        EXPECT_NE(r.err.find(says), std::string::npos) << "ryn" << line << "\n" << r.err;
    }
    EXPECT_FALSE(fs::exists(dir_ / "missing.json"));
}

TEST_F(Cli, DefaultStateIsCreatedWhereXdgSaysOnce) {
    const fs::path home = dir_ / "home", xdg = dir_ / "xdg";
    const std::vector<std::pair<std::vector<std::string>, fs::path>> cases = {
#if defined(_WIN32)
        // Windows keeps the state below %LOCALAPPDATA%.
        {{"LOCALAPPDATA=" + home.string()}, home / "ryn/device.json"},
#else
        {{"HOME=" + home.string(), "XDG_STATE_HOME"}, home / ".local/state/ryn/device.json"},
        {{"HOME=" + home.string(), "XDG_STATE_HOME=" + xdg.string()}, xdg / "ryn/device.json"},
        {{"HOME=" + home.string(), "XDG_STATE_HOME=relative"}, home / ".local/state/ryn/device.json"},
#endif
    };
    for (const auto &[env, state] : cases) {
        fs::remove_all(home);
        fs::remove_all(xdg);
        const Result first = ryn({"info", "versions", "v.ini"}, env);
        EXPECT_EQ(first.status, 0) << first.err;
        EXPECT_TRUE(fs::is_regular_file(state)) << state;
        EXPECT_NE(first.err.find("created a base controller"), std::string::npos) << first.err;

        // The second run uses the device the first one created.
        const Result second = ryn({"info", "versions", "v.ini"}, env);
        EXPECT_EQ(second.status, 0) << second.err;
        EXPECT_EQ(second.err.find("created"), std::string::npos) << second.err;
    }
}

// GET then SET of the model configuration leaves every record version as it
// was (0x103: apart from its algorithm block version, which the sample device
// holds as 0x200 already); a file without vid is refused.
TEST_F(Cli, ModelConfigurationRoundTripAndAFileWithoutVid) {
    for (const char *version : {"0x101", "0x102", "0x103"}) {
        SCOPED_TRACE(version);
        ASSERT_EQ(ryn({"sim", "create", "s.json", "--family", "base", "--model-version", version, "--force"}).status, 0);
        ASSERT_EQ(ryn({"sim", "dump", "s.json", "model-cfg", "-o", "before.bin"}).status, 0);
        const Result get = ryn({"--sim", "s.json", "info", "get", "m.ini"});
        ASSERT_EQ(get.status, 0) << get.out << get.err;
        EXPECT_NE(get.err.find("step 3/5\nstep 5/5\n"), std::string::npos) << get.err;
        const Result set = ryn({"--sim", "s.json", "info", "set", "m.ini"});
        ASSERT_EQ(set.status, 0) << set.out << set.err;
        ASSERT_EQ(ryn({"sim", "dump", "s.json", "model-cfg", "-o", "after.bin"}).status, 0);
        EXPECT_TRUE(slurp(dir_ / "before.bin") == slurp(dir_ / "after.bin"));
    }

    std::string text = slurp(dir_ / "m.ini");
    const auto at = text.find("vid=");
    ASSERT_NE(at, std::string::npos);
    text.erase(at, text.find('\n', at) + 1 - at);
    spit(dir_ / "m.ini", text);
    const Result refused = ryn({"--sim", "s.json", "info", "set", "m.ini"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "[Warning] Missing vid.\nfile " + (dir_ / "m.ini").string() + " can not miss VID.\n");
    ASSERT_EQ(ryn({"sim", "dump", "s.json", "model-cfg", "-o", "after.bin"}).status, 0);
    EXPECT_TRUE(slurp(dir_ / "before.bin") == slurp(dir_ / "after.bin"));
}

// A copy of ryn beside definition files that lack one name each: a version-9
// calibration and a 5810 model configuration go from GET to SET and back to
// the device byte for byte, the field without a name keeping its value.
TEST_F(Cli, ANameTheDefinitionFileLacksKeepsTheDeviceValue) {
    const fs::path host = dir_ / "host";
    fs::create_directories(host);
    for (const auto &e : fs::directory_iterator(fs::path(RYN_EXE).parent_path())) {
        const std::string name = e.path().filename().string();
        if (e.path() == fs::path(RYN_EXE) || e.path().extension() == ".ini" ||
            name.find(".so") != std::string::npos || e.path().extension() == ".dll")
            fs::copy_file(e.path(), host / name, fs::copy_options::overwrite_existing);
    }
    auto drop_line = [&](const std::string &file, const std::string &line) {
        std::string text = slurp(host / file);
        const auto at = text.find(line);
        ASSERT_NE(at, std::string::npos) << line;
        text.erase(at, text.find('\n', at) + 1 - at);
        spit(host / file, text);
    };
    drop_line("ryn_cali_info_param_def.ini", "param_0044=cam0_thr");
    drop_line("algo_param_def_5810.ini", "param_0000=");
    const std::string exe = (host / fs::path(RYN_EXE).filename()).string();
    auto run = [&](const std::vector<std::string> &args) {
        const fs::path out = dir_ / ".stdout", err = dir_ / ".stderr";
        const int status = ryn::test::run_process(exe, args, dir_, {}, out, err);
        return Result{status, slurp(out), slurp(err)};
    };
    // A value in the field whose name is gone, so that losing it shows.
    auto plant = [&](const char *state, const char *record, size_t at) {
        ASSERT_EQ(run({"sim", "dump", state, record, "-o", "r.bin"}).status, 0);
        std::string bytes = slurp(dir_ / "r.bin");
        ASSERT_GT(bytes.size(), at + 4);
        bytes.replace(at, 4, std::string("\x00\x00\x20\x41", 4));  // 10.0f
        spit(dir_ / "r.bin", bytes);
        ASSERT_EQ(run({"sim", "load", state, record, "r.bin"}).status, 0);
        ASSERT_EQ(run({"sim", "dump", state, record, "-o", "before.bin"}).status, 0);
    };
    const struct {
        std::vector<std::string> create;
        const char *record;
        size_t at;
        const char *command;
    } cases[] = {
        {{"sim", "create", "s.json", "--family", "base", "--cali-version", "9", "--force"},
         "cali", 332, "cali"},  // cam0_thr
        {{"sim", "create", "s.json", "--family", "5810", "--force"}, "model-cfg", 3076,
         "info"},  // algorithm parameter slot 0
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.record);
        ASSERT_EQ(run(c.create).status, 0);
        plant("s.json", c.record, c.at);
        const Result get = run({"--sim", "s.json", c.command, "get", "f.ini"});
        ASSERT_EQ(get.status, 0) << get.out << get.err;
        const Result set = run({"--sim", "s.json", c.command, "set", "f.ini"});
        ASSERT_EQ(set.status, 0) << set.out << set.err;
        ASSERT_EQ(run({"sim", "dump", "s.json", c.record, "-o", "after.bin"}).status, 0);
        EXPECT_TRUE(slurp(dir_ / "before.bin") == slurp(dir_ / "after.bin"));
        fs::remove(dir_ / "f.ini");
    }
}

// Files a SET cannot take whole exit 1 naming what is wrong, and the device
// keeps its records; the file GET wrote for a 0x100 record, which has no
// algorithm block, goes back.
TEST_F(Cli, RefusedFilesAndTheFileOfARecordWithoutAlgorithmBlock) {
    ASSERT_EQ(ryn({"sim", "create", "s.json", "--family", "base", "--model-version", "0x100"}).status, 0);
    ASSERT_EQ(ryn({"sim", "dump", "s.json", "model-cfg", "-o", "before.bin"}).status, 0);
    ASSERT_EQ(ryn({"--sim", "s.json", "info", "get", "m.ini"}).status, 0);
    const Result own = ryn({"--sim", "s.json", "info", "set", "m.ini"});
    EXPECT_EQ(own.status, 0) << own.out << own.err;
    ASSERT_EQ(ryn({"sim", "dump", "s.json", "model-cfg", "-o", "after.bin"}).status, 0);
    EXPECT_TRUE(slurp(dir_ / "before.bin") == slurp(dir_ / "after.bin"));

    std::string text = slurp(dir_ / "m.ini");
    text.replace(text.find("vid="), text.find('\r', text.find("vid=")) - text.find("vid="), "vid=zzz");
    spit(dir_ / "m.ini", text);
    const Result vid = ryn({"--sim", "s.json", "info", "set", "m.ini"});
    EXPECT_EQ(vid.status, 1);
    EXPECT_NE(vid.out.find("[Error] Bad value of vid: zzz.\n"), std::string::npos) << vid.out;
    ASSERT_EQ(ryn({"sim", "dump", "s.json", "model-cfg", "-o", "after.bin"}).status, 0);
    EXPECT_TRUE(slurp(dir_ / "before.bin") == slurp(dir_ / "after.bin"));

    ASSERT_EQ(ryn({"sim", "dump", "s.json", "cali", "-o", "before.bin"}).status, 0);
    ASSERT_EQ(ryn({"--sim", "s.json", "cali", "get", "c.ini"}).status, 0);
    text = slurp(dir_ / "c.ini");
    const auto at = text.find("cam0_middle_b_l=");
    text.replace(at, text.find('\r', at) - at, "cam0_middle_b_l=abc");
    spit(dir_ / "c.ini", text);
    spit(dir_ / "empty.ini", "");
    for (const auto &[file, message] :
         {std::pair<std::string, std::string>{"c.ini", "[Error] Bad value of cam0_middle_b_l: abc.\n"},
          {"empty.ini", "[Error] The file [" + (dir_ / "empty.ini").string() +
                            "] has no section [calibration].\n"}}) {
        const Result r = ryn({"--sim", "s.json", "cali", "set", file});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(message), std::string::npos) << r.out;
        ASSERT_EQ(ryn({"sim", "dump", "s.json", "cali", "-o", "after.bin"}).status, 0);
        EXPECT_TRUE(slurp(dir_ / "before.bin") == slurp(dir_ / "after.bin")) << file;
    }
}

TEST_F(Cli, ImagesBuiltByRynUpdateEachGeneration) {
    ASSERT_EQ(ryn({"image", "build", "--format", "base", "-o", "fw.bin", "--normal-version", "2.3.1500.9"}).status, 0);
    ASSERT_EQ(ryn({"image", "build", "--format", "flash-builder", "-o", "fb.bin"}).status, 0);
    const Result inspected = ryn({"image", "inspect", "fw.bin", "--format", "base"});
    EXPECT_EQ(inspected.status, 0) << inspected.err;
    EXPECT_EQ(inspected.out.rfind("==============HDR=============\nnormal code ofs:       0x00000000\n", 0), 0u);

    const std::vector<std::vector<std::string>> devices = {
        {"--updater-version", "2.0.0000.1"}, {"--updater-version", "2.2.0000.1"},
        {"--updater-version", "2.3.1130.1"}, {"--updater-version", "2.3.1204.1"},
        {"--fw-mode", "flashbuilder"},
    };
    for (const auto &options : devices) {
        std::vector<std::string> create = {"sim", "create", "d.json", "--family", "base", "--force"};
        create.insert(create.end(), options.begin(), options.end());
        ASSERT_EQ(ryn(create).status, 0);
        const Result r = ryn({"--sim", "d.json", "fw", "update", "fw.bin"});
        EXPECT_EQ(r.status, 0) << options[1] << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find("step 8/8"), std::string::npos);
        ASSERT_EQ(ryn({"--sim", "d.json", "info", "versions", "v.ini"}).status, 0);
        EXPECT_NE(slurp(dir_ / "v.ini").find("normal=2.3.1500.9"), std::string::npos) << options[1];
    }

    // Automatic mode on g40 firmware resolves to a flash-layout update.
    ASSERT_EQ(ryn({"sim", "create", "d.json", "--family", "base", "--force", "--updater-version", "2.0.0000.1"}).status,
              0);
    const Result layout = ryn({"--sim", "d.json", "fw", "update", "fw.bin", "--mode", "auto", "--flash-builder", "fb.bin"});
    EXPECT_EQ(layout.status, 0) << layout.out << layout.err;
    EXPECT_NE(layout.out.find("-> Flash Layout\n"), std::string::npos);
    EXPECT_NE(layout.out.find(" --> Update Flash Layout Successfully.\n"), std::string::npos);
    ASSERT_EQ(ryn({"sim", "dump", "d.json", "layout", "-o", "layout.bin"}).status, 0);
    const std::string image = slurp(dir_ / "fw.bin"), region = slurp(dir_ / "layout.bin");
    ASSERT_EQ(region.size(), 0x60000u);
    EXPECT_EQ(region.substr(0, image.size() - 88 - 0x20000), image.substr(88 + 0x20000));
}

TEST_F(Cli, DamagedImageFailsBeforeTheDevice) {
    ASSERT_EQ(ryn({"image", "build", "--format", "base", "-o", "fw.bin"}).status, 0);
    std::string image = slurp(dir_ / "fw.bin");
    image[88 + 0x20100 + 130] ^= 0x01;  // inside the version string section
    spit(dir_ / "bad.bin", image);
    const Result inspected = ryn({"image", "inspect", "bad.bin", "--format", "base"});
    EXPECT_EQ(inspected.status, 1);
    EXPECT_NE(inspected.out.find("Fail to check the version string CRC: 0x"), std::string::npos) << inspected.out;

    ASSERT_EQ(ryn({"sim", "create", "d.json", "--family", "base"}).status, 0);
    const Result r = ryn({"--sim", "d.json", "fw", "update", "bad.bin"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Fail to check the version string CRC: 0x"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("step 2/8"), std::string::npos);
}

TEST_F(Cli, BankedAndLpc4320ImagesUpdateTheirControllers) {
    // A 5920 in normal mode (three banks), then in layout mode: the flash holds the image.
    ASSERT_EQ(ryn({"image", "build", "--format", "5920", "-o", "b.bin"}).status, 0);
    EXPECT_EQ(ryn({"image", "inspect", "b.bin", "--format", "5920"}).status, 0);
    ASSERT_EQ(ryn({"sim", "create", "d.json", "--family", "5920"}).status, 0);
    Result r = ryn({"--sim", "d.json", "fw", "update", "b.bin"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Update Bank 02 firmware (@0000D000 24576 bytes)\n"), std::string::npos);
    r = ryn({"--sim", "d.json", "fw", "update", "b.bin", "--mode", "layout"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_EQ(ryn({"sim", "dump", "d.json", "flash", "-o", "flash.bin"}).status, 0);
    std::string image = slurp(dir_ / "b.bin");
    image.replace(12, 4, "\xff\xff\xff\xff");  // the boot word a layout update clears
    EXPECT_EQ(slurp(dir_ / "flash.bin").substr(0, image.size()), image);
    // A corrupted read-back fails the verify.
    ASSERT_EQ(ryn({"sim", "corrupt", "d.json", "ryn_get_data", "--offset", "5"}).status, 0);
    r = ryn({"--sim", "d.json", "fw", "update", "b.bin"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("(0x00000005) "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Failed to verify flash data\n"), std::string::npos) << r.out;

    // An LPC4320 controller: a 1.1 image in normal mode, a 1.0 image in layout mode.
    ASSERT_EQ(ryn({"image", "build", "--format", "lpc4320", "-o", "l11.bin"}).status, 0);
    ASSERT_EQ(ryn({"image", "build", "--format", "lpc4320", "--header-version", "1.0", "-o", "l10.bin"}).status, 0);
    EXPECT_EQ(ryn({"image", "inspect", "l10.bin", "--format", "lpc4320"}).status, 0);
    EXPECT_EQ(ryn({"image", "build", "--format", "5920", "--header-version", "1.0", "-o", "x.bin"}).status, 2);
    ASSERT_EQ(ryn({"sim", "create", "six.json", "--family", "6cam"}).status, 0);
    r = ryn({"--sim", "six.json", "--6cam-dev", "255", "fw", "update", "l11.bin"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Update AHB_Sram 2 firmware"), std::string::npos);
    r = ryn({"--sim", "six.json", "--6cam-dev", "lpc", "fw", "update", "l10.bin", "--mode", "layout"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_EQ(ryn({"sim", "dump", "six.json", "flash", "-o", "lflash.bin"}).status, 0);
    ASSERT_EQ(ryn({"sim", "dump", "six.json", "image-header", "-o", "hdr.bin"}).status, 0);
    const std::string lpc = slurp(dir_ / "l10.bin");
    EXPECT_EQ(slurp(dir_ / "lflash.bin").substr(0x11000, lpc.size() - 0x1000), lpc.substr(0x1000));
    EXPECT_EQ(slurp(dir_ / "hdr.bin"), lpc.substr(0, 92));
}

// The device calls of the last run that reach a device (the CRCs are the
// library's own arithmetic), one per line, each handle written "h" (every run
// opens the device anew).
std::string device_calls(const std::string &trace) {
    std::istringstream in(trace);
    std::string calls;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("ryn_calc_crc", 0) == 0) continue;
        const size_t h = line.find("(h");
        if (h != std::string::npos) {
            size_t end = h + 2;
            while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end]))) ++end;
            line.erase(h + 2, end - h - 2);
        }
        calls += line + "\n";
    }
    return calls;
}

// A 5920 image that the update cannot write whole (nine banks, or a bank
// past the end of the file, with the header checksum fixed), and an update
// mode the 5920 and LPC4320 paths do not write, all exit 1 before the
// controller is switched: its firmware header record stays as it was and the
// device saw only the platform query.
TEST_F(Cli, BankedAndLpc4320UpdatesRefuseBeforeTheSwitch) {
    ASSERT_EQ(ryn({"image", "build", "--format", "5920", "-o", "b.bin"}).status, 0);
    const std::string image = slurp(dir_ / "b.bin");
    auto le32 = [](std::string &bytes, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
    };
    auto sealed = [](std::string bytes) {  // the big-endian byte sum of [12, 0x58)
        uint32_t sum = 0;
        for (size_t i = 12; i < 0x58; ++i) sum += static_cast<uint8_t>(bytes[i]);
        for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<char>(sum >> (8 * (3 - i)));
        return bytes;
    };
    std::string nine = image, past = image;
    le32(nine, 0x1C, 9);
    le32(past, 0x24, static_cast<uint32_t>(image.size()) - 0x6000 + 1);  // bank 1
    spit(dir_ / "nine.bin", sealed(nine));
    spit(dir_ / "past.bin", sealed(past));
    char past_message[96];
    std::snprintf(past_message, sizeof past_message,
                  "File Length is not enough for Code Bank 1!!(0x%08X, 24576)\n",
                  static_cast<unsigned>(image.size() - 0x6000 + 1));

    ASSERT_EQ(ryn({"sim", "create", "d.json", "--family", "5920"}).status, 0);
    ASSERT_EQ(ryn({"sim", "dump", "d.json", "fw-header", "-o", "before.bin"}).status, 0);
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        // The library's check before the update refuses them (its validation).
        {{"nine.bin"}, "Header Bank Number is not valid(9)\n"},
        {{"past.bin"}, std::string(past_message)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.front());
        std::vector<std::string> args = {"--sim", "d.json", "fw", "update"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = ryn(args);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_GE(r.out.size(), c.message.size());
        EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), c.message.size())), c.message);
        EXPECT_EQ(device_calls(ryn({"sim", "trace", "d.json"}).out), "ryn_check_platform(h) = 0x5a03\n");
        ASSERT_EQ(ryn({"sim", "dump", "d.json", "fw-header", "-o", "after.bin"}).status, 0);
        EXPECT_EQ(slurp(dir_ / "after.bin"), slurp(dir_ / "before.bin"));
    }
    // The good image still updates the controller.
    EXPECT_EQ(ryn({"--sim", "d.json", "fw", "update", "b.bin"}).status, 0);

    // An auto update mode on the 5920 and LPC4320 controllers, which have
    // none, is a usage error that ryn finds before any device call: the state
    // file stays as it was.
    ASSERT_EQ(ryn({"image", "build", "--format", "lpc4320", "-o", "l.bin"}).status, 0);
    ASSERT_EQ(ryn({"sim", "create", "six.json", "--family", "6cam"}).status, 0);
    for (const auto &[state, image] : {std::pair<std::string, std::string>{"d.json", "b.bin"}, {"six.json", "l.bin"}}) {
        const std::string before = slurp(dir_ / state);
        std::vector<std::string> args = {"--sim", state, "fw", "update", image, "--mode", "auto"};
        if (state == "six.json") args.insert(args.end(), {"--6cam-dev", "lpc"});
        const Result r = ryn(args);
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        EXPECT_NE(r.err.find("--mode auto"), std::string::npos) << r.err;
        EXPECT_EQ(slurp(dir_ / state), before);
    }
}

}  // namespace

namespace {

// Calibration GET then SET leaves either record version as it was; an old text
// file broken at line 10 exits 1 with its line and leaves the record alone.
TEST_F(Cli, CalibrationRoundTripAndABrokenTextFile) {
    for (const char *version : {"9", "10"}) {
        SCOPED_TRACE(version);
        ASSERT_EQ(ryn({"sim", "create", "s.json", "--family", "base", "--cali-version", version, "--force"}).status, 0);
        ASSERT_EQ(ryn({"sim", "dump", "s.json", "cali", "-o", "before.bin"}).status, 0);
        const Result get = ryn({"--sim", "s.json", "cali", "get", "c.ini"});
        ASSERT_EQ(get.status, 0) << get.out << get.err;
        EXPECT_NE(slurp(dir_ / "c.ini").find("[calibration]"), std::string::npos);
        const Result set = ryn({"--sim", "s.json", "cali", "set", "c.ini"});
        ASSERT_EQ(set.status, 0) << set.out << set.err;
        ASSERT_EQ(ryn({"sim", "dump", "s.json", "cali", "-o", "after.bin"}).status, 0);
        EXPECT_TRUE(slurp(dir_ / "before.bin") == slurp(dir_ / "after.bin"));
    }

    // The text form: a comment, then 162 data lines; data line 10 holds a pair
    // where a jig point triple belongs.
    std::string text = "\xEF\xBB\xBF# old calibration text\n";
    for (int i = 0; i <= 161; ++i) {
        if (i == 10) text += "101.5,201.5\n";
        else if (i >= 9 && i <= 12) text += "(1,2)\n";
        else if (i >= 3 && i <= 8) text += "1 2 3 4 5\n";
        else text += "0\n";
    }
    spit(dir_ / "old.txt", text);
    const Result refused = ryn({"--sim", "s.json", "cali", "set", "old.txt", "--text"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find("Fail to parse the file at line 10."), std::string::npos) << refused.out;
    ASSERT_EQ(ryn({"sim", "dump", "s.json", "cali", "-o", "after.bin"}).status, 0);
    EXPECT_TRUE(slurp(dir_ / "before.bin") == slurp(dir_ / "after.bin"));

    const Result both = ryn({"--sim", "s.json", "cali", "set", "old.txt", "--text", "--compact-ini"});
    EXPECT_EQ(both.status, 2);
}

TEST_F(Cli, OtherFamiliesRoundTripTheirRecordsAndRefuseAFileWithoutAKey) {
    struct Case {
        const char *family;
        std::vector<std::string> six;  // --6cam-dev
        const char *dev;               // of sim dump
    };
    const Case cases[] = {{"5810", {}, nullptr},
                          {"5920", {}, nullptr},
                          {"6cam", {"--6cam-dev", "255"}, "255"},
                          {"6cam", {"--6cam-dev", "1"}, "1"},
                          {"6cam", {"--6cam-dev", "2"}, "2"}};
    auto dump = [&](const char *record, const char *dev) {
        std::vector<std::string> args{"sim", "dump", "s.json", record, "-o", "r.bin"};
        if (dev) args.insert(args.end(), {"--dev", dev});
        EXPECT_EQ(ryn(args).status, 0);
        return slurp(dir_ / "r.bin");
    };
    auto run = [&](const std::vector<std::string> &six, std::vector<std::string> command) {
        std::vector<std::string> args = six;
        args.insert(args.end(), {"--sim", "s.json", "--quiet"});
        args.insert(args.end(), command.begin(), command.end());
        return ryn(args);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.family) + (c.dev ? std::string(" dev ") + c.dev : ""));
        ASSERT_EQ(ryn({"sim", "create", "s.json", "--family", c.family, "--force"}).status, 0);
        const std::string cali = dump("cali", c.dev), model_cfg = dump("model-cfg", c.dev);
        for (const char *what : {"cali", "info"}) {
            const std::string file = std::string(what) + ".ini";  // a file of each kind
            const Result get = run(c.six, {what, "get", file});
            ASSERT_EQ(get.status, 0) << get.out << get.err;
            const Result set = run(c.six, {what, "set", file});
            ASSERT_EQ(set.status, 0) << set.out << set.err;
        }
        EXPECT_TRUE(dump("cali", c.dev) == cali);
        EXPECT_TRUE(dump("model-cfg", c.dev) == model_cfg);
    }

    // The 5920's SET needs every system parameter.
    ASSERT_EQ(ryn({"sim", "create", "s.json", "--family", "5920", "--force"}).status, 0);
    const std::string before = dump("model-cfg", nullptr);
    ASSERT_EQ(run({}, {"info", "get", "g.ini"}).status, 0);
    std::string text = slurp(dir_ / "g.ini");
    const auto at = text.find("SYS_PARAM_0005=");
    ASSERT_NE(at, std::string::npos);
    text.erase(at, text.find('\n', at) + 1 - at);
    spit(dir_ / "g.ini", text);
    const Result refused = run({}, {"info", "set", "g.ini"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "Fail to parse the system parameter.\n");
    EXPECT_TRUE(dump("model-cfg", nullptr) == before);
}

// A GET file of one controller given to the SET of another (another family,
// or the other kind of controller of one six-camera system) is refused
// before the device is written; the device's records stay byte for byte.
TEST_F(Cli, SetOfAnotherControllersFileIsRefusedAndWritesNothing) {
    struct Unit {
        const char *name;
        const char *state;
        std::vector<std::string> six;  // --6cam-dev
        const char *dev;               // of sim dump
    };
    const Unit units[] = {{"base", "base.json", {}, nullptr},
                          {"5810", "5810.json", {}, nullptr},
                          {"5920", "5920.json", {}, nullptr},
                          {"lpc4320", "6cam.json", {"--6cam-dev", "255"}, "255"},
                          {"6cam 5810", "6cam.json", {"--6cam-dev", "1"}, "1"}};
    for (const char *family : {"base", "5810", "5920", "6cam"}) {
        const std::string state = std::string(family) + ".json";
        ASSERT_EQ(ryn({"sim", "create", state, "--family", family}).status, 0);
    }
    auto run = [&](const Unit &u, std::vector<std::string> command) {
        std::vector<std::string> args = u.six;
        args.insert(args.end(), {"--sim", u.state, "--quiet"});
        args.insert(args.end(), command.begin(), command.end());
        return ryn(args);
    };
    auto records = [&](const Unit &u) {
        std::string bytes;
        for (const char *record : {"cali", "model-cfg"}) {
            std::vector<std::string> args{"sim", "dump", u.state, record, "-o", "r.bin"};
            if (u.dev) args.insert(args.end(), {"--dev", u.dev});
            EXPECT_EQ(ryn(args).status, 0);
            bytes += slurp(dir_ / "r.bin");
        }
        return bytes;
    };
    auto file_of = [](const Unit &u, const char *what) {
        return std::string(u.dev ? u.dev : u.name) + "_" + what + ".ini";
    };
    for (const Unit &u : units)
        for (const char *what : {"cali", "info"}) {
            const Result get = run(u, {what, "get", file_of(u, what)});
            ASSERT_EQ(get.status, 0) << u.name << get.out << get.err;
        }
    for (const Unit &target : units) {
        const std::string before = records(target);
        for (const Unit &source : units) {
            if (&source == &target) continue;
            for (const char *what : {"cali", "info"}) {
                SCOPED_TRACE(std::string(what) + " set of a " + source.name + " file on a " +
                             target.name);
                // --write-identity lets the file past the tool's identity check, so
                // the library's own refusal is what is shown.
                std::vector<std::string> set_command{what, "set", file_of(source, what)};
                if (std::string(what) == "info") set_command.push_back("--write-identity");
                const Result set = run(target, set_command);
                EXPECT_NE(set.status, 0) << set.out << set.err;
                EXPECT_EQ(set.out.rfind("[Error] The file [", 0), 0u) << set.out;
                EXPECT_NE(set.out.find("but the device holds"), std::string::npos) << set.out;
            }
        }
        EXPECT_TRUE(records(target) == before) << target.name;
    }
}

// On a 5810, a calibration GET into a model configuration's file, and the
// other way round, is refused and leaves the file as the first GET wrote it.
TEST_F(Cli, GetIntoTheOtherRequestsFileIsRefused) {
    ASSERT_EQ(ryn({"sim", "create", "s.json", "--family", "5810"}).status, 0);
    for (const auto &[first, second] : {std::pair{"info", "cali"}, std::pair{"cali", "info"}}) {
        SCOPED_TRACE(std::string(first) + " get, then " + second + " get");
        fs::remove(dir_ / "f.ini");
        ASSERT_EQ(ryn({"--sim", "s.json", "--quiet", first, "get", "f.ini"}).status, 0);
        const std::string written = slurp(dir_ / "f.ini");
        // The tool refuses a file of another kind (usage error); with --merge the
        // file goes to the library, which refuses it too.
        const Result tool = ryn({"--sim", "s.json", "--quiet", second, "get", "f.ini"});
        EXPECT_EQ(tool.status, 2) << tool.out << tool.err;
        EXPECT_TRUE(slurp(dir_ / "f.ini") == written);
        const Result r = ryn({"--sim", "s.json", "--quiet", second, "get", "f.ini", "--merge"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("[Error] The file ["), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("f.ini] holds a"), std::string::npos) << r.out;
        EXPECT_TRUE(slurp(dir_ / "f.ini") == written);
    }
}

}  // namespace

namespace {

// 5810 images from ryn image build update a 5810 in flash mode and one already
// in Maskrom, and both 5810 devices of a six-camera system; a layout update
// leaves the whole file in flash from address 0; a chip the flash driver list
// does not name is refused.
TEST_F(Cli, Images5810UpdateTheirControllers) {
    ASSERT_EQ(ryn({"image", "build", "--format", "5810", "-o", "f.bin"}).status, 0);
    EXPECT_EQ(ryn({"image", "inspect", "f.bin", "--format", "5810"}).status, 0);
    std::string image = slurp(dir_ / "f.bin");
    image.replace(0x100C, 4, "\xff\xff\xff\xff");  // the flash boot word an update blanks

    ASSERT_EQ(ryn({"sim", "create", "a.json", "--family", "5810"}).status, 0);
    Result r = ryn({"--sim", "a.json", "fw", "update", "f.bin"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;

    ASSERT_EQ(ryn({"sim", "create", "m.json", "--family", "5810", "--fw-mode", "maskrom"}).status, 0);
    r = ryn({"--sim", "m.json", "fw", "update", "f.bin", "--mode", "layout"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_EQ(ryn({"sim", "dump", "m.json", "flash", "-o", "flash.bin"}).status, 0);
    EXPECT_TRUE(slurp(dir_ / "flash.bin").substr(0, image.size()) == image);

    ASSERT_EQ(ryn({"sim", "create", "six.json", "--family", "6cam"}).status, 0);
    for (const char *dev : {"1", "2"}) {
        SCOPED_TRACE(dev);
        r = ryn({"--sim", "six.json", "--6cam-dev", dev, "fw", "update", "f.bin"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        r = ryn({"--sim", "six.json", "--6cam-dev", dev, "fw", "update", "f.bin", "--mode", "layout"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
    }

    ASSERT_EQ(ryn({"sim", "create", "u.json", "--family", "5810", "--flash-id", "0x123456"}).status, 0);
    r = ryn({"--sim", "u.json", "fw", "update", "f.bin"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Flash ID not support."), std::string::npos) << r.out;
}

}  // namespace
