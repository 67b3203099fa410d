#!/usr/bin/env python3
"""The Group Policy templates against the bridge's code: the ADMX and both ADMLs are well-formed
XML; the ADMX's key is the one the bridge reads, its values exactly the names the bridge asks the
registry for, each of a type the bridge takes; every string and presentation the ADMX refers to
is in each ADML, and each presentation's boxes are the policy's own elements.
Arguments: the folder of the templates, the bridge's machine_policy_win32.cpp."""
import re
import sys
import xml.etree.ElementTree as ET

NS = "{http://schemas.microsoft.com/GroupPolicy/2006/07/PolicyDefinitions}"
# The registry type each ADMX element writes.
ELEMENT_TYPES = {"multiText": "REG_MULTI_SZ", "text": "REG_SZ", "decimal": "REG_DWORD"}


def main(folder, source):
    faults = []
    code = open(source, encoding="utf-8").read()
    key = re.search(r'kPolicyKeyPath = L"([^"]+)"', code).group(1).replace("\\\\", "\\")
    # The names the code reads, each with the registry types its lines accept.
    read = {}
    calls = list(re.finditer(r'key\.Get\(L"(\w+)"', code))
    for i, call in enumerate(calls):
        end = calls[i + 1].start() if i + 1 < len(calls) else len(code)
        read[call.group(1)] = set(re.findall(r"REG_[A-Z_]+", code[call.end():end]))

    admx = ET.parse(f"{folder}/kesto.admx").getroot()
    written = {}
    strings, presentations, elements = set(), {}, {}
    for policy in admx.iter(NS + "policy"):
        if policy.get("key").lower() != key.lower():
            faults.append(f"policy {policy.get('name')}: key {policy.get('key')}, the bridge reads {key}")
        for attribute in ("displayName", "explainText"):
            strings.add(re.fullmatch(r"\$\(string\.(\w+)\)", policy.get(attribute)).group(1))
        if policy.get("presentation"):
            presentations[re.fullmatch(r"\$\(presentation\.(\w+)\)", policy.get("presentation")).group(1)] = policy.get("name")
        if policy.get("valueName"):
            written[policy.get("valueName")] = "REG_DWORD"  # enabledValue / disabledValue: decimals
        ids = set()
        for element in policy.iter():
            kind = element.tag.replace(NS, "")
            if kind in ELEMENT_TYPES and element.get("valueName"):
                written[element.get("valueName")] = ELEMENT_TYPES[kind]
                ids.add(element.get("id"))
        elements[policy.get("name")] = ids
    for element in admx.iter():
        if element.get("displayName", "").startswith("$(string."):
            strings.add(element.get("displayName")[9:-1])

    if set(written) != set(read):
        faults.append(f"the ADMX writes {sorted(written)}, the bridge reads {sorted(read)}")
    for name, kind in written.items():
        if name in read and kind not in read[name]:
            faults.append(f"{name}: the ADMX writes {kind}, the bridge takes {sorted(read[name])}")

    for language in ("en-US", "zh-CN"):
        adml = ET.parse(f"{folder}/{language}/kesto.adml").getroot()
        defined = {s.get("id") for s in adml.iter(NS + "string")}
        for missing in sorted(strings - defined):
            faults.append(f"{language}: no string {missing}")
        shown = {p.get("id"): {b.get("refId") for b in p if b.get("refId")} for p in adml.iter(NS + "presentation")}
        for presentation, policy in presentations.items():
            if presentation not in shown:
                faults.append(f"{language}: no presentation {presentation}")
            elif shown[presentation] != elements[policy]:
                faults.append(f"{language}: presentation {presentation} shows {sorted(shown[presentation])}, "
                              f"the policy has {sorted(elements[policy])}")
    for fault in faults:
        print(fault)
    print(f"{len(read)} values read, {len(written)} in the template; {len(faults)} fault(s)")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
