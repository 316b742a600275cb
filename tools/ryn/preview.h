// What a SET of a file would do, as the library's preview of that SET tells
// it (ryn_cali_info_preview, ryn_dev_info_preview): the SET's own reading of
// the file, its checks and refusals, and every value it would change. The
// dry runs, the identity guard of info set and the diffs of cali and info
// all stand on it, so a line that the SET applies is never invisible to them.
#pragma once

#include <string>
#include <vector>

#include "ini_compare.h"
#include "operation.h"
#include "ryn_usr.h"

namespace ryn::cli {

class Host;

struct SetPreview {
    int32_t result = 0;      // the library's verdict: 1 when the SET would go through
    IniComparison changes;   // each key the SET would change: left the device's value, right the file's
                             // (only_right: a key the record gains, only_left: one it loses)
    std::vector<std::string> hidden;  // byte ranges the SET would change that no key shows ("bytes 16-31")
    std::vector<std::string> identity;  // "serial number A on the device, B in the file", per unit identity key

    bool no_change() const { return changes.keys.empty() && hidden.empty(); }
};

// The library's preview of a SET of file (kind; request: the file form and
// RYN_FLAG_FOREIGN_FILE as the SET takes them; global's
// --6cam-dev) on handle; the library's messages go to host as a SET's do.
SetPreview preview_set(ryn_handle handle, Host &host, const GlobalOptions &global, const RecordKind &kind,
                       const std::string &file, uint32_t request);

// The preview's changes as the report's array key ("changes", "differences"):
// each {device, section, key, kind, left, right}; a byte range has kind "bytes".
void report_preview(const char *key, const SetPreview &preview, unsigned device);
// Only its byte ranges (the keys went with print_differences).
void report_hidden_bytes(const char *key, const SetPreview &preview, unsigned device);

// The value of key in the record's own section of file (a GET's "controller"
// key, say); empty when it has none.
std::string record_key(const std::string &file, const RecordKind &kind, const char *key);

}  // namespace ryn::cli
