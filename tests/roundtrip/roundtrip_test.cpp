// Random records through GET and SET, on every family and record kind: the
// simulated device is given a record, a GET writes its file, and a SET of
// that file (unchanged, or with one value edited) must either refuse, with a
// message and nothing written, or leave exactly the record the file says:
//   - random: every byte random but the record's headers (lengths and
//     versions, of the record and of its algorithm block);
//   - described: only the fields the GET file shows random, the rest as the
//     simulator makes the record;
//   - edit: one key of the GET file of a described record set to a limit of
//     its form; an accepted edit must read back as written, and editing it
//     back must give the record it started from, byte for byte (an edit
//     changes only what it names).
// Strings are made of printable characters a file can hold (what a GET
// refuses is no concern here), with random bytes behind their terminator in
// the random mode.
// The seed and the records per kind and mode come from RYN_ROUNDTRIP_SEED
// and RYN_ROUNDTRIP_RECORDS (default: a few records, for CI); each case
// prints its figures: records, exact, refused (with the first reasons).
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "formats/algo_block.h"
#include "formats/cali_record.h"
#include "formats/model_cfg_record.h"
#include "formats/other_cali_record.h"
#include "formats/other_model_cfg_record.h"
#include "frame/definitions.h"
#include "platform/ini_file.h"
#include "ryn_usr.h"
#include "sim/ryn_sim.h"
#include "support/capture.h"
#include "support/sim_records.h"
#include "support/tmpdir.h"
#include "text/field_number.h"
#include "text/text.h"

namespace ryn::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using frame::DefinitionFile;

enum class Request { calibration, model_configuration };
enum class Mode { random, described, edit };

// A byte range of a record.
struct Range {
    size_t offset, width;
};

struct Kind {
    const char *name;
    const char *family;
    const char *options;  // JSON for ryn_sim_create
    const char *record;   // the record the request reaches
    uint32_t flags;       // six-camera device bits
    Request request;
    DefinitionFile definitions;
};

const Kind kKinds[] = {
    {"base_cali_v10", "base", R"({"cali_version":10})", "cali", 0, Request::calibration, DefinitionFile::cali_base},
    {"base_cali_v9", "base", R"({"cali_version":9})", "cali", 0, Request::calibration, DefinitionFile::cali_base},
    {"base_model_0x100", "base", R"({"model_version":256})", "model-cfg", 0, Request::model_configuration,
     DefinitionFile::algo_base},
    {"base_model_0x101", "base", R"({"model_version":257})", "model-cfg", 0, Request::model_configuration,
     DefinitionFile::algo_base},
    {"base_model_0x102_algo_0x102", "base", R"({"model_version":258,"algo_version":258})", "model-cfg", 0,
     Request::model_configuration, DefinitionFile::algo_base},
    {"base_model_0x102_algo_0x103", "base", R"({"model_version":258,"algo_version":259})", "model-cfg", 0,
     Request::model_configuration, DefinitionFile::algo_base},
    {"base_model_0x102_algo_0x104", "base", R"({"model_version":258,"algo_version":260})", "model-cfg", 0,
     Request::model_configuration, DefinitionFile::algo_base},
    {"base_model_0x103", "base", R"({"model_version":259})", "model-cfg", 0, Request::model_configuration,
     DefinitionFile::algo_base},
    {"c5810_cali", "5810", nullptr, "cali", 0, Request::calibration, DefinitionFile::cali_5810},
    {"c5810_model", "5810", nullptr, "model-cfg", 0, Request::model_configuration, DefinitionFile::algo_5810},
    {"c5920_cali", "5920", nullptr, "cali", 0, Request::calibration, DefinitionFile::cali_5920},
    {"c5920_model", "5920", nullptr, "model-cfg", 0, Request::model_configuration, DefinitionFile::algo_5920},
    {"sixcam_4320_cali", "6cam", nullptr, "255/cali", 0, Request::calibration, DefinitionFile::cali_6cam_4320},
    {"sixcam_4320_model", "6cam", nullptr, "255/model-cfg", 0, Request::model_configuration,
     DefinitionFile::algo_6cam_4320},
    {"sixcam_5810_cali", "6cam", nullptr, "1/cali", RYN_FLAG_6CAM_DEV1, Request::calibration,
     DefinitionFile::cali_6cam_5810},
    {"sixcam_5810_model", "6cam", nullptr, "2/model-cfg", RYN_FLAG_6CAM_DEV2, Request::model_configuration,
     DefinitionFile::algo_6cam_5810},
};

