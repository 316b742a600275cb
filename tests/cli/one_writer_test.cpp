// One unit, one writer: runs of ryn on one unit take turns and lose no
// change, a run that finds its unit held says who holds it and waits (or
// fails at once with --wait 0), a GET leaves other programs' files alone, a
// kill at any step of an update leaves a unit that device show explains and
// the same update recovers, and Ctrl-C lets a write finish.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "run_process.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

struct Result {
    int status = -1;
    std::string out, err;
};

class OneWriter : public ::testing::Test {
protected:
    void SetUp() override {
        const char *root = std::getenv("RYN_TEST_TMP");
        dir_ = fs::path(root ? root : fs::temp_directory_path().string()) / "cli_one_writer" /
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }

    std::string slurp(const std::string &name) const { return read(dir_ / name); }
    void spit(const std::string &name, const std::string &text) const {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }

    // ryn with args; tag names its output files, so that runs at the same
    // time keep theirs apart.
    Result ryn(const std::vector<std::string> &args, const std::vector<std::string> &env = {},
               const std::string &tag = "") const {
        return ryn_in(dir_, args, env, tag);
    }
    static Result ryn_in(const fs::path &dir, const std::vector<std::string> &args,
                         const std::vector<std::string> &env = {}, const std::string &tag = "") {
        const fs::path out = dir / (".stdout" + tag), err = dir / (".stderr" + tag);
        const int status = ryn::test::run_process(RYN_EXE, args, dir, env, out, err);
        return {status, read(out), read(err)};
    }
    static std::string read(const fs::path &path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void must(const std::vector<std::string> &args) const {
        const Result r = ryn(args);
        ASSERT_EQ(r.status, 0) << args[0] << " " << args[1] << "\n" << r.out << r.err;
    }

    // The value of key in an INI file's text.
    static std::string value_of(const std::string &text, const std::string &key) {
        std::smatch m;
        if (!std::regex_search(text, m, std::regex("(^|\n)" + key + "=([^\r\n]*)"))) return {};
        return m[2];
    }
    // The text with key's value replaced.
    static std::string with_value(const std::string &text, const std::string &key, const std::string &value) {
        return std::regex_replace(text, std::regex("(^|\n)" + key + "=[^\r\n]*"), "$1" + key + "=" + value);
    }

    // The names in the folder that a writer of ours leaves for target.
    std::vector<std::string> temps_of(const std::string &target) const { return temps_in(dir_, target); }
    static std::vector<std::string> temps_in(const fs::path &dir, const std::string &target) {
        std::vector<std::string> found;
        for (const auto &entry : fs::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("." + target + ".ryn-temp-")) found.push_back(name);
        }
        return found;
    }

    fs::path dir_;
};

// Runs a and b at the same time.
template <class A, class B>
void at_once(A a, B b) {
    std::thread other(b);
    a();
    other.join();
}

// A SET of calibration and a SET of model configuration on one base unit at
// the same time, and a GET against a SET: every change is on the unit after.
TEST_F(OneWriter, RunsOnOneUnitAtOnceKeepEveryChange) {
    must({"sim", "create", "d.json", "--family", "base"});
    must({"--sim", "d.json", "cali", "get", "c.ini"});
    must({"--sim", "d.json", "info", "get", "m.ini"});
    const std::string cali = slurp("c.ini"), model = slurp("m.ini");
    const char *cali_key = "cam0_light_avg";
    const char *model_key = "led_delay_us";
    ASSERT_FALSE(value_of(cali, cali_key).empty()) << cali;
    ASSERT_FALSE(value_of(model, model_key).empty()) << model;
    for (int round = 1; round <= 20; ++round) {
        SCOPED_TRACE(round);
        spit("c.ini", with_value(cali, cali_key, std::to_string(100 + round)));
        spit("m.ini", with_value(model, model_key, std::to_string(1000 + round)));
        Result c, m, g;
        at_once([&] { c = ryn({"--sim", "d.json", "cali", "set", "c.ini"}, {}, "c"); },
                [&] { m = ryn({"--sim", "d.json", "info", "set", "m.ini"}, {}, "m"); });
        ASSERT_EQ(c.status, 0) << c.err;
        ASSERT_EQ(m.status, 0) << m.err;
        // A GET at the same time as the next SET: the GET's save of the
        // state file must not take the SET's change away.
        spit("c.ini", with_value(cali, cali_key, std::to_string(500 + round)));
        at_once([&] { c = ryn({"--sim", "d.json", "cali", "set", "c.ini"}, {}, "c"); },
                [&] { g = ryn({"--sim", "d.json", "info", "get", "g.ini"}, {}, "g"); });
        ASSERT_EQ(c.status, 0) << c.err;
        ASSERT_EQ(g.status, 0) << g.err;
        must({"--sim", "d.json", "cali", "get", "back_c.ini"});
        must({"--sim", "d.json", "info", "get", "back_m.ini"});
        EXPECT_EQ(std::stod(value_of(slurp("back_c.ini"), cali_key)), 500 + round);
        EXPECT_EQ(value_of(slurp("back_m.ini"), model_key), std::to_string(1000 + round));
        EXPECT_EQ(value_of(slurp("g.ini"), model_key), std::to_string(1000 + round));
    }
}

