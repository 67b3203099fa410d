/*
 * Copies security identifiers (SIDs) out of process tokens into byte vectors and judges files by
 * them. This process's user and default owner are each read once and kept; the file checks compare
 * a file's owner, and the entries of its access list, with those two. An unreadable token leaves
 * an empty vector, which matches no SID, so the checks then answer no.
 */
#include "system/user_sid_win32.h"

#include <aclapi.h>
#include <sddl.h>

namespace kesto_cli {

namespace {

// TOKEN_USER and TOKEN_OWNER both begin with the SID's pointer.
SidBytes TokenSid(HANDLE process, TOKEN_INFORMATION_CLASS what) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    // The first call has no buffer and only reports the size needed; the second fills info. A size
    // below one pointer is rejected before the cast reads it.
    GetTokenInformation(token, what, nullptr, 0, &size);
    std::vector<unsigned char> info(size);
    SidBytes sid;
    if (size >= sizeof(PSID) && GetTokenInformation(token, what, info.data(), size, &size)) {
        PSID found = *reinterpret_cast<PSID*>(info.data());
        if (found != nullptr && IsValidSid(found)) {
            const auto* bytes = static_cast<const unsigned char*>(found);
            // The SID lies inside info, which is gone on return, so its bytes are copied. A SID
            // with five subauthorities takes 8 + 5 * 4 = 28 bytes.
            sid.assign(bytes, bytes + GetLengthSid(found));
        }
    }
    CloseHandle(token);
    return sid;
}

bool WellKnown(WELL_KNOWN_SID_TYPE type, PSID sid) {
    unsigned char known[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof known;
    return CreateWellKnownSid(type, nullptr, known, &size) && EqualSid(known, sid);
}

bool OwnSid(PSID sid) { return SameSid(OwnUser(), sid) || SameSid(OwnDefaultOwner(), sid); }

}  // namespace

SidBytes ProcessUser(HANDLE process) { return TokenSid(process, TokenUser); }

const SidBytes& OwnUser() {
    static const SidBytes user = TokenSid(GetCurrentProcess(), TokenUser);
    return user;
}

const SidBytes& OwnDefaultOwner() {
    static const SidBytes owner = TokenSid(GetCurrentProcess(), TokenOwner);
    return owner;
}

bool SameSid(const SidBytes& bytes, PSID sid) {
    return !bytes.empty() && sid != nullptr && IsValidSid(sid) &&
           EqualSid(const_cast<unsigned char*>(bytes.data()), sid);
}

bool OnlyUserMay(HANDLE file, ACCESS_MASK rights) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                        &dacl, nullptr, &sd) != ERROR_SUCCESS)
        return false;
    bool private_ = owner != nullptr && OwnSid(owner) && dacl != nullptr;  // a null list lets everyone in
    // Stops at the first entry that lets someone else in. A list with no entries grants nothing,
    // so it passes, unlike a null one.
    for (DWORD i = 0; private_ && i < dacl->AceCount; ++i) {
        ACE_HEADER* ace = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace))) {
            private_ = false;
        } else if ((ace->AceFlags & INHERIT_ONLY_ACE) != 0 || ace->AceType == ACCESS_DENIED_ACE_TYPE) {
            continue;
        } else if (ace->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            const auto* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace);
            PSID sid = const_cast<DWORD*>(&allowed->SidStart);
            // Only the rights asked about count: with rights = FILE_WRITE_DATA, an entry giving
            // Everyone FILE_READ_DATA shares no bit and passes.
            private_ = (allowed->Mask & rights) == 0 || OwnSid(sid) || WellKnown(WinLocalSystemSid, sid) ||
                       WellKnown(WinBuiltinAdministratorsSid, sid);
        } else {
            private_ = false;  // an object or conditional entry: not ours to reason about
        }
    }
    // owner and dacl point into sd, so it is freed only after the last look at them.
    LocalFree(sd);
    return private_;
}

bool PrivateToUser(HANDLE file) { return OnlyUserMay(file, ~ACCESS_MASK{0}); }

bool OwnedByUser(const std::string& path) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                              &sd) != ERROR_SUCCESS)
        return false;
    bool own = owner != nullptr && OwnSid(owner);
    LocalFree(sd);
    return own;
}

PSECURITY_DESCRIPTOR UserOnlyDescriptor() {
    const SidBytes& user = OwnUser();
    char* userText = nullptr;
    if (user.empty() || !ConvertSidToStringSidA(const_cast<unsigned char*>(user.data()), &userText)) return nullptr;
    // P keeps out entries inherited from the folder, which could let others in; FA grants full
    // file access to the one SID named.
    std::string sddl = std::string("D:P(A;;FA;;;") + userText + ")";
    LocalFree(userText);
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr)) return nullptr;
    return sd;
}

}  // namespace kesto_cli
