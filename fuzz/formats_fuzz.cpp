// The presentation step with any field bytes and any options: every formatter's text fits its
// slot, each rewritten slot holds one terminated text and zeros after it, and nothing else of
// the record changes.
//
// Input: 6 bytes options, then the bytes of Sex, Nation, Born, UserLifeBegin and UserLifeEnd,
// whole slots, unterminated if the input says so; a short input leaves the rest zero.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "KestoIDCardAPI.h"
#include "identity/field_formats.h"
#include "reader/library_state.h"

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "formats: %s\n", what);
        std::abort();
    }
}

template <std::size_t N>
bool HoldsOneText(const char (&slot)[N]) {
    const char* end = static_cast<const char*>(std::memchr(slot, 0, N));
    if (end == nullptr) return false;
    for (const char* p = end; p < slot + N; ++p)
        if (*p != 0) return false;
    return true;
}

template <std::size_t N>
std::string Text(const char (&slot)[N]) {
    const void* end = std::memchr(slot, 0, N);
    return std::string(slot, end ? static_cast<const char*>(end) : slot + N);
}

std::size_t Fill(char* slot, std::size_t size, const std::uint8_t* data, std::size_t left) {
    std::size_t n = left < size ? left : size;
    std::memcpy(slot, data, n);
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kesto::g_state;
    if (size < 6) return 0;
    g_state.SexType = static_cast<std::int8_t>(data[0]);
    g_state.NationType = static_cast<std::int8_t>(data[1]);
    g_state.BornType = static_cast<std::int8_t>(data[2]);
    g_state.UserLifeBType = static_cast<std::int8_t>(data[3]);
    g_state.UserLifeEType = static_cast<std::int8_t>(data[4]);
    g_state.LongTermType = static_cast<std::int8_t>(data[5]);
    data += 6;
    size -= 6;

    IdentityRecord& r = g_state.Staging;
    std::memset(&r, 0, sizeof r);
    std::memset(r.Name, 'N', sizeof r.Name - 1);
    std::memset(r.Address, 'A', sizeof r.Address - 1);
    std::memset(r.PhotoFileName, 'P', sizeof r.PhotoFileName - 1);
    std::size_t used = 0;
    used += Fill(r.Sex, sizeof r.Sex, data + used, size - used);
    used += Fill(r.Nation, sizeof r.Nation, data + used, size - used);
    used += Fill(r.Born, sizeof r.Born, data + used, size - used);
    used += Fill(r.UserLifeBegin, sizeof r.UserLifeBegin, data + used, size - used);
    used += Fill(r.UserLifeEnd, sizeof r.UserLifeEnd, data + used, size - used);

    // Each formatter on its own, on the field's text and on the raw bytes with any zeros in them.
    const std::string raw(reinterpret_cast<const char*>(data), size);
    for (const std::string& field : {Text(r.Sex), Text(r.Born), raw}) {
        std::size_t sex = kesto::FormatSex(field).size();
        Check(sex == 2 || sex == 4, "sex word");
        Check(kesto::FormatNation(field).size() <= 10, "nation name longer than 10 bytes");
        Check(kesto::ComputeLongTermEnd(field).size() <= 11, "long-term end longer than 11 characters");
        for (int style = -1; style <= 6; ++style) Check(kesto::FormatDate(field, style).size() <= 14, "styled date");
    }

    const IdentityRecord before = r;
    const bool endIsDate = r.UserLifeEnd[0] >= '0' && r.UserLifeEnd[0] <= '9';
    kesto::ApplyFieldFormats();

    Check(std::memcmp(r.Name, before.Name, offsetof(IdentityRecord, Sex)) == 0, "Name changed");
    Check(std::memcmp(r.Address, before.Address, offsetof(IdentityRecord, UserLifeBegin) - offsetof(IdentityRecord, Address)) == 0,
          "Address, IdNumber or Authority changed");
    Check(std::memcmp(r.Reserved, before.Reserved, sizeof r.Reserved + sizeof r.PhotoFileName) == 0,
          "Reserved or PhotoFileName changed");
    auto rewritten = [](bool on, const auto& now, const auto& was, const char* what) {
        if (on)
            Check(HoldsOneText(now), what);
        else
            Check(std::memcmp(now, was, sizeof now) == 0, what);
    };
    rewritten(g_state.SexType > 0, r.Sex, before.Sex, "Sex");
    rewritten(g_state.NationType > 0, r.Nation, before.Nation, "Nation");
    rewritten(g_state.BornType > 0, r.Born, before.Born, "Born");
    rewritten(g_state.UserLifeBType > 0, r.UserLifeBegin, before.UserLifeBegin, "UserLifeBegin");
    rewritten(endIsDate ? g_state.UserLifeEType > 0 : g_state.LongTermType > 0, r.UserLifeEnd, before.UserLifeEnd,
              "UserLifeEnd");
    return 0;
}
