// The INI store. The file's bytes are kept once, as read, and its lines are
// known by where they start in them: a read decodes the one line it needs, and
// a write gives a line text of its own (a changed line, or a new one linked
// into the file order). Commit renders the bytes once: untouched lines are
// copied byte for byte, changed and new lines are encoded in the file's
// encoding. An index from (section, key), compared ASCII case-insensitively,
// to the line that holds the value makes every read and write O(1). Held in
// memory, a file costs its bytes and some twelve bytes a line; what a write
// changes costs its text.
//
// Rules of the format as this store reads it:
// - lines end with LF, CRLF or a lone CR; the last line may have no line end;
// - white space (space, tab, CR, LF, VT, FF, and Ctrl-Z, the end-of-file
//   character of old editors) around names and values is trimmed;
// - a line whose first non-blank character is ';' is a comment;
// - a line starting with '[' opens a section named by the text up to the first
//   ']' (anything after it is ignored); without a ']' it opens a section that
//   no name reaches, so its keys are never taken for the previous section's;
// - "key=value" splits at the first '='; a line without '=' (or with nothing
//   before it) is not a key: it is kept as it is and never read;
// - lines before the first section belong to no section and are never read;
// - the first occurrence of a section name is the section, as for the host's
//   own profile functions: a later repeat of the name (in any case) is kept
//   byte for byte, but its keys are neither read nor written, and new keys go
//   to the first occurrence;
// - a value wrapped in matching quotes ("..." or '...') loses them.
//
// Writes:
// - a new key goes right after the last key line of its section (or right
//   after the section line), so blank lines and comments that end a section
//   stay where they are; a new section goes to the end of the file;
// - a replaced value keeps the line's bytes up to the value (the key as the
//   file spells it, the spacing around '='); the old value and any white space
//   after it are replaced;
// - new and changed text is encoded like the file: UTF-8 with or without a
//   mark, or UTF-16 in the file's byte order. A file without a mark that holds
//   bytes that are not UTF-8 (read as Latin-1) gets its new text as UTF-8:
//   that reads back exactly, whatever bytes surround it;
// - new lines end with the file's most frequent line end (CRLF for a new file
//   or a file without any); a last line without a line end gets one when
//   something is added after it;
// - names and values that would change the file's structure are refused: line
//   breaks or NUL anywhere, ']' in a section name, '=' in a key, a key that is
//   empty or starts with ';' or '['.
//
// A path that is a symbolic link is written through to the file it points to;
// the file keeps its permission bits (and, where allowed, its owner).
#include "platform/ini_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/encoding.h"
#include "platform/host_fs.h"
#include "platform/os_error.h"
#include "platform/path.h"