std::string env_or(const char *name, const char *fallback) {
    const char *v = std::getenv(name);
    return v && *v ? v : fallback;
}

// --- What a record holds -------------------------------------------------------

bool is_base(const Kind &k) {
    return std::string(k.family) == "base";
}

const devinfo::ModelCfgForm &base_form(const Bytes &record) {
    return *devinfo::model_cfg_form(devinfo::ModelCfgRecord::version(record));
}

const calibration::OtherCaliLayout &other_cali(const Kind &k) {
    return std::string(k.family) == "5920" ? calibration::cali_layout_5920 : calibration::cali_layout_5810;
}

const devinfo::OtherModelCfgLayout &other_model(const Kind &k) {
    return std::string(k.family) == "5920" ? devinfo::model_cfg_layout_0x300 : devinfo::model_cfg_layout_0x200;
}

// The algorithm block of a base model configuration record (none: width 0).
Range base_algo_block(const Bytes &record) {
    const devinfo::ModelCfgForm &f = base_form(record);
    return {f.algo_block.offset, f.algo_block.width};
}

// The bytes a record keeps in every mode: its header and its algorithm
// block's header.
std::vector<Range> headers(const Kind &k, const Bytes &record) {
    if (k.request == Request::calibration) return {{0, 3}};
    std::vector<Range> h = {{0, 4}};
    if (is_base(k)) {
        const Range block = base_algo_block(record);
        if (block.width) h.push_back({block.offset, 4});
    } else if (other_model(k).algo_header) {
        h.push_back({other_model(k).algo_length.offset, 4});
    }
    return h;
}

// The string fields of a model configuration record (20 UTF-16 units each).
std::vector<Range> strings(const Kind &k, const Bytes &record) {
    std::vector<Range> s;
    if (k.request != Request::model_configuration) return s;
    if (is_base(k)) {
        for (const layout::Field &f : base_form(record).strings)
            if (f.width) s.push_back({f.offset, f.width});
    } else {
        for (const layout::Field &f : devinfo::OtherModelCfgLayout::strings) s.push_back({f.offset, f.width});
    }
    return s;
}

void add(std::vector<Range> &out, const layout::Field &f) {
    if (f.width) out.push_back({f.offset, f.width});
}
void add(std::vector<Range> &out, const layout::Array &a, size_t first, size_t count) {
    for (size_t n = first; n < first + count && n < a.count; ++n) out.push_back({a.offset + a.width * n, a.width});
}

