/*
 * Holds the registry paths of the two machine layers and a table pairing each policy value's name
 * with its type.
 */
#include "policy/machine_policy.h"

namespace kesto_cli {

const wchar_t* const kPolicyKeyPath = L"SOFTWARE\\Policies\\Kesto\\Bridge";
const wchar_t* const kInstallerKeyPath = L"SOFTWARE\\Kesto\\Bridge";
const PolicyValueName kPolicyValueNames[4] = {
    {"AllowedOrigins", "REG_MULTI_SZ"},
    {"Port", "REG_DWORD"},
    {"Locked", "REG_DWORD"},
    {"Scopes", "REG_SZ"},
};

}  // namespace kesto_cli