namespace ryn::platform {
namespace {

// ---- Line ends -------------------------------------------------------------

enum class Eol : uint8_t { Lf, CrLf, Cr };

void append_eol(std::string &out, Eol eol, Encoding enc) {
    std::u16string_view text = u"\r";
    if (eol == Eol::Lf) text = u"\n";
    if (eol == Eol::CrLf) text = u"\r\n";
    encode(text, enc, out);
}

// Whether any of the eight bytes of x is b (the classic zero-byte test on x ^ b...b).
constexpr bool has_byte(uint64_t x, uint8_t b) {
    const uint64_t v = x ^ (0x0101010101010101ull * b);
    return ((v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull) != 0;
}

// Occurrences of b in bytes, found by memchr.
size_t count_byte(std::span<const uint8_t> bytes, uint8_t b) {
    size_t n = 0;
    const uint8_t *p = bytes.data(), *end = p + bytes.size();
    while (p < end) {
        const void *hit = std::memchr(p, b, static_cast<size_t>(end - p));
        if (!hit) break;
        ++n;
        p = static_cast<const uint8_t *>(hit) + 1;
    }
    return n;
}

// ---- Names and values ------------------------------------------------------

// Names and values are read from UTF-16 text, or straight from the bytes of a
// file that is all ASCII (one unit per byte): the helpers take either.
template <class C>
using Text = std::basic_string_view<C>;

// Ctrl-Z counts too: old editors end a file with it, and the host's own
// profile functions take it for a blank.
template <class C>
bool is_blank(C c) {
    return c == C(' ') || c == C('\t') || c == C('\r') || c == C('\n') || c == C('\v') ||
           c == C('\f') || c == C('\x1A');
}

template <class C>
Text<C> trim(Text<C> s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}
std::u16string_view trim(std::u16string_view s) {
    return trim<char16_t>(s);
}

// The value as a read returns it: trimmed, matching outer quotes removed.
template <class C>
Text<C> clean_value(Text<C> raw) {
    Text<C> v = trim(raw);
    if (v.size() >= 2 && v.front() == v.back() && (v.front() == C('"') || v.front() == C('\'')))
        v = v.substr(1, v.size() - 2);
    return v;
}
std::u16string_view clean_value(std::u16string_view raw) {
    return clean_value<char16_t>(raw);
}

char16_t fold(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

// Four units of s from i on, one per 16 bits, lowest first.
uint64_t four_units(Text<char16_t> s, size_t i) {
    uint64_t chunk;
    std::memcpy(&chunk, s.data() + i, sizeof chunk);
    return chunk;
}
uint64_t four_units(Text<char> s, size_t i) {
    uint32_t bytes;
    std::memcpy(&bytes, s.data() + i, sizeof bytes);
    const uint64_t x = bytes;
    return (x & 0xFF) | (x & 0xFF00) << 8 | (x & 0xFF0000) << 16 | (x & 0xFF000000) << 24;
}

// Hash of a name that ignores ASCII case: every unit is hashed with bit 5 set,
// which gives both cases of a letter one value (and merges a few other pairs,
// which only costs a comparison). Four units per step; ASCII bytes hash as
// the units they decode to.
template <class C>
uint64_t name_hash(Text<C> s, uint64_t seed = 0) {
    uint64_t h = seed ^ (s.size() * 0x9E3779B97F4A7C15ull);
    const auto step = [&h](uint64_t chunk) {
        h = (h ^ (chunk | 0x0020002000200020ull)) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    };
    // Whole chunks with a fixed-size copy (one load), then the rest.
    size_t i = 0;
    for (; i + 4 <= s.size(); i += 4) step(four_units(s, i));
    if (i < s.size()) {
        uint64_t chunk = 0;
        for (size_t k = 0; i + k < s.size(); ++k)
            chunk |= uint64_t{static_cast<std::make_unsigned_t<C>>(s[i + k])} << (16 * k);
        step(chunk);
    }
    return h;
}

// Whether two names are one, ASCII case ignored.
template <class A, class B>
bool same_name(Text<A> a, Text<B> b) {
    if (a.size() != b.size()) return false;
    if constexpr (std::is_same_v<A, B>) {
        // Most lookups spell the name as the file does: one compare of the
        // units' bytes (a compare of char16_t strings goes unit by unit).
        if (std::memcmp(a.data(), b.data(), a.size() * sizeof(A)) == 0) return true;
    }
    for (size_t i = 0; i < a.size(); ++i)
        if (fold(static_cast<std::make_unsigned_t<A>>(a[i])) !=
            fold(static_cast<std::make_unsigned_t<B>>(b[i])))
            return false;
    return true;
}

// Hash and equality of names, ASCII case-insensitive. Transparent, so that a
// lookup by string_view needs no folded copy.
struct FoldHash {
    using is_transparent = void;
    size_t operator()(std::u16string_view s) const {
        return static_cast<size_t>(name_hash<char16_t>(s));
    }
};
struct FoldEqual {
    using is_transparent = void;
    bool operator()(std::u16string_view a, std::u16string_view b) const {
        return same_name<char16_t, char16_t>(a, b);
    }
};
template <class T>
using NameMap = std::unordered_map<std::u16string, T, FoldHash, FoldEqual>;

bool breaks_line(std::u16string_view s) {
    return s.find_first_of(std::u16string_view(u"\r\n\0", 3)) != std::u16string_view::npos;
}
bool writable_section(std::u16string_view s) {
    return s.find(u']') == std::u16string_view::npos;
}
bool writable_key(std::u16string_view k) {
    return !k.empty() && k.size() < UINT32_MAX && k.find(u'=') == std::u16string_view::npos &&
           k.front() != u';' && k.front() != u'[';
}

}  // namespace

// ---- The store -------------------------------------------------------------

struct IniFile::Impl {
    // Lines are numbered in one space: 0 is the head of the file order (no
    // line), 1..file_lines() are the file's lines in file order, and the
    // numbers after them are the store's own lines (own[n - file_lines() - 1]).
    //
    // A line of the file is the bytes between two line starts; what a read
    // needs of it (its text, key and value) is decoded from those bytes when
    // it is asked for. Per line the store keeps its start and one word that
    // says whether it is a key line, of which section, and whether the index
    // finds it.
    static constexpr uint32_t indexed_bit = 1u << 31;  // the index finds this line for its key
    static constexpr uint32_t replaced_bit = 1u << 30;  // file lines: an own line holds its new text
    static constexpr uint32_t section_mask = replaced_bit - 1;

    // A line with text of its own: a changed line of the file, or a new line.
    struct OwnLine {
        std::u16string text;    // content without the line end
        uint32_t value_pos = 0;  // where the value starts in text
        uint32_t key_word = 0;   // section id | indexed_bit
        uint32_t next = 0;       // new lines: the next own line after the same file line
        uint32_t replaces = 0;   // changed lines: the file line they stand for (0: a new line)
        uint32_t kept_bytes = 0; // changed lines: source bytes kept before the new value
    };
    struct Section {
        uint32_t id = 0;      // all occurrences of a name share it
        uint32_t anchor = 0;  // new keys go right after this line
    };

    std::string path;
    std::vector<uint8_t> source;
    Encoding encoding = Encoding::Bytes8;
    size_t mark_len = 0;  // byte-order mark at the start of source
    size_t tail_off = 0;  // bytes from here on are no line (odd UTF-16 byte)
    Eol new_eol = Eol::CrLf;
    // starts[n - 1] is where file line n starts in source; starts.back() is
    // where the last one ends (after its line end).
    std::vector<uint32_t> starts;
    // key_words[n] for file line n: its section id when it is a key line (0
    // otherwise), with indexed_bit and replaced_bit.
    std::vector<uint32_t> key_words;
    std::vector<OwnLine> own;
    // The first own line linked right after a file line (or the head, 0).
    std::unordered_map<uint32_t, uint32_t> chain_after;
    // The own line that holds the new text of a changed file line.
    std::unordered_map<uint32_t, uint32_t> replaced_by;
    uint32_t last = 0;  // the last line in file order (a file line or an own one)
    NameMap<Section> sections;
    // The section the last read found: a run of reads of one section (a dump
    // read back) hashes the section's name once.
    mutable const NameMap<Section>::value_type *last_section = nullptr;
    // The text of the file line a read or a comparison in the index decoded
    // last: a read decodes the line it finds once, for the comparison of its
    // key and for its value.
    mutable std::u16string decoded;
    mutable uint32_t decoded_line = 0;
    bool ascii = false;  // 8-bit text that is all ASCII: a line's text is its bytes widened
    // The line the last read found: a run of reads in file order (a dump read
    // back) finds each key on the line after the last one, without a probe.
    mutable uint32_t last_found = 0;
    // (section id, key) -> line: open addressing with linear probing. A slot
    // holds a key line's number (0: empty) and the hash of its (section,
    // key), side by side: a probe reads one place.
    struct Slot {
        uint32_t line = 0;
        uint32_t hash = 0;
    };
    std::vector<Slot> slots;
    size_t key_count = 0;

    // What the last commit wrote, parsed when the store is read or written
    // again: most stores are dropped right after their commit.
    std::optional<std::vector<uint8_t>> written;

    bool load_failed = false;  // the file exists but could not be read: never overwrite it
    bool writable = false;     // the write check has passed
    bool memory_only = false;  // no file backs the store: nothing to commit to
    bool dirty = false;
    std::string target;  // where commit writes, known once writable

    explicit Impl(std::u16string_view p) {
        // A path that the OS calls cannot take exactly (a NUL, an unpaired
        // surrogate) would name another file: the store reads defaults and
        // refuses writes, as for a file that cannot be read.
        const std::optional<std::string> os = to_os_path(p);
        if (os) path = *os;
        std::vector<uint8_t> bytes;
        using host_fs::ReadResult;
        switch (os ? host_fs::read_regular_file(path, bytes) : ReadResult::Failed) {
            case ReadResult::Ok:
                parse(std::move(bytes));
                break;
            case ReadResult::Missing:
                clear_os_reason();  // a file the store creates
                parse({});
                break;
            case ReadResult::Failed:
                load_failed = true;
                parse({});
                break;
        }
    }

    void parse(std::vector<uint8_t> bytes) {
        // Line starts are 32-bit offsets: a larger file is too large to hold.
        if (bytes.size() >= UINT32_MAX) throw std::length_error("INI file too large");
        source = std::move(bytes);
        starts.clear();
        key_words.assign(1, 0);
        own.clear();
        chain_after.clear();
        replaced_by.clear();
        last_section = nullptr;
        sections.clear();
        slots.clear();
        key_count = 0;
        decoded_line = 0;
        last_found = 0;
        const DetectedEncoding detected = detect_encoding(source);
        encoding = detected.encoding;
        mark_len = detected.mark_size;
        const Encoding enc = encoding;
        const size_t w = unit_size(enc);
        const std::span<const uint8_t> body = std::span<const uint8_t>(source).subspan(mark_len);
        const size_t units = body.size() / w;
        tail_off = mark_len + units * w;
        // Room for every line at once: as many as the LF bytes, which counts
        // a CRLF once, or the CR bytes of a file without LF. (A file that
        // mixes LF with lone CRs has more, and the tables grow for them; a
        // line end byte may also be half of a UTF-16 unit: this only sizes
        // the reservations.)
        size_t breaks = count_byte(source, '\n');
        if (breaks == 0) breaks = count_byte(source, '\r');
        starts.reserve(breaks + 2);
        key_words.reserve(breaks + 2);
        reserve_keys(breaks + 1);

        size_t eol_count[3] = {0, 0, 0};
        Section *current = nullptr;
        // 8-bit text that is all ASCII is read from its bytes, other text
        // from the line decoded.
        ascii = w == 1 && is_ascii(body);
        std::u16string text;
        size_t start = 0;
        while (start < units) {
            const size_t end = line_end(body, start, units, enc);
            size_t eol_units = 0;
            if (end < units) {
                const char16_t c = code_unit(body, end, enc);
                const bool crlf =
                    c == u'\r' && end + 1 < units && code_unit(body, end + 1, enc) == u'\n';
                const Eol eol = c == u'\n' ? Eol::Lf : crlf ? Eol::CrLf : Eol::Cr;
                ++eol_count[static_cast<int>(eol)];
                eol_units = crlf ? 2 : 1;
            }
            starts.push_back(static_cast<uint32_t>(mark_len + start * w));
            key_words.push_back(0);
            const auto line = static_cast<uint32_t>(starts.size());
            if (ascii) {
                classify(line, Text<char>(reinterpret_cast<const char *>(body.data()) + start, end - start),
                         current);
            } else {
                decode_into(body.subspan(start * w, (end - start) * w), text);
                classify(line, Text<char16_t>(text), current);
            }
            start = end + eol_units;
        }
        starts.push_back(static_cast<uint32_t>(mark_len + start * w));
        last = file_lines();
        // The most frequent line end; CRLF where there is none or on a tie.
        new_eol = Eol::CrLf;
        for (Eol e : {Eol::Lf, Eol::Cr})
            if (eol_count[static_cast<int>(e)] > eol_count[static_cast<int>(new_eol)]) new_eol = e;
    }

    // The first line end (LF or CR) at or after start, or units.
    static size_t line_end(std::span<const uint8_t> body, size_t start, size_t units,
                           Encoding enc) {
        if (unit_size(enc) == 1) {
            // 8-bit text: eight bytes per step until a step holds a line end.
            const uint8_t *p = body.data();
            size_t end = start;
            for (; end + 8 <= units; end += 8) {
                uint64_t eight;
                std::memcpy(&eight, p + end, sizeof eight);
                if (has_byte(eight, '\n') || has_byte(eight, '\r')) break;
            }
            while (end < units && p[end] != '\n' && p[end] != '\r') ++end;
            return end;
        }
        size_t end = start;
        for (char16_t c; end < units && (c = code_unit(body, end, enc)) != u'\n' && c != u'\r';)
            ++end;
        return end;
    }

    uint32_t file_lines() const { return static_cast<uint32_t>(starts.size() - 1); }
    bool is_own(uint32_t line) const { return line > file_lines(); }
    OwnLine &own_line(uint32_t line) { return own[line - file_lines() - 1]; }
    const OwnLine &own_line(uint32_t line) const { return own[line - file_lines() - 1]; }

    // The bytes of a line's end in the file: LF, CRLF, CR or none (the
    // last line), found at the end of the line's bytes.
    size_t eol_bytes(uint32_t line) const {
        const size_t w = unit_size(encoding);
        const size_t begin = starts[line - 1], end = starts[line];
        const auto unit = [&](size_t off) {
            return code_unit(std::span<const uint8_t>(source).subspan(off, w), 0, encoding);
        };
        if (end - begin < w) return 0;
        const char16_t c = unit(end - w);
        if (c == u'\n') return end - begin >= 2 * w && unit(end - 2 * w) == u'\r' ? 2 * w : w;
        return c == u'\r' ? w : 0;
    }

    // The content bytes of a line of the file (without its line end).
    std::span<const uint8_t> content(uint32_t line) const {
        const size_t begin = starts[line - 1];
        return std::span<const uint8_t>(source).subspan(begin, starts[line] - begin - eol_bytes(line));
    }

    // The text of bytes of a line, in place of text's: ASCII widened byte by
    // byte, other text decoded.
    void decode_into(std::span<const uint8_t> bytes, std::u16string &text) const {
        if (ascii) {
            text.resize(bytes.size());
            std::copy(bytes.begin(), bytes.end(), text.begin());
            return;
        }
        text.clear();
        decode_append(bytes, encoding, text);
    }

    // Calls f with the text of a line as it reads now: the bytes of a line of
    // an ASCII file as they are (Text<char>), other lines' text in UTF-16.
    template <class F>
    decltype(auto) with_text(uint32_t line, F &&f) const {
        if (ascii && !is_own(line)) {
            const std::span<const uint8_t> bytes = content(line);
            return f(Text<char>(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
        }
        return f(Text<char16_t>(text_of(line)));
    }

    // The text of a line as it reads now (a line of the file decoded, and
    // kept until another line is).
    std::u16string_view text_of(uint32_t line) const {
        if (is_own(line)) return own_line(line).text;
        if (decoded_line != line) {
            decode_into(content(line), decoded);
            decoded_line = line;
        }
        return decoded;
    }

    uint32_t key_word(uint32_t line) const {
        return is_own(line) ? own_line(line).key_word : key_words[line];
    }

    // The key of a key line's text: the trimmed text before the first '='.
    template <class C>
    static Text<C> key_in(Text<C> text) {
        return trim(text.substr(0, text.find(C('='))));
    }

    // Where a key line's value starts in its text: after the '=' and the
    // blanks that follow it.
    template <class C>
    size_t value_pos(uint32_t line, Text<C> text) const {
        if (is_own(line)) return own_line(line).value_pos;
        size_t pos = text.find(C('=')) + 1;
        while (pos < text.size() && is_blank(text[pos])) ++pos;
        return pos;
    }

    // Adds an own line to the file order right after anchor.
    uint32_t link_after(uint32_t anchor, OwnLine line) {
        if (file_lines() + own.size() + 1 >= UINT32_MAX)
            throw std::length_error("INI file has too many lines");
        const auto index = static_cast<uint32_t>(file_lines() + own.size() + 1);
        uint32_t &before = is_own(anchor) ? own_line(anchor).next : chain_after[anchor];
        line.next = before;
        before = index;
        own.push_back(std::move(line));
        if (anchor == last) last = index;
        return index;
    }

    // Sorts file line number line, of that text, into the index.
    template <class C>
    void classify(uint32_t line, Text<C> text, Section *&current) {
        const Text<C> t = trim(text);
        if (t.empty() || t.front() == C(';')) return;
        if (t.front() == C('[')) {
            const size_t close = t.find(C(']'));
            if (close == Text<C>::npos) {
                current = nullptr;
                return;
            }
            const Text<C> name = trim(t.substr(1, close - 1));
            const auto [it, inserted] = add_section(std::u16string(name.begin(), name.end()), line);
            // A repeat of a section is no section: its keys stay unread.
            current = inserted ? &it->second : nullptr;
            return;
        }
        const size_t eq = text.find(C('='));
        if (eq == Text<C>::npos || !current) return;
        const Text<C> key = trim(text.substr(0, eq));
        if (key.empty()) return;
        key_words[line] = current->id;
        if (index_key(line, current->id, key)) key_words[line] |= indexed_bit;
        current->anchor = line;
    }

    // The section of a name, made when new; new keys of a new section go
    // right after its section line.
    std::pair<NameMap<Section>::iterator, bool> add_section(std::u16string_view name,
                                                            uint32_t line) {
        if (sections.size() >= section_mask - 1)
            throw std::length_error("INI file has too many sections");
        const auto id = static_cast<uint32_t>(sections.size() + 1);
        const auto result = sections.try_emplace(std::u16string(name));
        if (result.second) result.first->second = Section{id, line};
        return result;
    }

    template <class C>
    static uint32_t key_hash(uint32_t section, Text<C> key) {
        return static_cast<uint32_t>(name_hash(key, section));
    }

    // The slot holding (section, key), or the empty slot where it would go.
    template <class C>
    size_t probe(uint32_t section, Text<C> key, uint32_t hash) const {
        for (size_t i = home(hash, slots.size());; i = after(i)) {
            const uint32_t line = slots[i].line;
            if (line == 0) return i;
            if (slots[i].hash == hash && (key_word(line) & section_mask) == section &&
                with_text(line, [&](auto text) { return same_name(key_in(text), key); }))
                return i;
        }
    }

    // Keeps the table at most three quarters full with room for that many
    // more keys.
    // (A table of any size: a parse sizes it for the file's lines, a power
    // of two would cost up to twice that.)
    void reserve_keys(size_t keys) {
        const size_t needed = (key_count + keys) / 3 * 4 + 4;
        if (needed <= slots.size()) return;
        const size_t size = std::max({needed, slots.size() + slots.size() / 2, size_t{64}});
        std::vector<Slot> old(size);
        old.swap(slots);
        for (const Slot &slot : old) {
            if (slot.line == 0) continue;
            size_t i = home(slot.hash, size);
            while (slots[i].line != 0) i = after(i);
            slots[i] = slot;
        }
    }

    // The slot where a probe for hash starts in a table of size slots: the
    // hash scaled to the table.
    static size_t home(uint32_t hash, size_t size) {
        return static_cast<size_t>((uint64_t{hash} * size) >> 32);
    }
    // The slot a probe goes on to, wrapping around.
    size_t after(size_t i) const { return i + 1 == slots.size() ? 0 : i + 1; }

    // Indexes key line number line; a key already in its section keeps its
    // first line (false).
    template <class C>
    bool index_key(uint32_t line, uint32_t section, Text<C> key) {
        reserve_keys(1);
        const uint32_t hash = key_hash(section, key);
        const size_t i = probe(section, key, hash);
        if (slots[i].line != 0) return false;
        slots[i] = {line, hash};
        ++key_count;
        return true;
    }

    // The slot of key in section; its line is 0 when there is none.
    std::optional<size_t> find_slot(const Section &section, std::u16string_view key) const {
        if (slots.empty()) return std::nullopt;
        const size_t i = probe(section.id, key, key_hash(section.id, key));
        if (slots[i].line == 0) return std::nullopt;
        return i;
    }

    const Section *find_section(std::u16string_view name) const {
        name = trim(name);
        if (!last_section || !FoldEqual{}(last_section->first, name)) {
            const auto s = sections.find(name);
            if (s == sections.end()) return nullptr;
            last_section = &*s;  // map nodes stay where they are until the next parse
        }
        return &last_section->second;
    }

    // The file line right after the last one found when the index finds it
    // for key in section (nothing was linked in between); 0 otherwise.
    uint32_t next_in_file(uint32_t section, std::u16string_view key) const {
        const uint32_t next = last_found + 1;
        if (last_found == 0 || next > file_lines() || key_words[next] != (section | indexed_bit) ||
            chain_after.contains(last_found))
            return 0;
        return with_text(next, [&](auto text) { return same_name(key_in(text), key); }) ? next : 0;
    }

    std::u16string_view value(std::u16string_view section, std::u16string_view key,
                              std::u16string_view def) const {
        const Section *s = find_section(section);
        if (!s) return def;
        key = trim(key);
        uint32_t line = next_in_file(s->id, key);
        if (line == 0) {
            const std::optional<size_t> slot = find_slot(*s, key);
            if (!slot) return def;
            line = slots[*slot].line;
        }
        last_found = line;
        return with_text(line, [&](auto text) -> std::u16string_view {
            const auto v = clean_value(text.substr(value_pos(line, text)));
            if (v.empty()) return def;
            if constexpr (std::is_same_v<decltype(v), const Text<char16_t>>) {
                return v;
            } else {
                decoded.resize(v.size());
                std::copy(v.begin(), v.end(), decoded.begin());
                decoded_line = 0;  // no line's text
                return decoded;
            }
        });
    }

    // Calls visit with every line in file order: a changed line of the file
    // as the own line that holds its text.
    template <class Visit>
    void each_line(Visit &&visit) const {
        const auto chain = [&](uint32_t after) {
            const auto it = chain_after.find(after);
            for (uint32_t n = it == chain_after.end() ? 0 : it->second; n != 0; n = own_line(n).next)
                visit(n);
        };
        chain(0);
        for (uint32_t line = 1; line <= file_lines(); ++line) {
            visit(key_words[line] & replaced_bit ? replaced_by.at(line) : line);
            if (!chain_after.empty()) chain(line);
        }
    }

    // Can the file be created or replaced? Leaves nothing behind.
    bool check_writable() {
        if (load_failed) return false;
        std::optional<std::string> resolved = host_fs::writable_target(path);
        if (!resolved) return false;
        target = std::move(*resolved);
        return true;
    }

    bool set(std::u16string_view section, std::u16string_view key, std::u16string_view value) {
        if (breaks_line(section) || breaks_line(key) || breaks_line(value)) return false;
        section = trim(section);
        key = trim(key);
        if (!writable_section(section) || !writable_key(key)) return false;
        if (!writable && !(writable = check_writable())) return false;

        auto s = sections.find(section);
        if (s == sections.end()) {
            OwnLine header;
            header.text.reserve(section.size() + 2);
            header.text.append(u"[").append(section).append(u"]");
            s = add_section(section, link_after(last, std::move(header))).first;
            dirty = true;
        }
        Section &sec = s->second;
        if (const std::optional<size_t> slot = find_slot(sec, key)) {
            const uint32_t found = slots[*slot].line;
            if (!is_own(found)) {
                const std::u16string_view text = text_of(found);
                const size_t pos = value_pos(found, text);
                if (text.substr(pos) == value) return true;
                replace(*slot, text, pos);
            }
            OwnLine &line = own_line(slots[*slot].line);
            if (std::u16string_view(line.text).substr(line.value_pos) == value) return true;
            line.text.replace(line.value_pos, std::u16string::npos, value);
            dirty = true;
            return true;
        }
        OwnLine line;
        line.text.reserve(key.size() + 1 + value.size());
        line.text.append(key).append(u"=").append(value);
        line.value_pos = static_cast<uint32_t>(key.size() + 1);
        line.key_word = sec.id;
        const uint32_t index = link_after(sec.anchor, std::move(line));
        if (index_key(index, sec.id, key)) own_line(index).key_word |= indexed_bit;
        sec.anchor = index;
        dirty = true;
        return true;
    }

    // Gives the file's key line in slot an own line with its text, which a
    // write then changes; the index finds the own line from then on.
    void replace(size_t slot, std::u16string_view text, size_t pos) {
        const uint32_t line = slots[slot].line;
        if (file_lines() + own.size() + 1 >= UINT32_MAX)
            throw std::length_error("INI file has too many lines");
        OwnLine changed;
        changed.text = text;
        changed.value_pos = static_cast<uint32_t>(pos);
        changed.key_word = key_words[line];
        changed.replaces = line;
        changed.kept_bytes = static_cast<uint32_t>(byte_offset(content(line), encoding, pos));
        const auto index = static_cast<uint32_t>(file_lines() + own.size() + 1);
        own.push_back(std::move(changed));
        replaced_by[line] = index;
        key_words[line] |= replaced_bit;
        slots[slot].line = index;
    }

    std::vector<uint8_t> render() const {
        std::vector<uint8_t> out;
        out.reserve(source.size() + source.size() / 8 + 256);
        const auto raw = [&](size_t off, size_t len) {
            out.insert(out.end(), source.data() + off, source.data() + off + len);
        };
        std::string encoded;
        const auto put = [&](std::u16string_view text, bool eol) {
            encoded.clear();
            encode(text, encoding, encoded);
            if (eol) append_eol(encoded, new_eol, encoding);
            out.insert(out.end(), encoded.begin(), encoded.end());
        };
        raw(0, mark_len);
        each_line([&](uint32_t n) {
            if (is_own(n) && own_line(n).replaces == 0) return put(own_line(n).text, true);
            const uint32_t line = is_own(n) ? own_line(n).replaces : n;
            const size_t begin = starts[line - 1];
            const size_t eol = eol_bytes(line);
            const size_t len = starts[line] - begin - eol;
            if (!is_own(n)) {
                raw(begin, len);
            } else {
                const OwnLine &changed = own_line(n);
                raw(begin, changed.kept_bytes);
                put(std::u16string_view(changed.text).substr(changed.value_pos), false);
            }
            if (eol)
                raw(begin + len, eol);
            else if (line != last)
                put(u"", true);  // the last line of the file, with new lines after it
        });
        raw(tail_off, source.size() - tail_off);
        return out;
    }

    bool commit() {
        if (memory_only) return false;
        if (!dirty) return true;
        std::vector<uint8_t> bytes = render();
        // Temporary files a killed writer left here go first: they may hold
        // the space this write needs.
        host_fs::remove_stale_temps(target);
        const std::optional<std::string> temp = host_fs::write_temp_beside(
            target, std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
        if (!temp) return false;
        if (!host_fs::replace_with_temp(*temp, target)) {
            host_fs::remove_temp(*temp);
            return false;
        }
        written = std::move(bytes);
        dirty = false;
        return true;
    }

    // What the last commit wrote becomes the file that later reads and writes start from.
    void settle() {
        if (!written) return;
        std::vector<uint8_t> bytes = std::move(*written);
        written.reset();
        parse(std::move(bytes));
    }
};

IniFile::IniFile(std::u16string_view path) {
    try {
        impl_ = std::make_unique<Impl>(path);
    } catch (const std::exception &) {
        impl_.reset();  // too large to hold: reads give defaults, writes fail
    }
}
IniFile IniFile::in_memory() {
    IniFile ini(u"");
    if (ini.impl_) {
        ini.impl_->parse({});
        ini.impl_->load_failed = false;
        ini.impl_->writable = true;
        ini.impl_->memory_only = true;
    }
    clear_os_reason();  // no file was meant
    return ini;
}

IniFile::~IniFile() = default;

IniFile::Impl *IniFile::settled() const {
    if (impl_ && impl_->written) {
        try {
            impl_->settle();
        } catch (const std::exception &) {
            impl_.reset();  // too large to hold: reads give defaults, writes fail
        }
    }
    return impl_.get();
}
IniFile::IniFile(IniFile &&) noexcept = default;
IniFile &IniFile::operator=(IniFile &&) noexcept = default;

size_t IniFile::get(std::u16string_view section, std::u16string_view key, char16_t *buf, size_t cap,
                    std::u16string_view def) const {
    if (!buf || cap == 0) return 0;
    const Impl *impl = settled();
    const std::u16string_view v = impl ? impl->value(section, key, def) : def;
    const size_t n = std::min(v.size(), cap - 1);
    v.copy(buf, n);
    buf[n] = u'\0';
    return n;
}

std::u16string IniFile::get(std::u16string_view section, std::u16string_view key,
                            std::u16string_view def) const {
    const Impl *impl = settled();
    return std::u16string(impl ? impl->value(section, key, def) : def);
}

bool IniFile::read_failed() const {
    return !impl_ || impl_->load_failed;
}

bool IniFile::has_section(std::u16string_view section) const {
    const Impl *impl = settled();
    return impl && impl->find_section(section) != nullptr;
}

std::vector<std::u16string> IniFile::section_names() const {
    const Impl *impl = settled();
    std::vector<std::u16string> names;
    if (!impl) return names;
    // Section ids count the names in the order the file first gives them.
    names.resize(impl->sections.size());
    for (const auto &[name, section] : impl->sections) names[section.id - 1] = name;
    return names;
}

std::vector<std::pair<std::u16string, std::u16string>> IniFile::entries(std::u16string_view section) const {
    const Impl *impl = settled();
    std::vector<std::pair<std::u16string, std::u16string>> found;
    const Impl::Section *s = impl ? impl->find_section(section) : nullptr;
    if (!s) return found;
    impl->each_line([&](uint32_t line) {
        if (impl->key_word(line) != (s->id | Impl::indexed_bit)) return;
        const std::u16string_view text = impl->text_of(line);
        found.emplace_back(Impl::key_in(text), clean_value(text.substr(impl->value_pos(line, text))));
    });
    return found;
}

bool IniFile::writable_value(std::u16string_view value) {
    return !breaks_line(value);
}

std::u16string IniFile::stored_form(std::u16string_view value) {
    if (clean_value(value) == value) return std::u16string(value);
    return u'"' + std::u16string(value) + u'"';
}

bool IniFile::set(std::u16string_view section, std::u16string_view key, std::u16string_view value) {
    Impl *impl = settled();
    if (!impl) return false;
    try {
        return impl->set(section, key, value);
    } catch (const std::exception &) {
        return false;
    }
}

bool IniFile::commit() {
    if (!impl_) return false;
    try {
        return impl_->commit();
    } catch (const std::exception &) {
        return false;
    }
}

}  // namespace ryn::platform