// The fields a GET file shows, by the definition table the GET loaded.
std::vector<Range> described(const Kind &k, const Bytes &record, const frame::DefinitionTable &defs) {
    std::vector<Range> d;
    namespace C = calibration::cali_record;
    if (k.request == Request::calibration && is_base(k)) {
        add(d, C::camera_words);
        add(d, C::post_cali);
        add(d, C::sensor_table);
        add(d, C::nf_profile);
        if (C::version.get(record) == 10) {
            for (size_t n = 0; n < defs.size(); ++n)
                if (defs[n].present) add(d, C::param(n));
        } else {
            for (const layout::Field &f : {C::polynomials, C::positions, C::thresholds, C::poly_sel, C::jig_cam,
                                           C::jig_cam01, C::jig_cam12})
                add(d, f);
        }
    } else if (k.request == Request::calibration) {
        const calibration::OtherCaliLayout &l = other_cali(k);
        for (size_t n = 0; n < defs.size() && n < l.values.count; ++n)
            if (defs[n].present) add(d, l.values, n, 1);
        add(d, l.fw_params, 0, l.fw_params.count);
        add(d, l.params, l.first_exchanged, l.exchanged);
    } else if (is_base(k)) {
        const devinfo::ModelCfgForm &f = base_form(record);
        for (const layout::Field &field : {f.vid, f.pid, f.bcd_device, f.led_async, f.led_delay_us,
                                           f.update_refresh, f.resolution_x, f.resolution_y, f.physical_x,
                                           f.physical_y, f.sensor_dsp})
            add(d, field);
        if (f.algo_block.width) {
            const auto block = f.algo_block.bytes(std::span<const uint8_t>(record));
            const uint32_t version = f.version == 0x101 ? 0x101 : devinfo::AlgoBlock::version(block);
            if (f.version == 0x103) {
                for (size_t n = 0; n < defs.size() && n < devinfo::AlgoBlock::host_slots; ++n)
                    if (defs[n].present) d.push_back({f.algo_block.offset + devinfo::AlgoBlock::value_offset(n), 4});
            } else {
                for (size_t i = 0; i < devinfo::algo_field_count(version); ++i)
                    d.push_back({f.algo_block.offset + devinfo::AlgoBlock::value_offset(i), 4});
            }
        }
    } else {
        const devinfo::OtherModelCfgLayout &l = other_model(k);
        add(d, devinfo::OtherModelCfgLayout::vid);
        add(d, devinfo::OtherModelCfgLayout::pid);
        add(d, devinfo::OtherModelCfgLayout::bcd_device);
        add(d, l.sys_params, 0, l.sys_params.count);
        add(d, l.fw_params, 0, l.fw_params.count);
        for (size_t n = 0; n < defs.size() && n < l.algo_slots.count; ++n)
            if (defs[n].present) add(d, l.algo_slots, n, 1);
    }
    return d;
}

// --- Requests ------------------------------------------------------------------

struct Outcome {
    int result = 0;
    std::u16string messages;
};

Outcome request(const Kind &k, const fs::path &file, uint32_t flags) {
    Capture capture;
    const std::u16string name = file.u16string();
    cali_info_arg arg;
    Outcome out;
    if (k.request == Request::calibration) {
        ryn_cali_info_init_arg(&arg, ryn_sim_handle(), w(name), flags | k.flags);
        capture.attach(arg);
        out.result = ryn_cali_info(&arg);
    } else {
        ryn_dev_info_init_arg(&arg, ryn_sim_handle(), w(name), flags | k.flags | RYN_DEV_MODEL_CFG);
        capture.attach(arg);
        out.result = ryn_dev_info(&arg);
    }
    // The warnings of keys a file lacks are no reason; the rest are.
    for (const std::u16string &m : capture.messages)
        if (m.rfind(u"[Warning] Missing", 0) != 0) out.messages += m;
    return out;
}

Outcome get(const Kind &k, const fs::path &file) {
    std::error_code ec;
    fs::remove(file, ec);
    return request(k, file, RYN_FLAG_GET);
}

// --- Random records --------------------------------------------------------------

class Random {
  public:
    explicit Random(uint64_t seed) : gen_(seed) {}
    uint32_t bits() { return static_cast<uint32_t>(gen_()); }
    size_t below(size_t n) { return static_cast<size_t>(gen_() % n); }
    void fill(Bytes &b, Range r) {
        for (size_t i = r.offset; i < r.offset + r.width && i < b.size(); ++i) b[i] = static_cast<uint8_t>(gen_());
    }

  private:
    std::mt19937_64 gen_;
};

// A printable string of 0 to 20 characters in each string field; behind
// its terminator random bytes (random mode) or zeros.
void put_strings(const Kind &k, Bytes &record, Random &rnd, bool random_tail) {
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 _.-#";
    for (const Range &s : strings(k, record)) {
        const size_t units = s.width / 2, length = rnd.below(units + 1);
        for (size_t i = 0; i < units; ++i) {
            uint16_t c = 0;
            if (i < length) c = static_cast<uint8_t>(kChars[rnd.below(sizeof kChars - 1)]);
            else if (i > length && random_tail) c = static_cast<uint16_t>(rnd.bits());
            record[s.offset + 2 * i] = static_cast<uint8_t>(c);
            record[s.offset + 2 * i + 1] = static_cast<uint8_t>(c >> 8);
        }
    }
}

