#include "frame/record_write.h"

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "text/checked_format.h"

namespace ryn::frame {

// The preview a call on this thread runs, innermost first. A preview lives
// only inside its export's call, under the library lock; a SET that a
// callback starts on another block is no part of it and writes as always.
struct PreviewAccess {
    static thread_local const PreviewScope *current;

    static const PreviewScope *of(const cali_info_arg &arg) {
        for (const PreviewScope *p = current; p; p = p->outer_)
            if (p->arg_ == &arg) return p;
        return nullptr;
    }
    static ryn_change_fn change_fn(const PreviewScope &p) { return p.change_fn_; }
};
thread_local const PreviewScope *PreviewAccess::current = nullptr;

PreviewScope::PreviewScope(const cali_info_arg &arg, ryn_change_fn change_fn)
    : outer_(PreviewAccess::current), arg_(&arg), change_fn_(change_fn) {
    PreviewAccess::current = this;
}

PreviewScope::~PreviewScope() { PreviewAccess::current = outer_; }

namespace {

void no_message(void *, const ryn_wchar *, va_list) {}

// One key of a GET's dump.
struct DumpedKey {
    std::u16string section, key, value;
};
using Dumped = std::vector<DumpedKey>;

// The record as a GET would write it, every section in the file's order;
// nothing when the dump fails.
std::optional<Dumped> dumped(const RecordDump &dump, std::span<const uint8_t> record) {
    platform::IniFile ini = platform::IniFile::in_memory();
    if (!dump(record, ini)) return std::nullopt;
    Dumped keys;
    for (const std::u16string &section : ini.section_names())
        for (auto &[key, value] : ini.entries(section)) keys.push_back({section, std::move(key), std::move(value)});
    return keys;
}

bool same(const std::optional<Dumped> &a, const std::optional<Dumped> &b) {
    if (!a || !b) return false;
    return std::equal(a->begin(), a->end(), b->begin(), b->end(), [](const DumpedKey &x, const DumpedKey &y) {
        return std::tie(x.section, x.key, x.value) == std::tie(y.section, y.key, y.value);
    });
}

// Keys that say which unit or which record a file belongs to: the unit's
// serial number, vendor and product id; the record's (or its algorithm
// block's) length and version; the controller it was read from.
bool identifies(std::u16string_view key) {
    static constexpr std::u16string_view keys[] = {u"serial_num", u"vid",           u"pid",
                                                   u"length",     u"version",       u"major_version",
                                                   u"minor_version", u"controller"};
    for (std::u16string_view k : keys)
        if (k.size() == key.size() &&
            std::equal(k.begin(), k.end(), key.begin(), [](char16_t a, char16_t b) {
                auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
                return lower(a) == lower(b);
            }))
            return true;
    return false;
}

const ryn_wchar *wide(const std::u16string &s) { return reinterpret_cast<const ryn_wchar *>(s.c_str()); }

const DumpedKey *find(const Dumped &keys, const DumpedKey &k) {
    for (const DumpedKey &d : keys)
        if (d.section == k.section && d.key == k.key) return &d;
    return nullptr;
}

// Every key whose value differs: the after record's keys in their order,
// then the keys only the device's record has.
void report_key_changes(const cali_info_arg &arg, ryn_change_fn fn, const Dumped &before, const Dumped &after) {
    for (const DumpedKey &k : after) {
        const DumpedKey *was = find(before, k);
        if (was && was->value == k.value) continue;
        fn(arg.user_data, wide(k.section), wide(k.key), was ? wide(was->value) : nullptr, wide(k.value),
           identifies(k.key) ? RYN_CHANGE_IDENTITY : 0u);
    }
    for (const DumpedKey &k : before)
        if (!find(after, k))
            fn(arg.user_data, wide(k.section), wide(k.key), wide(k.value), nullptr,
               identifies(k.key) ? RYN_CHANGE_IDENTITY : 0u);
}

// The bytes that differ while no key of a GET shows them: a run of differing
// bytes is taken onto the device's record alone; when the GET's keys of that
// record are the device's own, no key names the run. Otherwise the run is
// halved until each part is either shown by a key or named by none.
class HiddenBytes {
  public:
    HiddenBytes(const RecordDump &dump, std::span<const uint8_t> before, std::span<const uint8_t> after,
                const std::optional<Dumped> &shown)
        : dump_(dump), before_(before), after_(after), shown_(shown), trial_(before.begin(), before.end()) {}

    std::vector<std::pair<size_t, size_t>> ranges() {
        const size_t n = std::min(before_.size(), after_.size());
        for (size_t at = 0; at < n;) {
            if (before_[at] == after_[at]) {
                ++at;
                continue;
            }
            size_t end = at;
            while (end < n && before_[end] != after_[end]) ++end;
            look(at, end);
            at = end;
        }
        return found_;
    }

  private:
    void look(size_t from, size_t to) {
        std::copy(after_.begin() + from, after_.begin() + to, trial_.begin() + from);
        const bool hidden = same(dumped(dump_, trial_), shown_);
        std::copy(before_.begin() + from, before_.begin() + to, trial_.begin() + from);
        if (hidden) {
            if (!found_.empty() && found_.back().second == from) found_.back().second = to;
            else found_.emplace_back(from, to);
            return;
        }
        if (to - from == 1) return;
        const size_t mid = from + (to - from) / 2;
        look(from, mid);
        look(mid, to);
    }

    const RecordDump &dump_;
    std::span<const uint8_t> before_, after_;
    const std::optional<Dumped> &shown_;
    std::vector<uint8_t> trial_;
    std::vector<std::pair<size_t, size_t>> found_;
};

void report_changes(const cali_info_arg &arg, ryn_change_fn fn, std::span<const uint8_t> before,
                    std::span<const uint8_t> after, const RecordDump &dump) {
    const std::optional<Dumped> was = dumped(dump, before);
    const std::vector<std::pair<size_t, size_t>> hidden = HiddenBytes(dump, before, after, was).ranges();
    const std::optional<Dumped> will = dumped(dump, after);
    if (was && will) report_key_changes(arg, fn, *was, *will);
    else if (will) report_key_changes(arg, fn, {}, *will);
    for (const auto &[from, to] : hidden) {
        const std::u16string key =
            to - from == 1 ? text::format_checked(u"byte %u", static_cast<unsigned>(from))
                           : text::format_checked(u"bytes %u-%u", static_cast<unsigned>(from),
                                                  static_cast<unsigned>(to - 1));
        fn(arg.user_data, wide(u""), wide(key), nullptr, nullptr, 0u);
    }
}

}  // namespace

bool is_preview(const cali_info_arg &arg) { return PreviewAccess::of(arg) != nullptr; }

cali_info_arg silent(const cali_info_arg &arg) {
    cali_info_arg quiet = arg;
    quiet.msg_fn = &no_message;
    quiet.progress_fn = nullptr;
    return quiet;
}

int write_record(const cali_info_arg &arg, std::span<const uint8_t> before, std::span<const uint8_t> after,
                 const RecordDump &dump, const std::function<int()> &write) {
    const PreviewScope *preview = PreviewAccess::of(arg);
    if (!preview) return write();
    if (const ryn_change_fn fn = PreviewAccess::change_fn(*preview)) report_changes(arg, fn, before, after, dump);
    return 1;
}

}  // namespace ryn::frame
