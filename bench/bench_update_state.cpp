// A firmware update of each family on the simulated device, as ryn runs it:
// with the state file following the device (ryn_sim_follow: a save after
// every call that changes the unit, so that a kill leaves the unit where a
// real one would be) against the same update saved once at its end, as ryn
// saved it before. BM_UpdateFollowed/F, the update as a user waits for it
// (with the library's 500 ms wait after each reset), is expected to stay
// within 1.5 x BM_UpdateSavedOnce/F (counter "vs_saved_once"). The NoWait
// pair skips the resets' waits, so that it shows the saves' own cost, which
// the waits otherwise hide: it is not held to that ratio.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_support.h"
#include "platform/console.h"
#include "ryn_hid.h"
#include "ryn_usr.h"
#include "sim/ryn_sim.h"
#include "tools/image_builder/image_builder.h"

namespace {

using namespace ryn::fwupdate;

struct Family {
    const char *name;     // the simulator's family
    const char *image;    // the image's file name in the run's folder
    uint32_t mode;        // the update mode (with the six-camera device bits)
    Bytes (*build)();
};

const Family families[] = {
    {"base", "fw_base", RYN_UPDATE_NORMAL, [] { return build_base_image({}); }},
    {"5810", "fw_5810", RYN_UPDATE_NORMAL, [] { return build_5810_image({}); }},
    {"5920", "fw_5920", RYN_UPDATE_NORMAL, [] { return build_banked_image({}); }},
    {"6cam", "fw_lpc4320", RYN_UPDATE_NORMAL, [] { return build_lpc4320_image({}); }},
};

ryn_handle reset_sim(void *) {
    return ryn_sim_reset();
}

ryn_handle to_update_mode(void *, uint32_t, uint32_t, uint32_t, uint32_t) {
    if (!ryn_set_dev_mode(ryn_sim_handle(), 1, nullptr)) return RYN_INVALID_HANDLE;
    return ryn_sim_reset();
}

// One update of family f from a fresh device, followed or saved once, with
// the resets' waits or without them.
void run_update(benchmark::State &state, bool followed, bool waits) {
    const Family &f = families[state.range(0)];
    const ryn::bench::ImageOnDisk on_disk(f.image, f.build());
    const std::string saved = ryn::bench::run_file(std::string(f.image) + ".json").string();
    const std::u16string path = on_disk.path.u16string();
    if (!waits) ryn::platform::set_sleep_hook([](uint32_t) {});
    ryn::bench::PerKeyTimer timer;
    for (auto _ : state) {
        timer.pause(state);
        ryn_sim_create(f.name, nullptr);
        ryn_sim_save(saved.c_str());
        timer.resume(state);
        if (followed) ryn_sim_follow(saved.c_str());
        fw_update_arg arg;
        ryn_fw_update_init_arg(&arg, ryn_sim_handle(), reinterpret_cast<const ryn_wchar *>(path.c_str()),
                               nullptr, f.mode);
        arg.dev_reset_fn = reset_sim;
        arg.set_update_hdr_fn = to_update_mode;
        if (!ryn_fw_update(&arg)) state.SkipWithError("the update failed");
        ryn_sim_follow(nullptr);
        ryn_sim_save(saved.c_str());  // ryn's save at the end of the run
    }
    if (!waits) ryn::platform::set_sleep_hook({});
    const std::string kind = std::string(waits ? "" : "no wait ") + f.name;
    const double per_update = timer.finish(state, (followed ? "followed " : "once ") + kind, 1);
    if (followed) ryn::bench::print_ratio(state, "vs_saved_once", per_update, "once " + kind);
    state.SetLabel(f.name);
}

void BM_UpdateSavedOnce(benchmark::State &state) { run_update(state, false, true); }
void BM_UpdateFollowed(benchmark::State &state) { run_update(state, true, true); }
void BM_UpdateSavedOnceNoWait(benchmark::State &state) { run_update(state, false, false); }
void BM_UpdateFollowedNoWait(benchmark::State &state) { run_update(state, true, false); }

BENCHMARK(BM_UpdateSavedOnce)->DenseRange(0, 3)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateFollowed)->DenseRange(0, 3)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateSavedOnceNoWait)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateFollowedNoWait)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
