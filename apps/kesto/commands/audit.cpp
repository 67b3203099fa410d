// kesto audit: the trail of card data released (audit/audit_trail.h), oldest first, as a table
// or as its JSON lines.
#include <cctype>
#include <iomanip>
#include <memory>
#include <sstream>

#include <nlohmann/json.hpp>

#include "audit/trail_store.h"
#include "commands/command.h"
#include "output/exit_status.h"

namespace kesto_cli {

namespace {

// Prints the audit trail's entries from a given moment on. RunAudit checks that moment with
// SinceForm before it touches the trail, has ReadTrail fill a list of file texts, then takes each
// text line by line, one JSON object to a line. An entry that passes the filter goes out as its
// own line or as a row of columns. DeclareAudit binds the options to a shared AuditOptions, which
// the handler reads once parsing is done.
struct AuditOptions {
    std::string since;  // empty: the whole trail
    bool json = false;
};

// An ISO 8601 moment in UTC from the date on, as the trail writes it: "2027-01-03",
// "2027-01-03T09:30", "2027-01-03T09:30:15.250Z". The form the trail's times compare with.
bool SinceForm(const std::string& text, std::string& since) {
    const std::string shape = "dddd-dd-ddTdd:dd:dd.ddd";
    since = text;
    if (!since.empty() && since.back() == 'Z') since.pop_back();
    // The upper bound keeps shape[i] within the pattern below. Lengths 11, 14, 17 and 20 would end
    // on a separator, as "2027-01-03T" does.
    if (since.size() < 10 || since.size() > shape.size() || since.size() == 11 || since.size() == 14 || since.size() == 17 ||
        since.size() == 20)
        return false;
    for (std::size_t i = 0; i < since.size(); ++i)
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(since[i])) : since[i] != shape[i]) return false;
    return true;
}

std::string Joined(const nlohmann::json& keys) {
    std::string text;
    for (const auto& key : keys) text += (text.empty() ? "" : ",") + key.get<std::string>();
    return text.empty() ? "-" : text;
}

void RunAudit(const AuditOptions& o, std::ostream& out) {
    std::string since;
    if (!o.since.empty() && !SinceForm(o.since, since))
        throw Failure(ExitStatus::Usage, "--since takes a UTC time as 2027-01-03, 2027-01-03T09:30 or 2027-01-03T09:30:15Z");
    std::string folder = TrailFolder(), why;
    std::vector<std::string> files;
    if (folder.empty()) throw Failure(ExitStatus::FileOperation, "no folder holds the audit trail (HOME is not set)");
    if (!ReadTrail(folder, files, why)) throw Failure(ExitStatus::FileOperation, "cannot read the audit trail: " + why);
    // std::left stays set on the stream and so aligns the rows below too, while setw holds for one
    // field and is given again each time.
    if (!o.json)
        out << std::left << std::setw(25) << "TIME" << std::setw(28) << "WHO" << std::setw(11) << "ROUTE" << std::setw(10)
            << "CARD" << std::setw(6) << "PHOTO" << std::setw(7) << "FINGER" << std::setw(14) << "RESULT" << std::setw(18)
            << "HOLDER" << "KEYS\n";
    for (const std::string& text : files) {
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
            // The object test comes first because looking up a key in another kind of value
            // throws. On this non-const object a missing "time" is added as null, which then fails
            // the string test.
            if (entry.is_discarded() || !entry.is_object() || !entry["time"].is_string()) continue;  // a line cut short
            // Fixed-width times sort as text, so the entry's is cut to the length given: with
            // "2027-01-03T09:30", an entry of "2027-01-03T09:30:15.250Z" compares equal and is
            // kept, and one of 09:29 is skipped.
            if (!since.empty() && entry["time"].get<std::string>().substr(0, since.size()) < since) continue;
            if (o.json) {
                // The line goes out as read, since dumping the parsed entry would reorder its
                // keys.
                out << line << "\n";
                continue;
            }
            std::string holder = entry["holder"].is_string() ? entry["holder"].get<std::string>().substr(0, 16) : "-";
            std::string who = entry.value("who", "");
            if (entry.contains("program") && entry["program"].is_string()) who += " " + entry["program"].get<std::string>();
            out << std::setw(25) << entry.value("time", "") << std::setw(28) << who << std::setw(11)
                << entry.value("route", "") << std::setw(10) << entry.value("card_type", "") << std::setw(6)
                << (entry.value("photo", false) ? "yes" : "no") << std::setw(7) << (entry.value("fingerprint", false) ? "yes" : "no")
                << std::setw(14) << entry.value("result", "") << std::setw(18) << holder
                << (entry["keys"].is_array() ? Joined(entry["keys"]) : "-") << "\n";
        }
    }
}

}  // namespace

void DeclareAudit(CommandTable& commands) {
    auto o = std::make_shared<AuditOptions>();
    // RunAudit calls nothing in the card library, so with HandlerLoads the trail can be listed
    // where that library does not load.
    CLI::App* audit = commands.Add(nullptr, "audit", "the trail of card data released: to whom, what, when",
                                   "usage: kesto audit [--since TIME] [--json]",
                                   [o](std::ostream& out) { RunAudit(*o, out); }, Library::HandlerLoads);
    if (!commands.Named(audit)) return;
    audit->add_option("--since", o->since, "only releases from this UTC time on (2027-01-03, 2027-01-03T09:30:15Z)")
        ->type_name("TIME");
    audit->add_flag("--json", o->json, "the trail's JSON lines as they are");
}

}  // namespace kesto_cli
