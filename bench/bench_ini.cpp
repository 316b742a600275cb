// The INI store at calibration-dump sizes: one IniFile per operation (parse
// once, change in memory, commit once) against the per-call way of the host's
// functions (open, change and commit the file for every single key).
//
// Every benchmark reports "per_key", the time per key, and items_per_second;
// a per-call benchmark runs a window of the keys and reports the window's.
//
// BM_IniPeak measures the memory of one operation on a 40 MB file: the peak
// resident memory of a process that does only that operation (this program,
// run again with --ini-peak), against the file's size ("peak_per_file", judged
// at most 3), and the time the operation took to parse the file ("parse_ms").
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_support.h"
#include "cli/run_process.h"
#include "platform/ini_file.h"
#include "text/text.h"

namespace {

namespace fs = std::filesystem;
using ryn::bench::IniKey;
using ryn::platform::IniFile;

// n keys of section "calibration" named like calibration parameters, with
// float values as they are written.
std::vector<IniKey> make_keys(size_t n) {
    std::vector<IniKey> keys;
    for (size_t i = 0; i < n; ++i)
        keys.push_back({u"calibration", ryn::text::format(u"cali_param_%04u", static_cast<unsigned>(i)),
                        ryn::text::format(u"%+.10e", (static_cast<double>(i) - 977.5) / 3.0)});
    return keys;
}

void report(benchmark::State &state, size_t n) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
    state.counters["per_key"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

// A file holding the keys, for the read benchmarks.
fs::path written_file(const std::vector<IniKey> &keys, const char *name) {
    const fs::path file = ryn::bench::run_file(name);
    fs::remove(file);
    IniFile ini(file.u16string());
    for (const IniKey &k : keys) ini.set(k.section, k.key, k.value);
    ini.commit();
    return file;
}

void BM_IniWrite(benchmark::State &state) {
    const std::vector<IniKey> keys = make_keys(static_cast<size_t>(state.range(0)));
    const fs::path file = ryn::bench::run_file("write.ini");
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(file);
        state.ResumeTiming();
        IniFile ini(file.u16string());
        for (const IniKey &k : keys)
            if (!ini.set(k.section, k.key, k.value)) state.SkipWithError("set failed");
        if (!ini.commit()) state.SkipWithError("commit failed");
    }
    report(state, keys.size());
}

// The keys written one call at a time, over the window of bench_support.h.
void BM_IniWritePerCall(benchmark::State &state) {
    const std::vector<IniKey> keys = make_keys(static_cast<size_t>(state.range(0)));
    const fs::path file = ryn::bench::run_file("write_per_call.ini");
    ryn::bench::PerKeyTimer timer;
    for (auto _ : state)
        if (!ryn::bench::write_per_call(state, timer, file, keys)) state.SkipWithError("write failed");
    report(state, ryn::bench::per_call_keys(keys));
}

// One operation: parse the file, then look every key up.
void BM_IniRead(benchmark::State &state) {
    const std::vector<IniKey> keys = make_keys(static_cast<size_t>(state.range(0)));
    const std::u16string path = written_file(keys, "read.ini").u16string();
    char16_t buf[64];
    for (auto _ : state) {
        const IniFile ini(path);
        for (const IniKey &k : keys)
            benchmark::DoNotOptimize(ini.get(k.section, k.key, buf, std::size(buf)));
    }
    report(state, keys.size());
}

// The keys looked up one call at a time, over the window of bench_support.h.
void BM_IniReadPerCall(benchmark::State &state) {
    const std::vector<IniKey> keys = make_keys(static_cast<size_t>(state.range(0)));
    const fs::path file = written_file(keys, "read_per_call.ini");
    for (auto _ : state) ryn::bench::read_per_call(file, keys);
    report(state, ryn::bench::per_call_keys(keys));
}

// ---- Peak memory on a large file -------------------------------------------

constexpr size_t kLargeFileBytes = 40u << 20;
constexpr unsigned kKeysPerSection = 1000;

// The large file: sections of calibration-like keys, CRLF line ends, each
// section opened by a comment, written once per run.
const fs::path &large_file() {
    static const fs::path file = [] {
        const fs::path path = ryn::bench::run_file("large.ini");
        std::string text;
        text.reserve(kLargeFileBytes + 4096);
        char line[96];
        for (unsigned section = 0; text.size() < kLargeFileBytes; ++section) {
            std::snprintf(line, sizeof line, "; section %u\r\n[block_%05u]\r\n", section, section);
            text += line;
            for (unsigned k = 0; k < kKeysPerSection && text.size() < kLargeFileBytes; ++k) {
                std::snprintf(line, sizeof line, "cali_param_%04u=%+.10e\r\n", k,
                              (static_cast<double>(section * kKeysPerSection + k) - 977.5) / 3.0);
                text += line;
            }
        }
        std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
        return path;
    }();
    return file;
}

// The peak resident memory of this process since it began (KiB), or since
// forget_peak(); 0 where the system does not tell it. The process's own peak
// as the system reports it at exit also holds what the parent had resident
// when it started this one (a copy of it until the program ran), so the
// child reads its own.
long own_peak_kb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}
void forget_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// One operation on the file at path, in a process of its own: "read" looks up
// a key in every section, "merge" writes a calibration (2000 keys: 1000
// changed in the first section, 1000 new in a new one) and commits, "none"
// does nothing (the process's own memory). Prints the parse time in
// milliseconds and the peak memory in KiB (0: not known); exit status 1 when
// a read or write fails.
int peak_child(std::string_view operation, const char *path) {
    forget_peak();
    const std::u16string file = fs::path(path).u16string();
    if (operation == "none") {
        std::printf("0 %ld\n", own_peak_kb());
        return 0;
    }
    const auto begin = std::chrono::steady_clock::now();
    IniFile ini(file);
    const std::chrono::duration<double, std::milli> parse = std::chrono::steady_clock::now() - begin;
    if (ini.read_failed()) return 1;
    if (operation == "read") {
        char16_t buf[64];
        const size_t sections = ini.section_names().size();
        for (unsigned s = 0; s < sections; ++s)
            if (ini.get(ryn::text::format(u"block_%05u", s), u"cali_param_0000", buf, std::size(buf)) == 0)
                return 1;
    } else if (operation == "merge") {
        const std::vector<IniKey> keys = make_keys(2000);
        for (size_t i = 0; i < keys.size(); ++i)
            if (!ini.set(i < 1000 ? u"block_00000" : keys[i].section, keys[i].key, keys[i].value)) return 1;
        if (!ini.commit()) return 1;
    } else {
        return 1;
    }
    std::printf("%.1f %ld\n", parse.count(), own_peak_kb());
    return 0;
}

