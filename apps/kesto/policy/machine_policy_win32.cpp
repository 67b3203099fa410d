/*
 * Reads the machine's policy layers from two registry keys under HKEY_LOCAL_MACHINE and works out
 * where the user's own file lies. ReadKey opens a key through the owning handle class, fetches
 * each value as raw bytes and turns it into a part of one PolicyLayer, handing origins and scopes
 * to the parsers that bridge.json uses. A key that does not open adds no layer, while a value of a
 * wrong type or range throws a Failure naming its full registry path.
 */
#include <windows.h>

#include <string>

#include "output/exit_status.h"
#include "policy/machine_policy.h"
#include "policy/policy_in_force.h"

namespace kesto_cli {

namespace {

std::string Utf8(const std::wstring& wide) {
    // WideCharToMultiByte fails on a length of zero, so empty text is answered before it is
    // called.
    if (wide.empty()) return {};
    // With no output buffer the call only returns the number of bytes needed; the second call then
    // fills a string of exactly that size.
    int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &out[0], bytes, nullptr, nullptr);
    return out;
}

// Group Policy's key, then the installer's; dist/policy/kesto.admx names the same key and
// values (a test compares the template with the names read below).
const wchar_t* const kPolicyKeyPath = L"SOFTWARE\\Policies\\Kesto\\Bridge";
const wchar_t* const kInstallerKeyPath = L"SOFTWARE\\Kesto\\Bridge";

constexpr DWORD kValueBytes = 64 * 1024;  // a value longer than this is refused, not read

// Owns one registry handle for its lifetime; a null handle stands for a key that did not open, so
// open() has to be asked before Get.
class Key {
public:
    // Group Policy writes the 64-bit view; the installer the view of its own package.
    Key(const wchar_t* path, REGSAM view) {
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | view, &key_) != ERROR_SUCCESS) key_ = nullptr;
    }
    ~Key() {
        if (key_ != nullptr) RegCloseKey(key_);
    }
    // A copy would hold the same handle and close it a second time.
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    bool open() const { return key_ != nullptr; }

    // The value's type and bytes; false when there is none.
    bool Get(const wchar_t* name, DWORD& type, std::wstring& text, DWORD& number, const std::string& where) const {
        DWORD bytes = 0;
        if (RegQueryValueExW(key_, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) return false;
        if (bytes > kValueBytes) throw Failure(ExitStatus::Usage, where + ": a value over 64 KiB");
        // The two spare characters keep room for a DWORD and make &buffer[0] valid even for an
        // empty value; 5 bytes, for example, give 5 / 2 + 2 = 4 characters.
        std::wstring buffer(bytes / sizeof(wchar_t) + 2, L'\0');
        // Goes in as the room on offer and comes back as the bytes really stored, which the size
        // check and the trim below rely on.
        DWORD got = bytes;
        if (RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(&buffer[0]), &got) != ERROR_SUCCESS)
            return false;
        if (type == REG_DWORD) {
            if (got != sizeof(DWORD)) throw Failure(ExitStatus::Usage, where + ": not a REG_DWORD");
            number = *reinterpret_cast<const DWORD*>(buffer.data());
        }
        // Cuts the spare characters off again. Terminators that were stored stay in the text, so
        // the callers cut at the first null themselves.
        buffer.resize(got / sizeof(wchar_t));
        text = buffer;
        return true;
    }

private:
    HKEY key_ = nullptr;
};

