/*
 * Copies a SID out of a process's access token into a byte vector, so that it stays usable after
 * the token's handle and buffer are gone. A failure at any step yields an empty vector, and
 * SameSid matches that with nothing, so two unreadable users do not count as equal.
 */
#include "bridge/user_sid_win32.h"

namespace kesto_cli {

namespace {

// TOKEN_USER and TOKEN_OWNER both begin with the SID's pointer.
SidBytes TokenSid(HANDLE process, TOKEN_INFORMATION_CLASS what) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    // Asks only for the size: the buffer must hold the SID's bytes as well as the pointer to them.
    GetTokenInformation(token, what, nullptr, 0, &size);
    std::vector<unsigned char> info(size);
    SidBytes sid;
    if (size >= sizeof(PSID) && GetTokenInformation(token, what, info.data(), size, &size)) {
        PSID found = *reinterpret_cast<PSID*>(info.data());
        if (found != nullptr && IsValidSid(found)) {
            const auto* bytes = static_cast<const unsigned char*>(found);
            sid.assign(bytes, bytes + GetLengthSid(found));
        }
    }
    CloseHandle(token);
    return sid;
}

}  // namespace

SidBytes ProcessUser(HANDLE process) { return TokenSid(process, TokenUser); }

const SidBytes& OwnUser() {
    // Read once, on the first call; an empty result is kept too.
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

}  // namespace kesto_cli