// This program, by a path that holds in the child's folder.
std::string self_exe;

// The child run for the operation: its peak memory (KiB) and parse time.
struct PeakRun {
    long peak_kb = 0;
    double parse_ms = 0;
};
std::optional<PeakRun> run_peak_child(const std::string &operation, const fs::path &file) {
    const fs::path out = ryn::bench::run_file("peak.out"), err = ryn::bench::run_file("peak.err");
    const ryn::test::ProcessRun run =
        ryn::test::run_process(self_exe, {"--ini-peak", operation, file.string()},
                               ryn::bench::run_dir().path(), {}, out, err, {});
    if (run.status != 0) return std::nullopt;
    PeakRun peak{run.peak_kb, 0};
    long own_kb = 0;
    std::ifstream(out) >> peak.parse_ms >> own_kb;
    if (own_kb > 0) peak.peak_kb = own_kb;
    return peak;
}

void BM_IniPeak(benchmark::State &state, const std::string &operation) {
    const fs::path file = large_file();
    const double file_bytes = static_cast<double>(fs::file_size(file));
    std::optional<PeakRun> base, run;
    for (auto _ : state) {
        // A copy per run: a merge changes the file.
        const fs::path copy = ryn::bench::run_file("peak.ini");
        fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
        base = run_peak_child("none", copy);
        run = run_peak_child(operation, copy);
        if (!base || !run) state.SkipWithError("the operation failed");
    }
    if (!base || !run) return;
    state.counters["file_MB"] = file_bytes / (1 << 20);
    state.counters["peak_MB"] = static_cast<double>(run->peak_kb) / 1024;
    state.counters["process_MB"] = static_cast<double>(base->peak_kb) / 1024;
    state.counters["peak_per_file"] = static_cast<double>(run->peak_kb) * 1024 / file_bytes;
    state.counters["parse_ms"] = run->parse_ms;
}

BENCHMARK(BM_IniWrite)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IniRead)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IniWritePerCall)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_IniReadPerCall)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_IniPeak, read, std::string("read"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_IniPeak, merge, std::string("merge"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

int main(int argc, char **argv) {
    if (argc == 4 && std::strcmp(argv[1], "--ini-peak") == 0) return peak_child(argv[2], argv[3]);
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    self_exe = (ec ? fs::absolute(argv[0]) : exe).string();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