// A six-camera system is one unit: SETs on its device 1 and device 2 at the
// same time both land.
TEST_F(OneWriter, SixCameraDevicesAreOneUnit) {
    must({"sim", "create", "d.json", "--family", "6cam"});
    must({"--sim", "d.json", "--6cam-dev", "1", "cali", "get", "c1.ini"});
    must({"--sim", "d.json", "--6cam-dev", "2", "cali", "get", "c2.ini"});
    const std::string c1 = slurp("c1.ini"), c2 = slurp("c2.ini");
    const char *key = "cam0_poly_c0";
    ASSERT_FALSE(value_of(c1, key).empty()) << c1;
    for (int round = 1; round <= 10; ++round) {
        SCOPED_TRACE(round);
        spit("c1.ini", with_value(c1, key, std::to_string(10 + round)));
        spit("c2.ini", with_value(c2, key, std::to_string(20 + round)));
        Result a, b;
        at_once([&] { a = ryn({"--sim", "d.json", "--6cam-dev", "1", "cali", "set", "c1.ini"}, {}, "1"); },
                [&] { b = ryn({"--sim", "d.json", "--6cam-dev", "2", "cali", "set", "c2.ini"}, {}, "2"); });
        ASSERT_EQ(a.status, 0) << a.err;
        ASSERT_EQ(b.status, 0) << b.err;
        must({"--sim", "d.json", "--6cam-dev", "1", "cali", "get", "back1.ini"});
        must({"--sim", "d.json", "--6cam-dev", "2", "cali", "get", "back2.ini"});
        EXPECT_EQ(std::stod(value_of(slurp("back1.ini"), key)), 10 + round);
        EXPECT_EQ(std::stod(value_of(slurp("back2.ini"), key)), 20 + round);
    }
}

// While an update holds the unit: a run with --wait 0 fails at once and
// names the holder; one that may wait says once who holds it and runs after
// it; a run on another unit does not wait at all.
TEST_F(OneWriter, ARunWaitsForTheUnitItNeeds) {
    must({"sim", "create", "d.json", "--family", "base"});
    must({"sim", "create", "other.json", "--family", "5920"});
    must({"image", "build", "--format", "base", "-o", "fw.bin"});
    Result update;
    std::thread holder([&] { update = ryn({"--sim", "d.json", "fw", "update", "fw.bin"}, {}, "u"); });
    // The holder names itself in the lock file once it holds the unit.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (slurp(".d.json.ryn-lock").find("fw update") == std::string::npos &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    const Result busy = ryn({"--sim", "d.json", "--wait", "0", "device", "show"}, {}, "b");
    const Result other = ryn({"--sim", "other.json", "--wait", "0", "device", "show"}, {}, "o");
    const Result waited = ryn({"--sim", "d.json", "--wait", "60", "device", "show"}, {}, "w");
    holder.join();
    ASSERT_EQ(update.status, 0) << update.err;

    EXPECT_EQ(busy.status, 1) << busy.err;
    EXPECT_NE(busy.err.find("is busy: process "), std::string::npos) << busy.err;
    EXPECT_NE(busy.err.find("fw update fw.bin) holds it; nothing was done"), std::string::npos) << busy.err;
    EXPECT_EQ(other.status, 0) << other.err;
    EXPECT_EQ(waited.status, 0) << waited.err;
    // Said once, while it waited (unless the update ended before it asked).
    const size_t said = waited.err.find("waiting up to 60 s");
    if (said != std::string::npos) {
        EXPECT_EQ(waited.err.find("waiting up to", said + 1), std::string::npos);
    }
    EXPECT_NE(waited.out.find("in service"), std::string::npos) << waited.out;
}

