// The last step of every calibration and model-configuration SET: the device
// write of the record the file gave or, when the call is a preview of that
// SET (ryn_cali_info_preview, ryn_dev_info_preview), the report of what the
// write would change. Everything before this step (the device's record read,
// the file read and checked, every refusal and message) is the SET's own code
// either way, so a preview's verdict is the SET's verdict.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "platform/ini_file.h"
#include "ryn_usr.h"

namespace ryn::frame {

// How a GET writes a record, in the form the device reader and writer move
// it, into an INI store: the same conversion and keys as the GET's own dump.
// False when the record cannot be written so (a record of no known version).
using RecordDump = std::function<bool(std::span<const uint8_t> record, platform::IniFile &ini)>;

// The device write of a SET. Outside a preview of arg: write() and its result.
// Inside one: nothing is written; the change callback gets, in the GET's
// order, every key whose value a GET would write differently for after (the
// record write() would send) than for before (the device's record as read),
// then every range of bytes that differs between the two while no key shows
// it (its key "bytes A-B", both values null, section empty). Returns 1.
int write_record(const cali_info_arg &arg, std::span<const uint8_t> before, std::span<const uint8_t> after,
                 const RecordDump &dump, const std::function<int()> &write);

// While it lives, the SET of arg (this block, on this thread) is a preview
// that reports its changes to change_fn (may be null) instead of writing.
class PreviewScope {
  public:
    PreviewScope(const cali_info_arg &arg, ryn_change_fn change_fn);
    ~PreviewScope();
    PreviewScope(const PreviewScope &) = delete;
    PreviewScope &operator=(const PreviewScope &) = delete;

  private:
    const PreviewScope *outer_;
    friend struct PreviewAccess;
    const cali_info_arg *arg_;
    ryn_change_fn change_fn_;
};

// Whether a SET of arg is a preview: a step that acts on the device other
// than the write itself (the sensors switched off before it) is left out.
bool is_preview(const cali_info_arg &arg);

// A copy of arg whose messages and progress go nowhere: for the GET dumps a
// preview runs, which are no part of the SET and must not speak in its name.
cali_info_arg silent(const cali_info_arg &arg);

}  // namespace ryn::frame