Bytes make_record(const Kind &k, Mode mode, const Bytes &base, const frame::DefinitionTable &defs, Random &rnd) {
    Bytes r = base;
    if (mode == Mode::random) {
        rnd.fill(r, {0, r.size()});
        for (const Range &h : headers(k, base)) std::copy_n(base.begin() + h.offset, h.width, r.begin() + h.offset);
    } else {
        for (const Range &d : described(k, base, defs)) rnd.fill(r, d);
        if (k.request == Request::calibration && is_base(k))  // nf_cam: bits 0-1 of byte 3
            r[3] = static_cast<uint8_t>((r[3] & ~3u) | (rnd.bits() & 3));
    }
    put_strings(k, r, rnd, mode == Mode::random);
    return r;
}

// --- Files -----------------------------------------------------------------------

using Entries = std::map<std::pair<std::u16string, std::u16string>, std::u16string>;

Entries entries(const fs::path &file) {
    const platform::IniFile ini(file.u16string());
    Entries out;
    for (const std::u16string &section : ini.section_names())
        for (const auto &[key, value] : ini.entries(section)) out[{section, key}] = value;
    return out;
}

// Two values the same as the library reads them: field by field (split at
// commas), as words without regard to case, as integers or as float bits.
bool same_value(std::u16string_view a, std::u16string_view b) {
    auto field = [](std::u16string_view &s) {
        const size_t comma = s.find(u',');
        std::u16string_view f = s.substr(0, comma);
        s = comma == std::u16string_view::npos ? std::u16string_view() : s.substr(comma + 1);
        return f;
    };
    bool more = true;
    while (more) {
        const std::u16string_view fa = field(a), fb = field(b);
        more = !a.empty() || !b.empty();
        if (fa == fb) continue;
        const text::IntegerField any{.bits = 32, .base = 0, .negatives = true};
        const auto ia = text::integer_field(fa, any), ib = text::integer_field(fb, any);
        if (ia && ib && *ia == *ib) continue;
        // A negative number of a 16-bit field comes back as its two's complement.
        if (ia && ib && (*ia & 0xFFFF) == *ib && *ia >= 0xFFFF8000u) continue;
        if (ia && ib && (*ib & 0xFFFF) == *ia && *ib >= 0xFFFF8000u) continue;
        // Floats by their bits, or equal as numbers (-0.0 into an integer field gives 0).
        const auto xa = text::float_field(fa), xb = text::float_field(fb);
        if (xa && xb && (std::bit_cast<uint32_t>(*xa) == std::bit_cast<uint32_t>(*xb) || *xa == *xb)) continue;
        std::u16string la(fa), lb(fb);
        for (auto *s : {&la, &lb})
            for (char16_t &c : *s)
                if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
        if (la != lb) return false;
    }
    return true;
}

