/*
 * Turns a fixture text file into a filled CardData. Loader first splits the whole text into a map
 * from key to value and line number, then settles the card type, because the type decides which
 * keys are allowed and which text fields are laid out. After that each Put step looks up its own
 * key, checks the value and writes its part of a local CardData. The first fault stores a message
 * and comes back as false through the callers, so later steps do not run. The caller's card is
 * assigned once every step has passed.
 */
#include "card_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "cards/card_layouts.h"
#include "sim_files.h"
#include "ucs2.h"

namespace kesto::sim {

namespace {

constexpr std::size_t kMaxFixtureBytes = 64 * 1024;
// Leaves room for the largest picture ParsePpm takes: 4096 x 4096 pixels at 3 bytes are 48 MiB,
// plus the header.
constexpr std::size_t kMaxPictureBytes = 64 * 1024 * 1024;
// Served when the fixture has no sam_id line.
constexpr unsigned char kDefaultSamId[16] = {0x53, 0x49, 0x4D, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};

using cards::CardType;
using cards::FieldKind;
using cards::LayoutField;

// The resident card's reserved part, which only the simulator writes (tests put text there).
constexpr LayoutField kResidentReserved = {220, 36, "reserved", FieldKind::Text};

// The types a card_type line may name. The error text in FindCardType spells out the same names,
// so a new type needs a change in both places.
constexpr CardType kCardTypes[] = {CardType::Resident, CardType::ForeignPermanent2017, CardType::HkMacaoTaiwan,
                                   CardType::ForeignPermanent2023};

// A fixture spells the validity dates as it always has, on every layout.
std::string FixtureKey(const LayoutField& field) {
    std::string name = field.name;
    if (name == "user_life_begin") return "valid_from";
    if (name == "user_life_end") return "valid_to";
    return name;
}

// The fields a fixture gives for a type. The 2023 card's own layout is not known, so its
// fixture gives the resident card's fields.
std::vector<LayoutField> FixtureFields(CardType type) {
    cards::Layout layout = cards::LayoutOf(type == CardType::ForeignPermanent2023 ? CardType::Resident : type);
    std::vector<LayoutField> fields(layout.fields, layout.fields + layout.count);
    // Offset 220 plus 36 bytes ends exactly at 256, the end of the text block. CheckKeys and
    // PutTextField both work from this list, so adding the field here allows its key and also gets
    // it written. The 2023 card borrows the resident layout but does not get this extra field.
    if (type == CardType::Resident) fields.push_back(kResidentReserved);
    return fields;
}

// Keys accepted on every type of card besides its layout fields. Whether one may be left out is
// decided where it is read: photo and ports are required, the others have a default or stay empty.
const char* const kOtherKeys[] = {"card_type", "photo", "fingerprint", "ports", "sam_id", "baud", "new_address"};

// The value is already trimmed. The line counts from 1 and serves the error messages and the
// search for the first unknown key.
struct Entry {
    std::string value;
    int line;
};

std::string Trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return std::string();
    std::size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// True for empty text too, so callers also test the length. Only the ASCII digits count;
// full-width digits fail.
bool AllDigits(const std::u16string& s) {
    return std::all_of(s.begin(), s.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

// Takes exactly eight digits that name a real Gregorian day. 20240229 passes because 2024 is a
// leap year and February gets 28 + 1 days; 20230229 and 19000229 fail, and so does year 0000.
bool IsDate(const std::u16string& s) {
    if (s.size() != 8 || !AllDigits(s)) return false;
    // Reads n digits from position at. It does no checking of its own and relies on the length and
    // digit test above.
    auto num = [&](std::size_t at, std::size_t n) {
        int v = 0;
        for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (s[i] - u'0');
        return v;
    };
    int year = num(0, 4), month = num(4, 2), day = num(6, 2);
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1) return false;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Writes exactly 2 * chars bytes, low byte first, and fills up with spaces: "A" with chars 2 gives
// 41 00 20 00. Text beyond chars is dropped without a word, so callers check the length first.
void PutUcs2Padded(const std::u16string& text, std::size_t chars, unsigned char* out) {
    for (std::size_t i = 0; i < chars; ++i) {
        char16_t c = i < text.size() ? text[i] : u' ';
        out[2 * i] = static_cast<unsigned char>(c & 0xFF);
        out[2 * i + 1] = static_cast<unsigned char>(c >> 8);
    }
}

// Knows the POSIX and the Windows forms on either platform. A second character ':' is enough, so
// "C:face.ppm" counts as absolute as well.
bool IsAbsolutePath(const std::string& p) {
    return (!p.empty() && (p[0] == '/' || p[0] == '\\')) || (p.size() >= 2 && p[1] == ':');
}

// A relative name is taken from the fixture's directory, not the working directory: "cards/a.txt"
// with "face.ppm" gives "cards/face.ppm". A fixture path without a separator leaves the name as it
// is.
std::string ResolveBeside(const std::string& fixture, const std::string& relative) {
    if (IsAbsolutePath(relative)) return relative;
    std::size_t slash = fixture.find_last_of("/\\");
    return slash == std::string::npos ? relative : fixture.substr(0, slash + 1) + relative;
}

class Loader {
public:
    explicit Loader(const std::string& path) : path_(path) {}

    // Serves one load per Loader: entries_ is never cleared, so a second call would meet its own
    // keys as duplicates.
    bool Load(CardData& out) {
        std::vector<unsigned char> bytes;
        switch (ReadFileBytes(path_, kMaxFixtureBytes, bytes)) {
            case ReadResult::Ok: break;
            case ReadResult::TooLarge: return Fail(path_ + ": fixture larger than 64 KiB");
            default: return Fail(path_ + ": cannot read the fixture");
        }
        if (!Split(std::string(bytes.begin(), bytes.end()))) return false;

        // Stands when the fixture has no card_type line, since FindCardType then leaves it alone.
        CardType type = CardType::Resident;
        if (!FindCardType(type) || !CheckKeys(type)) return false;
        CardData card;
        // Blanks all 128 characters first, so that parts no field covers read as spaces and not as
        // the zeros CardData starts with.
        PutUcs2Padded(std::u16string(), kCardTextSize / 2, card.text.data());
        for (const LayoutField& field : FixtureFields(type))
            if (!PutTextField(field, card)) return false;
        // Comes after the fields so that the type character stands even if a field or the blanks
        // cover that offset. A resident card gets no such character.
        if (type != CardType::Resident)
            PutUcs2Padded(std::u16string(1, cards::TypeCharacter(type)), 1, &card.text[cards::kCardTypeOffset]);
        if (!PutPhoto(card) || !PutFingerprint(card) || !PutPorts(card) || !PutSamId(card) || !PutBaud(card) ||
            !PutAppendedMessage(card))
            return false;
        out = std::move(card);
        return true;
    }

    const std::string& Error() const { return error_; }

private:
    // Returns false in every case, so that a caller can record the message and give up in one
    // statement.
    bool Fail(const std::string& message) {
        error_ = message;
        return false;
    }
    bool FailAt(int line, const std::string& key, const std::string& problem) {
        return Fail(path_ + " line " + std::to_string(line) + ", field '" + key + "': " + problem);
    }
    bool FailMissing(const std::string& key) {
        return Fail(path_ + ", field '" + key + "': missing (no line gives it)");
    }

    // The name must match exactly, including case.
    bool FindCardType(CardType& type) {
        const Entry* e = Find("card_type");
        if (e == nullptr) return true;
        for (CardType t : kCardTypes)
            if (e->value == cards::CardTypeName(t)) {
                type = t;
                return true;
            }
        return FailAt(e->line, "card_type",
                      "'" + e->value + "' is not resident, foreign_permanent_2017, hk_macao_taiwan or foreign_permanent_2023");
    }

    // The first line, in the file's order, whose key this type of card does not have.
    bool CheckKeys(CardType type) {
        std::set<std::string> known(std::begin(kOtherKeys), std::end(kOtherKeys));
        for (const LayoutField& f : FixtureFields(type)) known.insert(FixtureKey(f));
        // The map is sorted by key, not by line, so the earliest bad line has to be searched for
        // by comparing line numbers.
        const std::pair<const std::string, Entry>* unknown = nullptr;
        for (const auto& entry : entries_)
            if (known.count(entry.first) == 0 && (unknown == nullptr || entry.second.line < unknown->second.line))
                unknown = &entry;
        if (unknown == nullptr) return true;
        return FailAt(unknown->second.line, unknown->first,
                      std::string("unknown key for a card of type ") + cards::CardTypeName(type));
    }

    // Fills entries_ without judging the keys: unknown ones, even an empty key as in "= x", are
    // left to CheckKeys. A leading UTF-8 byte order mark is dropped, as it would otherwise become
    // part of the first key.
    bool Split(std::string text) {
        if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
        int line = 0;
        std::size_t at = 0;
        // The <= lets a last line without a newline through. When the text does end in a newline,
        // the loop makes one more round on an empty line, which is skipped; at then passes the
        // size and the loop ends.
        while (at <= text.size()) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            std::string raw = text.substr(at, end - at);
            at = end + 1;
            ++line;
            if (!raw.empty() && raw.back() == '\r') raw.pop_back();
            std::string trimmed = Trim(raw);
            // A '#' starts a comment only as the first visible character; further along it belongs
            // to the value.
            if (trimmed.empty() || trimmed[0] == '#') continue;
            // Splits at the first '=', so a value may hold more of them: "photo = a=b.ppm" gives
            // "a=b.ppm".
            std::size_t eq = trimmed.find('=');
            if (eq == std::string::npos)
                return Fail(path_ + " line " + std::to_string(line) + ": expected 'key = value'");
            std::string key = Trim(trimmed.substr(0, eq));
            std::string value = Trim(trimmed.substr(eq + 1));
            // Without this test the later line would silently replace the earlier one.
            if (entries_.count(key)) return FailAt(line, key, "given twice");
            entries_[key] = Entry{value, line};
        }
        return true;
    }

    // Null means that no line gives the key, which differs from an entry with an empty value. The
    // pointer goes into entries_, which stays unchanged after Split.
    const Entry* Find(const std::string& key) const {
        auto it = entries_.find(key);
        return it == entries_.end() ? nullptr : &it->second;
    }

    // UTF-8 value to UCS-2, at least one and at most chars characters.
    bool Ucs2Value(const Entry& e, const std::string& key, std::size_t chars, bool allowEmpty, std::u16string& out) {
        std::string problem;
        if (!Utf8ToUcs2(e.value, out, problem)) return FailAt(e.line, key, problem);
        if (out.empty() && !allowEmpty) return FailAt(e.line, key, "has no value");
        // Counts UCS-2 characters, not UTF-8 bytes; a field of 36 bytes holds 18.
        if (out.size() > chars)
            return FailAt(e.line, key,
                          std::to_string(out.size()) + " characters, the card holds " + std::to_string(chars));
        return true;
    }

    // Digits and dates are checked as the card's format needs; the other values only for their
    // length, so that a test can serve a wrong check digit, prefix or code.
    bool PutTextField(const LayoutField& field, CardData& card) {
        std::string key = FixtureKey(field);
        // The layout counts bytes, and a character takes two.
        std::size_t chars = field.bytes / 2;
        bool required = std::strcmp(field.name, kResidentReserved.name) != 0;  // only the reserved part is optional
        const Entry* e = Find(key);
        std::u16string text;
        if (e == nullptr) {
            if (required) return FailMissing(key);
        } else {
            // The optional reserved field may also be given with nothing after the '='; it then
            // becomes spaces, just as when its line is absent.
            if (!Ucs2Value(*e, key, chars, !required, text)) return false;
            // Digits must fill the whole field. A shorter number is refused, not padded.
            if (field.kind == FieldKind::Digits && (text.size() != chars || !AllDigits(text)))
                return FailAt(e->line, key, "must be " + std::to_string(chars) + " decimal digit(s)");
            if (field.kind == FieldKind::Date && !IsDate(text))
                return FailAt(e->line, key, "not a date (YYYYMMDD): " + e->value);
        }
        PutUcs2Padded(text, chars, &card.text[field.offset]);
        return true;
    }

    // The picture file is parsed and compressed at load time, so a bad picture fails here, with
    // its line number, and not when the photo is served.
    bool PutPhoto(CardData& card) {
        const Entry* e = Find("photo");
        if (e == nullptr) return FailMissing("photo");
        if (e->value.empty()) return FailAt(e->line, "photo", "has no value");
        std::string file = ResolveBeside(path_, e->value);
        std::vector<unsigned char> bytes;
        ReadResult read = ReadFileBytes(file, kMaxPictureBytes, bytes);
        if (read != ReadResult::Ok) return FailAt(e->line, "photo", "cannot read the picture " + file);
        Picture picture;
        std::string problem;
        if (!ParsePpm(bytes, picture, problem)) return FailAt(e->line, "photo", file + ": " + problem);
        card.photo = CompressPhoto(picture);
        return true;
    }

    // Optional; without the line the vector stays empty. The file's bytes are kept as they are, 1
    // to 1024 of them, with no padding to the full size.
    bool PutFingerprint(CardData& card) {
        const Entry* e = Find("fingerprint");
        if (e == nullptr) return true;
        if (e->value.empty()) return FailAt(e->line, "fingerprint", "has no value");
        std::string file = ResolveBeside(path_, e->value);
        switch (ReadFileBytes(file, kFingerprintSize, card.fingerprint)) {
            case ReadResult::Ok: break;
            case ReadResult::TooLarge: return FailAt(e->line, "fingerprint", file + " is larger than 1024 bytes");
            default: return FailAt(e->line, "fingerprint", "cannot read " + file);
        }
        if (card.fingerprint.empty()) return FailAt(e->line, "fingerprint", file + " is empty");
        return true;
    }

    // Whole decimal number without sign; false for anything else.
    static bool ParseNumber(const std::string& s, long& value) {
        // At most nine digits keep the value within a 32-bit long (999999999), so strtol cannot
        // overflow. Leading zeros are accepted.
        if (s.empty() || s.size() > 9 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        value = std::strtol(s.c_str(), nullptr, 10);
        return true;
    }

    // Keeps the ports in the fixture's order; "none" leaves the list empty. An empty item, as in
    // "1,,2" or after a last comma, fails because ParseNumber refuses an empty string.
    bool PutPorts(CardData& card) {
        const Entry* e = Find("ports");
        if (e == nullptr) return FailMissing("ports");
        if (e->value == "none") return true;
        std::set<long> seen;
        std::size_t at = 0;
        for (;;) {
            std::size_t comma = e->value.find(',', at);
            std::string item = Trim(e->value.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
            long port = 0;
            if (!ParseNumber(item, port) || !((port >= 1 && port <= 16) || (port >= 1001 && port <= 1016)))
                return FailAt(e->line, "ports", "'" + item + "' is not a port (1-16 serial, 1001-1016 USB, or none)");
            // Compares numbers, not spellings, so "1, 01" is a duplicate.
            if (!seen.insert(port).second) return FailAt(e->line, "ports", "port " + item + " given twice");
            card.ports.push_back(static_cast<int>(port));
            if (comma == std::string::npos) break;
            at = comma + 1;
        }
        return true;
    }

    // Two digits make a byte, the high half first and in either case: "4b" gives 4 << 4 | 11 =
    // 0x4B.
    bool PutSamId(CardData& card) {
        const Entry* e = Find("sam_id");
        if (e == nullptr) {
            std::copy(std::begin(kDefaultSamId), std::end(kDefaultSamId), card.samId.begin());
            return true;
        }
        auto hex = [](char c) {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        if (e->value.size() != 32) return FailAt(e->line, "sam_id", "must be 32 hexadecimal digits");
        for (std::size_t i = 0; i < 16; ++i) {
            int hi = hex(e->value[2 * i]), lo = hex(e->value[2 * i + 1]);
            if (hi < 0 || lo < 0) return FailAt(e->line, "sam_id", "must be 32 hexadecimal digits");
            card.samId[i] = static_cast<unsigned char>(hi << 4 | lo);
        }
        return true;
    }

    // Without the line the rate stays at kDefaultBaud, which CardData starts with.
    bool PutBaud(CardData& card) {
        const Entry* e = Find("baud");
        if (e == nullptr) return true;
        long baud = 0;
        // ParseNumber has to come first: it bounds the value to 0-999999999, so the cast to
        // unsigned loses nothing.
        if (!ParseNumber(e->value, baud) || !IsSupportedBaud(static_cast<unsigned>(baud)))
            return FailAt(e->line, "baud", "'" + e->value + "' is not one of 9600, 19200, 38400, 57600, 115200");
        card.baud = static_cast<unsigned>(baud);
        return true;
    }

    // Without the line the vector stays empty, which marks a card that has no appended address.
    // With it the vector has its full 70 bytes, the text padded with spaces to 35 characters.
    bool PutAppendedMessage(CardData& card) {
        const Entry* e = Find("new_address");
        if (e == nullptr) return true;
        std::u16string text;
        if (!Ucs2Value(*e, "new_address", kAppendedMessageSize / 2, false, text)) return false;
        // Sizes the vector before PutUcs2Padded, which writes through a bare pointer and cannot
        // grow it.
        card.appendedMessage.assign(kAppendedMessageSize, 0);
        PutUcs2Padded(text, kAppendedMessageSize / 2, card.appendedMessage.data());
        return true;
    }

    std::string path_;
    std::string error_;
    // Filled by Split and only read afterwards.
    std::map<std::string, Entry> entries_;
};

}  // namespace

bool IsSupportedBaud(unsigned baud) {
    return baud == 9600 || baud == 19200 || baud == 38400 || baud == 57600 || baud == 115200;
}

// Writes error on failure alone; after a success it still holds what the caller had in it.
bool LoadCardFixture(const std::string& path, CardData& card, std::string& error) {
    Loader loader(path);
    if (loader.Load(card)) return true;
    error = loader.Error();
    return false;
}

}  // namespace kesto::sim