// A GET replaces its file and removes only what a killed writer of ours left
// for that same file: files of any other name in the folder survive.
TEST_F(OneWriter, AGetLeavesEveryOtherFileAlone) {
    must({"sim", "create", "d.json", "--family", "base"});
    const std::vector<std::string> others = {
        ".x.txt.99999.abc.tmp",
        ".report.docx.4194000.deadbeef.tmp",
        ".cali.ini.99999.abc.tmp",
        ".notes.txt.ryn-temp-99999-abc.tmp",  // ours, but of another file
        "cali.ini.tmp1234",
        ".cali.ini.swp",
    };
    for (const std::string &name : others) spit(name, "theirs");
    spit(".cali.ini.ryn-temp-99999-abc.tmp", "left by a killed GET");
    must({"--sim", "d.json", "cali", "get", "cali.ini"});
    for (const std::string &name : others) EXPECT_EQ(slurp(name), "theirs") << name;
    EXPECT_TRUE(temps_of("cali.ini").empty());
}

// Each family's update, killed right after a step that changed the unit
// (the state file follows every change) or in the middle of the save that
// follows it: the state file loads, device show says where the unit was
// left, the next run leaves no temporary file of the state file, and the
// same update run again brings the unit into service. An early, a middle and
// a late step by default, the families side by side (the resets' waits take
// most of the time); RYN_TEST_KILL_SWEEP=all kills in and after every step.
TEST_F(OneWriter, AnUpdateKilledAtAnyStepIsRecoveredByTheSameUpdate) {
    struct Case {
        const char *family;
        const char *format;
        std::vector<std::string> device;  // global options reaching the controller
    };
    const Case cases[] = {
        {"base", "base", {}},
        {"5810", "5810", {}},
        {"5920", "5920", {}},
        {"6cam", "lpc4320", {"--6cam-dev", "lpc"}},
    };
    const char *sweep = std::getenv("RYN_TEST_KILL_SWEEP");
    const bool every = sweep && std::string(sweep) == "all";
    const auto sweep_family = [&](const Case &c) {
        SCOPED_TRACE(c.family);
        const fs::path dir = dir_ / c.family;
        fs::create_directories(dir);
        const auto must_in = [&](const std::vector<std::string> &args) {
            const Result r = ryn_in(dir, args);
            EXPECT_EQ(r.status, 0) << args[0] << " " << args[1] << "\n" << r.out << r.err;
            return r.status == 0;
        };
        if (!must_in({"image", "build", "--format", c.format, "-o", "fw.bin"})) return;
        std::vector<std::string> update = c.device, show = c.device;
        for (const char *a : {"--sim", "d.json", "fw", "update", "fw.bin"}) update.push_back(a);
        for (const char *a : {"--sim", "d.json", "device", "show", "--json"}) show.push_back(a);
        // The steps of one whole update: the changing calls its trace holds.
        if (!must_in({"sim", "create", "d.json", "--family", c.family, "--force"}) || !must_in(update)) return;
        const json whole = json::parse(read(dir / "d.json"));
        size_t steps = 0;
        for (const json &call : whole["trace"]) {
            const std::string op = call["op"];
            if (op == "reset" || (op.starts_with("ryn_set_") && !op.ends_with("_fn")) ||
                op == "ryn_update_flash_code" || op.ends_with("_writer"))
                ++steps;
        }
        ASSERT_GT(steps, 3u);
        const std::string during = "RYN_SIM_KILL_DURING_SAVE=", after = "RYN_SIM_KILL_AFTER_SAVES=";
        std::vector<std::string> kills = {during + "1", after + std::to_string(steps / 2),
                                          after + std::to_string(steps - 1)};
        if (every) {
            kills.clear();
            for (size_t k = 1; k < steps; ++k) kills.insert(kills.end(), {during + std::to_string(k), after + std::to_string(k)});
        }
        bool left_out_of_service = false;
        for (const std::string &kill : kills) {
            SCOPED_TRACE(kill + " of " + std::to_string(steps) + " steps");
            if (!must_in({"sim", "create", "d.json", "--family", c.family, "--force"})) return;
            const Result killed = ryn_in(dir, update, {kill});
            ASSERT_NE(killed.status, 0) << killed.out << killed.err;
            const Result shown = ryn_in(dir, show);
            ASSERT_EQ(shown.status, 0) << shown.err;
            const json unit = json::parse(shown.out);
            const json &where = c.device.empty() ? unit["state"] : unit["controllers"][0]["state"];
            ASSERT_TRUE(where.is_string()) << shown.out;
            const std::string state = where;
            EXPECT_TRUE(state == "in service" || state.starts_with("left in ")) << state;
            left_out_of_service = left_out_of_service || state != "in service";
            EXPECT_TRUE(temps_in(dir, "d.json").empty());
            const Result again = ryn_in(dir, update);
            ASSERT_EQ(again.status, 0) << again.out << again.err;
            const json after_update = json::parse(ryn_in(dir, show).out);
            EXPECT_EQ(c.device.empty() ? after_update["state"] : after_update["controllers"][0]["state"],
                      "in service");
        }
        EXPECT_TRUE(left_out_of_service) << "no kill left the unit out of service";
    };
#if defined(_WIN32)
    // A child started on one thread inherits the output files that another
    // thread opened for its own child, which then cannot open them again:
    // one family after another here.
    for (const Case &c : cases) sweep_family(c);
#else
    std::vector<std::thread> families;
    for (const Case &c : cases) families.emplace_back(sweep_family, std::cref(c));
    for (std::thread &t : families) t.join();
#endif
}

