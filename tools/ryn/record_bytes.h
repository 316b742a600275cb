// A record as the device library hands it over, byte for byte: what a backup
// keeps beside the record's INI file, and what ryn compares to say that a
// record is identical, or which bytes a SET moved. An INI file names only the
// values of its keys; the bytes between them (reserved words, parameters no
// definition file names, what a string leaves after its terminator) are seen
// here only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli.h"
#include "ryn_usr.h"

namespace ryn::cli {

struct RecordKind;

// The record of kind of the controller global names (--6cam-dev on a
// six-camera system, else the one controller), read through the device
// library's own reader into a buffer as the library passes it (its first word
// the buffer's size where the reader takes one). Throws Failure naming the read
// when the device library offers no reader or the read fails.
std::vector<uint8_t> read_record_bytes(ryn_handle handle, const GlobalOptions &global, const RecordKind &kind);

// Per byte of record: whether a key of the record's INI form names it (a GET
// writes it, a SET reads it), for the record of kind read from a controller
// of family ("base", "5810", "5920", "6cam"; six_cam_dev 255, 1 or 2 on a
// six-camera system). A parameter counts where the definition file beside
// ryn names it; a string up to its terminator, or as a whole field where it
// differs from the string of changed_from (the same record before or after a
// SET; empty: none).
std::vector<bool> keyed_bytes(const std::string &family, unsigned six_cam_dev, const RecordKind &kind,
                              std::span<const uint8_t> record, std::span<const uint8_t> changed_from = {});

// A run of bytes, first to last, where two records differ, and whether keys of
// the INI form name none, some or all of them.
struct RecordDifference {
    enum class Keys { none, some, all };
    size_t first = 0;
    size_t last = 0;
    Keys keys = Keys::none;
    size_t unnamed = 0;  // of its bytes, those no key names
};

// The runs where left and right differ (a byte one of them lacks differs),
// keys looked up in keyed (bytes past its end are named by no key).
std::vector<RecordDifference> compare_records(std::span<const uint8_t> left, std::span<const uint8_t> right,
                                              const std::vector<bool> &keyed);

// "5 bytes in 2 runs, 4 of them named by no key: bytes 16-19 (no key covers
// them), byte 1030 (a key covers it)": the count, then the first runs of a
// long list with how many more.
std::string differences_text(const std::vector<RecordDifference> &differences);
// How many bytes the runs hold.
size_t differing_bytes(const std::vector<RecordDifference> &differences);

// The bytes a backup keeps of one record, found through the manifest beside
// an INI file a backup holds.
struct BackedUpRecord {
    std::string file;           // the bytes' file, beside the INI file
    unsigned device = 0;        // the controller it was read from (0: the one controller)
    std::vector<uint8_t> bytes;
};
// The record bytes the backup holding ini_file keeps for it: none when the
// INI file's folder holds no manifest, or its manifest keeps no bytes for it
// (a backup of an older ryn). Throws Failure when the manifest names bytes
// that are missing or do not match their SHA-256.
std::optional<BackedUpRecord> backed_up_record(const std::string &ini_file);

// The device's record against the bytes a backup keeps for ini_file (cali
// diff, info diff): compared only when the backup keeps bytes of that record
// for the controller one names (one.six_cam_dev; 0 for the one controller).
struct WholeRecordComparison {
    bool compared = false;
    std::string file;  // the backed-up record
    std::vector<RecordDifference> differences;
};
WholeRecordComparison compare_with_backup(ryn_handle handle, const GlobalOptions &one, const RecordKind &kind,
                                          const std::string &ini_file);
// Says what a comparison found where it found a difference, each line begun
// with indent ("the whole record differs from 'bk/cali.bin' in N bytes: ..."),
// and with --json adds it to the report's "records" ({device, file, same,
// differing_bytes, differences}).
void print_whole_record(const WholeRecordComparison &comparison, const char *indent, unsigned device);

// A failure found after a SET wrote its record: the record read back moved
// where no key names it, or could not be read back.
class WrittenRecordFailure : public Failure {
public:
    using Failure::Failure;
};

// After a SET of kind: the record read back (after) against the record read
// just before the SET (before). A byte may move only where a key the SET
// changed names it (where a key names it, before or after); any other byte
// that moved came from a damaged read or write, not from the file. Throws
// WrittenRecordFailure naming the bytes and how to put the record back (restore_hint).
void check_set_moved_only_keys(const GlobalOptions &global, const std::string &family, const RecordKind &kind,
                               std::span<const uint8_t> before, std::span<const uint8_t> after,
                               const std::string &restore_hint);

// The help text of what a SET checks after its write.
extern const char *const set_check_help;

}  // namespace ryn::cli