// One key's layer. AllowedOrigins: REG_MULTI_SZ, or REG_SZ with the origins between spaces
// (what the installer's ALLOWED_ORIGINS="https://a https://b" becomes).
bool ReadKey(const wchar_t* path, REGSAM view, PolicyLayer& layer) {
    Key key(path, view);
    if (!key.open()) return false;
    layer.source = "HKLM\\" + Utf8(path);
    layer.machine = true;
    DWORD type = 0, number = 0;
    std::wstring text;
    auto where = [&](const char* name) { return layer.source + "\\" + name; };
    if (key.Get(L"AllowedOrigins", type, text, number, where("AllowedOrigins"))) {
        if (type != REG_MULTI_SZ && type != REG_SZ) throw Failure(ExitStatus::Usage, where("AllowedOrigins") + ": not REG_MULTI_SZ");
        nlohmann::json list = nlohmann::json::array();
        // A REG_MULTI_SZ ends each of its strings with a null, so the null serves as the separator
        // there.
        wchar_t separator = type == REG_MULTI_SZ ? L'\0' : L' ';
        if (type == REG_SZ) text = text.substr(0, text.find(L'\0'));  // its terminator, when stored with one
        for (std::size_t start = 0; start < text.size();) {
            std::size_t end = text.find(separator, start);
            if (end == std::wstring::npos) end = text.size();
            if (end > start) list.push_back(Utf8(text.substr(start, end - start)));
            start = end + 1;
        }
        // Wrapped as the text of a bridge.json, so that registry origins pass through the same
        // parser as those of a file.
        PolicyLayer listed = ParsePolicyText(nlohmann::json{{"allow_origins", list}}.dump(), where("AllowedOrigins"), true);
        // This replaces the layer's whole list, so it has to come before Scopes adds its origins
        // to it.
        layer.origins = listed.origins;
    }
    if (key.Get(L"Scopes", type, text, number, where("Scopes"))) {
        if (type != REG_SZ) throw Failure(ExitStatus::Usage, where("Scopes") + ": not REG_SZ");
        // The false turns parse exceptions off; bad text comes back as a discarded value, which
        // becomes a Failure below.
        nlohmann::json scopes = nlohmann::json::parse(Utf8(text.substr(0, text.find(L'\0'))), nullptr, false);
        if (scopes.is_discarded()) throw Failure(ExitStatus::Usage, where("Scopes") + ": not JSON");
        AddScopedOrigins(scopes, where("Scopes"), layer);
    }
    if (key.Get(L"Port", type, text, number, where("Port"))) {
        // REG_DWORD from Group Policy; the installer's REG_SZ of digits, empty when not given.
        std::wstring digits = text.substr(0, text.find(L'\0'));
        bool given = type == REG_DWORD || !digits.empty();
        // Text that is too long or not all digits becomes 0, which the range check below refuses:
        // "24010" gives 24010, "80a" gives 0. Five digits at most also keep std::stoul from
        // overflowing.
        if (type == REG_SZ && !digits.empty())
            number = digits.size() <= 5 && digits.find_first_not_of(L"0123456789") == std::wstring::npos ? std::stoul(digits) : 0;
        if (given && ((type != REG_DWORD && type != REG_SZ) || number < 1 || number > 65535))
            throw Failure(ExitStatus::Usage, where("Port") + ": must be a port from 1 to 65535 (REG_DWORD)");
        if (given) layer.port = static_cast<int>(number);
    }
    if (key.Get(L"Locked", type, text, number, where("Locked"))) {
        if (type != REG_DWORD) throw Failure(ExitStatus::Usage, where("Locked") + ": must be a REG_DWORD");
        layer.locked = number != 0;
    }
    return true;
}

}  // namespace

std::vector<PolicyLayer> MachinePolicyLayers() {
    std::vector<PolicyLayer> layers;
    PolicyLayer layer;
    if (ReadKey(kPolicyKeyPath, KEY_WOW64_64KEY, layer)) layers.push_back(layer);
    // Starts from a blank layer, so that no origin, port or lock of the first key carries over
    // into the second.
    layer = PolicyLayer{};
    if (ReadKey(kInstallerKeyPath, 0, layer)) layers.push_back(layer);
    return layers;
}

std::string UserPolicyPath() {
    char buffer[MAX_PATH] = {};
    DWORD n = GetEnvironmentVariableA("LOCALAPPDATA", buffer, sizeof buffer);
    // The call returns 0 when the variable is not set, and the size needed when the buffer is too
    // small. Both give an empty path, which BridgePolicyInForce takes as no user file.
    return n == 0 || n >= sizeof buffer ? std::string() : std::string(buffer) + "\\Kesto\\bridge.json";
}

}  // namespace kesto_cli