#if !defined(_WIN32)
// Starts ryn in dir without waiting for it.
pid_t start_ryn(const fs::path &dir, const std::vector<std::string> &args, const std::string &tag) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(127);
        if (!std::freopen((".stdout" + tag).c_str(), "w", stdout) ||
            !std::freopen((".stderr" + tag).c_str(), "w", stderr))
            ::_exit(127);
        std::vector<std::string> argv_s{RYN_EXE};
        argv_s.insert(argv_s.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (auto &a : argv_s) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(RYN_EXE, argv.data());
        ::_exit(127);
    }
    return pid;
}

int exit_status(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string last_line(const std::string &text) {
    const size_t end = text.find_last_not_of('\n');
    if (end == std::string::npos) return {};
    const size_t start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start == std::string::npos ? 0 : start + 1));
}
#endif

// Ctrl-C 0.3 s into a base update: the update goes on to its end, ryn says
// why at once, exits 130, and the log ends with its result line; the unit is
// in service with the new firmware. The same signal to a run that only waits
// for the unit stops it at once, with its result line too.
TEST_F(OneWriter, CtrlCLetsTheWriteFinish) {
#if defined(_WIN32)
    GTEST_SKIP() << "signals to another process are POSIX here";
#else
    must({"sim", "create", "d.json", "--family", "base"});
    must({"image", "build", "--format", "base", "-o", "fw.bin", "--normal-version", "9.9.9999.9"});
    const pid_t update = start_ryn(dir_, {"--sim", "d.json", "fw", "update", "fw.bin", "--log", "u.log"}, "u");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const pid_t waiting = start_ryn(dir_, {"--sim", "d.json", "device", "show", "--log", "w.log"}, "w");
    // The waiting run has said it waits before it is interrupted.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (slurp(".stderrw").find("waiting up to") == std::string::npos && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::kill(update, SIGINT);
    ::kill(waiting, SIGINT);
    const auto stopped = std::chrono::steady_clock::now();
    EXPECT_EQ(exit_status(waiting), 130) << slurp(".stderrw");
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(2));
    EXPECT_NE(last_line(slurp("w.log")).find("result: interrupted (exit status 130)"), std::string::npos)
        << slurp("w.log");

    EXPECT_EQ(exit_status(update), 130) << slurp(".stderru");
    const std::string err = slurp(".stderru");
    EXPECT_NE(err.find("the firmware update goes on to its end first"), std::string::npos) << err;
    EXPECT_NE(err.find("update mode"), std::string::npos) << err;
    const std::string log = slurp("u.log");
    EXPECT_NE(last_line(log).find("result: interrupted (exit status 130)"), std::string::npos) << log;
    EXPECT_NE(log.find("device in service"), std::string::npos) << log;
    const Result shown = ryn({"--sim", "d.json", "device", "show", "--json"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(json::parse(shown.out)["versions"]["normal"], "9.9.9999.9") << shown.out;
    EXPECT_TRUE(temps_of("d.json").empty());
#endif
}

}  // namespace