// A limit of the value's form.
std::u16string limit_of(std::u16string_view value, Random &rnd) {
    static const char16_t *const kIntegers[] = {u"0", u"1", u"255", u"256", u"65535", u"65536", u"2147483647",
                                                u"2147483648", u"4294967295", u"4294967296", u"-1", u"-2147483648"};
    static const char16_t *const kHex[] = {u"0x00", u"0xff", u"0xffff", u"0x10000", u"0xffffffff", u"0x100000000"};
    static const char16_t *const kFloats[] = {u"+3.4028234664e+38", u"-3.4028234664e+38", u"+1.4012984643e-45",
                                              u"+inf", u"-inf", u"+nan", u"+3.5e+38", u"-0.0", u"16777217"};
    const size_t comma = value.find(u',');
    if (comma != std::u16string_view::npos) {
        // A switch word and numbers: one number (or the word) to a limit.
        std::vector<std::u16string> fields;
        std::u16string_view rest = value;
        for (size_t c; (c = rest.find(u',')) != std::u16string_view::npos; rest.remove_prefix(c + 1))
            fields.emplace_back(rest.substr(0, c));
        fields.emplace_back(rest);
        const size_t i = rnd.below(fields.size());
        if (i == 0)
            fields[0] = fields[0] == u"enable" ? u"Disable" : u"ENABLE";
        else if (fields[i].rfind(u"cam", 0) == 0)
            fields[i] = u"cam" + text::numbered(u"", static_cast<unsigned>(rnd.below(9)));
        else
            fields[i] = kIntegers[rnd.below(10)];
        std::u16string out;
        for (size_t f = 0; f < fields.size(); ++f) out += (f ? u"," : u"") + fields[f];
        return out;
    }
    if (value.rfind(u"0x", 0) == 0) return kHex[rnd.below(std::size(kHex))];
    if (text::float_field(value) && !text::integer_field(value, text::prefixed_field(32)))
        return kFloats[rnd.below(std::size(kFloats))];
    if (text::integer_field(value, {.bits = 32, .base = 0, .negatives = true})) return kIntegers[rnd.below(std::size(kIntegers))];
    // A string: 0 to 21 characters.
    std::u16string s;
    for (size_t i = 0, n = rnd.below(22); i < n; ++i) s += static_cast<char16_t>(u'a' + rnd.below(26));
    return s;
}

// --- The run -----------------------------------------------------------------------

struct Figures {
    size_t records = 0, exact = 0, refused = 0, not_read = 0;
    std::map<std::string, size_t> reasons;  // first line of each refusal
    std::vector<std::string> faults;
};

void count_refusal(Figures &f, const std::u16string &messages) {
    ++f.refused;
    std::string first = text::to_utf8(messages.substr(0, messages.find(u'\n')));
    // The reasons grouped without their numbers and paths.
    for (char &c : first)
        if (c >= '0' && c <= '9') c = '#';
    if (const size_t bracket = first.find("file ["); bracket != std::string::npos) {
        const size_t close = first.find(']', bracket);
        if (close != std::string::npos) first.replace(bracket + 6, close - bracket - 6, "...");
    }
    ++f.reasons[first.substr(0, 160)];
}

std::string differences(const Bytes &a, const Bytes &b) {
    std::string out;
    size_t shown = 0;
    for (size_t i = 0; i < a.size() && i < b.size() && shown < 8; ++i)
        if (a[i] != b[i]) {
            out += " byte " + std::to_string(i) + ": " + std::to_string(a[i]) + " -> " + std::to_string(b[i]) + ";";
            ++shown;
        }
    if (a.size() != b.size()) out += " size " + std::to_string(a.size()) + " -> " + std::to_string(b.size());
    return out;
}

void run_kind(const Kind &k, Mode mode, size_t count, uint64_t seed, const fs::path &dir, Figures &f) {
    ASSERT_NE(ryn_sim_create(k.family, k.options), RYN_INVALID_HANDLE) << ryn_sim_last_error();
    const Bytes made = record(k.record);
    const fs::path file = dir / "record.ini", first = dir / "first.ini";
    // A GET of the record as made loads the definition table.
    ASSERT_EQ(get(k, first).result, 1);
    const frame::DefinitionTable &defs = frame::definition_table(k.definitions);
    Random rnd(seed);
    for (size_t i = 0; i < count; ++i) {
        const Bytes start = make_record(k, mode, made, defs, rnd);
        set_record(k.record, start);
        ++f.records;
        const Outcome got = get(k, file);
        if (!got.result) {
            ++f.not_read;
            count_refusal(f, got.messages);
            continue;
        }
        std::string what = "record " + std::to_string(i);
        if (mode == Mode::edit) {
            // One key to a limit of its form.
            const Entries before = entries(file);
            auto it = before.begin();
            std::advance(it, static_cast<long>(rnd.below(before.size())));
            const std::u16string edited = limit_of(it->second, rnd);
            platform::IniFile ini(file.u16string());
            ini.set(it->first.first, it->first.second, edited);
            ASSERT_TRUE(ini.commit());
            what += ", [" + text::to_utf8(it->first.first) + "] " + text::to_utf8(it->first.second) + " = " +
                    text::to_utf8(edited) + " (was " + text::to_utf8(it->second) + ")";
            const Outcome set = request(k, file, RYN_FLAG_SET);
            const Bytes after = record(k.record);
            if (!set.result) {
                if (after != start) f.faults.push_back(what + ": refused, yet written:" + differences(start, after));
                else count_refusal(f, set.messages);
                continue;
            }
            // It reads back as written; every other key as before.
            const fs::path back = dir / "back.ini";
            if (!get(k, back).result) {
                f.faults.push_back(what + ": no GET after the SET");
                continue;
            }
            Entries expected = before;
            expected[it->first] = edited;
            const Entries now = entries(back);
            bool same = now.size() == expected.size();
            std::string diff;
            for (const auto &[key, value] : expected) {
                const auto n = now.find(key);
                if (n == now.end() || !same_value(n->second, value)) {
                    same = false;
                    diff = text::to_utf8(key.second) + " reads back as " +
                           (n == now.end() ? std::string("nothing") : text::to_utf8(n->second));
                    break;
                }
            }
            if (!same) {
                f.faults.push_back(what + ": accepted, but " + (diff.empty() ? "the keys differ" : diff));
                continue;
            }
            // Edited back, the record is the one it started from.
            platform::IniFile undo(back.u16string());
            undo.set(it->first.first, it->first.second, it->second);
            ASSERT_TRUE(undo.commit());
            const Outcome restore = request(k, back, RYN_FLAG_SET);
            const Bytes restored = record(k.record);
            if (!restore.result)
                f.faults.push_back(what + ": the edit back is refused: " + text::to_utf8(restore.messages));
            else if (restored != start)
                f.faults.push_back(what + ": edited back, the record differs:" + differences(start, restored));
            else
                ++f.exact;
            continue;
        }
        const Outcome set = request(k, file, RYN_FLAG_SET);
        const Bytes after = record(k.record);
        if (after != start)
            f.faults.push_back(what + (set.result ? ": set" : ": refused, yet written") + " with changes:" +
                               differences(start, after) + " " + text::to_utf8(set.messages));
        else if (!set.result)
            count_refusal(f, set.messages);
        else
            ++f.exact;
    }
}

struct Case {
    const Kind *kind;
    Mode mode;
};

std::string case_name(const ::testing::TestParamInfo<Case> &info) {
    const char *mode = info.param.mode == Mode::random ? "random" : info.param.mode == Mode::described ? "described" : "edit";
    return std::string(info.param.kind->name) + "_" + mode;
}

std::vector<Case> all_cases() {
    std::vector<Case> cases;
    for (const Kind &k : kKinds)
        for (Mode m : {Mode::random, Mode::described, Mode::edit}) cases.push_back({&k, m});
    return cases;
}

class RoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(RoundTrip, NoByteChangesWithoutARefusal) {
    const Case &c = GetParam();
    const size_t count = std::stoul(env_or("RYN_ROUNDTRIP_RECORDS", "4"));
    const uint64_t seed = std::stoull(env_or("RYN_ROUNDTRIP_SEED", "35")) * 1000003 +
                          static_cast<uint64_t>(&c.kind[0] - &kKinds[0]) * 3 + static_cast<uint64_t>(c.mode);
    Figures f;
    run_kind(*c.kind, c.mode, count, seed, scratch_dir(), f);
    std::string reasons;
    for (const auto &[reason, n] : f.reasons) reasons += "\n    " + std::to_string(n) + "x " + reason;
    std::printf("[roundtrip] %s: %zu records, %zu exact, %zu refused (%zu by the GET), %zu faults%s\n",
                case_name({c, 0}).c_str(), f.records, f.exact, f.refused, f.not_read, f.faults.size(),
                reasons.c_str());
    for (const std::string &fault : f.faults) ADD_FAILURE() << fault;
}

INSTANTIATE_TEST_SUITE_P(EveryKind, RoundTrip, ::testing::ValuesIn(all_cases()), case_name);

}  // namespace
}  // namespace ryn::test
