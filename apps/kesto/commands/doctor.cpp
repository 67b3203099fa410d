// kesto doctor: which library files are loaded and from where, whether the reader is our
// simulator, which ports answer, the security module's ID, the record's text encoding, the
// library's photo folder and the bridge; with --json one object a monitoring agent rates by
// its status and exit status.
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "KestoIDCardAPI.h"
#include "bridge/bridge_config.h"
#include "bridge/bridge_probe.h"
#include "commands/command.h"
#include "library/library_binding.h"
#include "output/exit_status.h"
#include "output/json_line.h"
#include "output/record_view.h"
#include "policy/policy_in_force.h"
#include "system/platform.h"

#ifndef KESTO_TOOL_VERSION
#error "KESTO_TOOL_VERSION is set by the build from the project's version"
#endif

namespace kesto_cli {

namespace {

// Gathers the state of the machine into one Report and renders it afterwards, so that the text and
// the JSON object rest on the same findings. Examine fills the report in stages: first what it can
// learn before the library is loaded, then the loading, the module files and the ports, which it
// leaves out when the loading fails. Report::Find records findings and raises the health along the
// way. RunDoctor writes the report before it throws the Failure that sets the exit status, so a
// bad result still comes with its output.
struct Port {
    int number;
    std::string samId;  // empty when the module gave none
};

// How the machine fares, as monitoring plugins (Nagios, Zabbix) take a check's exit status.
enum class Health { Ok = 0, Warning = 1, Critical = 2, Unknown = 3 };

const char* HealthName(Health h) {
    switch (h) {
        case Health::Ok: return "ok";
        case Health::Warning: return "warning";
        case Health::Critical: return "critical";
        default: return "unknown";
    }
}

struct PhotoFolder {
    std::string path;     // empty: there is none
    std::string state;    // "ready", "absent" (made at the first read), "refused"
    std::string problem;  // why it is refused
};

struct Report {
    std::string libraryError;  // empty: the library is loaded
    std::vector<ModuleFile> modules;
    std::vector<Port> ports;
    unsigned codePage = 0;
    std::vector<std::string> warnings;  // every finding worth telling, the simulator's too
    Health health = Health::Ok;
    std::vector<std::string> reasons;  // those findings that set the health
    PhotoFolder photoFolder;
    PolicyReport policy;  // the user's bridge's, as the policy room combines its layers
    // The default of kesto serve, used unless the policy in force names another port.
    int bridgePort = ServeOptions().port;
    bool bridgeRunning = false;

    // A finding that lowers the health to at least h, and is told as a warning.
    void Find(Health h, const std::string& text) {
        // The enumerators rise with severity, so the health never improves: a Warning found after
        // a Critical leaves it critical, though its text still joins both lists.
        if (h > health) health = h;
        reasons.push_back(text);
        warnings.push_back(text);
    }
};

// The reader library opens and closes the port around each call (open flag 1), so a port
// kesto did not open can be asked.
constexpr int kReaderOpensPort = 1;
constexpr const char* kNoReader = "no reader answers on USB ports 1001-1016 or serial ports 1-16";

// Asks 32 ports in turn, USB before serial, and keeps those whose status call returns 0. The order
// carries into the report: with readers on 1001 and 3 the result is 1001, 3, and WriteJson names
// the first as the reader.
std::vector<Port> AnsweringPorts() {
    std::vector<int> candidates;
    for (int usb = 1001; usb <= 1016; ++usb) candidates.push_back(usb);
    for (int serial = 1; serial <= 16; ++serial) candidates.push_back(serial);
    std::vector<Port> ports;
    for (int port : candidates) {
        if (Kesto_GetSAMStatus(port, kReaderOpensPort) != 0) continue;
        char id[256];
        std::memset(id, 0, sizeof id);
        std::string samId;
        // A port whose module gives no ID is still kept, with samId empty; Examine turns that into
        // a warning.
        if (Kesto_GetSAMIDToStr(port, id, kReaderOpensPort) == 0) samId = SlotText(id, sizeof id - 1);
        ports.push_back({port, samId});
    }
    return ports;
}

PhotoFolder ExaminePhotoFolder() {
    PhotoFolder f;
    f.path = LibraryPhotoFolder();
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::symlink_status(PathToUtf8(f.path), error);
    // This test has to come before the one for not_found: an empty path is also reported as not
    // found and would otherwise pass for a folder yet to be made.
    if (f.path.empty()) {
        f.state = "refused";
        f.problem = PrivatePhotoFolderProblem();
    } else if (status.type() == std::filesystem::file_type::not_found) {
        f.state = "absent";
    } else {
        f.problem = PrivatePhotoFolderProblem();
        // The status was taken without following links, so a symbolic link to a directory is not
        // accepted as a directory here.
        if (f.problem.empty() && !std::filesystem::is_directory(status)) f.problem = f.path + ": is not a directory";
        f.state = f.problem.empty() ? "ready" : "refused";
    }
    return f;
}

Report Examine() {
    Report r;
    r.photoFolder = ExaminePhotoFolder();
    if (!r.photoFolder.problem.empty())
        r.Find(Health::Warning, "photo folder " + r.photoFolder.problem + ": reads with the library's own folder get no photo");
    r.policy = UsersBridgePolicy();
    // A policy that could not be read leaves the default port in place, and that is the one probed
    // next.
    if (r.policy.error.empty() && r.policy.policy.port) r.bridgePort = *r.policy.policy.port;
    r.bridgeRunning = BridgeAnswers(r.bridgePort);
    r.codePage = AnsiCodePage();
    // Code page 0 stands for a system without an ANSI code page: it raises no warning, is reported
    // as GBK and becomes null in the JSON.
    if (r.codePage != 0 && r.codePage != 936)
        r.Find(Health::Warning, "the ANSI code page is " + std::to_string(r.codePage) +
                             ", not 936: the record's text (Kesto_ReadMsg) loses its Chinese characters, which "
                             "become '?'; switch the system locale to Chinese (PRC), or read the card's text "
                             "as UCS-2 with Kesto_ReadBaseMsg, which loses nothing");
    try {
        RequireLibrary();
    } catch (const Failure& failure) {
        r.libraryError = failure.what();
        // Set directly instead of through Find, which would also list the error as a warning; both
        // renderings already show libraryError in a place of its own. Returning here leaves
        // modules and ports empty, and no reader call is made.
        r.health = Health::Critical;
        r.reasons.push_back("the library is not loaded: " + r.libraryError);
        return r;
    }
    r.modules = LoadedModules();
    // Goes into the warnings alone, so running on the simulator does not by itself change the
    // status.
    if (r.modules.at(1).simulator) r.warnings.push_back("the reader library is our simulator: it serves a sample card, not a reader's");
    // Both references point into r.modules, which must not grow or be replaced while they are in
    // use. at() throws if the list is shorter than three entries.
    const ModuleFile& reader = r.modules.at(1);
    const ModuleFile& decoder = r.modules.at(2);
    // A module counts as missing only when places were searched for it in vain. One with neither a
    // path nor searched places is merely not loaded, and raises no finding.
    bool noReader = reader.path.empty() && !reader.lookedIn.empty();
    bool noDecoder = decoder.path.empty() && !decoder.lookedIn.empty();
    // One finding covers both files, rated by the worse: critical without the reader library, a
    // warning when just the decoder is missing. The advice names the second searched place of the
    // reader library, or of the decoder if that alone is missing, so the list must hold at least
    // two.
    if (noReader || noDecoder)
        r.Find(noReader ? Health::Critical : Health::Warning, std::string(noReader ? "without " + reader.name + " every reader call answers as if no reader were attached" : "") +
                             (noReader && noDecoder ? ", and " : "") +
                             (noDecoder ? "without " + decoder.name + " no photo is decoded" : "") +
                             ": install the reader maker's " + reader.name + " and " + decoder.name + " into " +
                             (noReader ? reader : decoder).lookedIn.at(1) +
                             ", or name the simulator's folder in KESTO_READER_LIBRARY_DIR");
    r.ports = AnsweringPorts();
    // Without the reader library no port can answer, and the finding above has already said why,
    // so a second reason is not added.
    if (r.ports.empty() && !noReader) r.Find(Health::Critical, kNoReader);
    for (const Port& p : r.ports)
        if (p.samId.empty()) r.Find(Health::Warning, "the security module on port " + std::to_string(p.number) + " gives no ID");
    return r;
}

std::string RecordEncoding(unsigned codePage) {
    if (codePage == 0) return "GBK";
    return codePage == 936 ? "code page 936 (GBK)" : "code page " + std::to_string(codePage);
}

// The table's first column, 16 characters wide.
std::string Label(const std::string& text) { return text + std::string(text.size() < 16 ? 16 - text.size() : 1, ' '); }

void WriteText(const Report& r, std::ostream& out) {
    out << Label("kesto") << KESTO_TOOL_VERSION << "\n";
    if (!r.libraryError.empty()) out << Label("library") << "not loaded: " << r.libraryError << "\n";
    for (const ModuleFile& m : r.modules) {
        // The same test as in Examine: a module that was searched for gets the list of places, any
        // other goes on to the single line below.
        if (m.path.empty() && !m.lookedIn.empty()) {
            out << Label(m.role) << m.name << " not found; looked in:\n";
            for (const std::string& place : m.lookedIn) out << Label("") << "  " << place << "\n";
            continue;
        }
        out << Label(m.role) << (m.path.empty() ? m.name + " not loaded" : m.path)
            << (m.version.empty() ? "" : " (" + m.version + ")") << (m.simulator ? ", the simulator" : "") << "\n";
    }
    // When the library did not load no port was asked, and "none answers" would claim a check that
    // never ran.
    if (r.libraryError.empty()) {
        out << Label("ports");
        if (r.ports.empty()) out << "none answers";
        for (std::size_t i = 0; i < r.ports.size(); ++i) out << (i == 0 ? "" : " ") << r.ports[i].number;
        out << "\n";
        for (const Port& p : r.ports)
            out << Label("SAM ID " + std::to_string(p.number)) << (p.samId.empty() ? "-" : p.samId) << "\n";
    }
    out << Label("record text") << RecordEncoding(r.codePage) << "\n";
    out << Label("photo folder") << (r.photoFolder.path.empty() ? "none" : PathToUtf8(r.photoFolder.path))
        << (r.photoFolder.state == "absent" ? " (made at the first read)" : "") << "\n";
    out << Label("bridge") << (r.bridgeRunning ? "running" : "not running") << " on 127.0.0.1:" << r.bridgePort << "\n";
    out << Label("status") << HealthName(r.health) << "\n";
    out << Label("bridge policy") << (r.policy.error.empty() ? PolicySummary(r.policy.policy) : "refused: " + r.policy.error) << "\n";
    for (const std::string& w : r.warnings) out << "warning: " << w << "\n";
}

void WriteJson(const Report& r, std::ostream& out) {
    nlohmann::ordered_json object;
    object["kesto_version"] = KESTO_TOOL_VERSION;
    object["error"] = r.libraryError.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(r.libraryError);
    // Created as an array because a default-constructed value is null: with nothing to list, the
    // key then holds [] and its type stays the same for whoever parses it. The ports below do
    // likewise.
    nlohmann::ordered_json modules = nlohmann::ordered_json::array();
    for (const ModuleFile& m : r.modules) {
        nlohmann::ordered_json module{{"role", m.role}, {"name", m.name}};
        module["path"] = m.path.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(m.path);
        module["version"] = m.version;
        // Tells the first module by its address, which works because the loop takes references;
        // iterating over copies would give every module the key.
        if (&m != &r.modules.front()) module["simulator"] = m.simulator;
        if (!m.lookedIn.empty()) module["looked_in"] = m.lookedIn;
        modules.push_back(module);
    }
    object["modules"] = modules;
    nlohmann::ordered_json ports = nlohmann::ordered_json::array();
    for (const Port& p : r.ports) {
        nlohmann::ordered_json port{{"port", p.number}};
        port["sam_id"] = p.samId.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(p.samId);
        ports.push_back(port);
    }
    object["ports"] = ports;
    // The first reader that answers: what a console graphs.
    object["reader"] = r.ports.empty() ? nlohmann::ordered_json(nullptr)
                                       : nlohmann::ordered_json{{"port", r.ports[0].number}, {"sam_id", ports[0]["sam_id"]}};
    object["ansi_code_page"] = r.codePage == 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(r.codePage);
    // Shorter names than the text report's: code page 936 is "cp936" here and "code page 936
    // (GBK)" there.
    object["record_encoding"] = r.codePage == 0 ? std::string("GBK") : "cp" + std::to_string(r.codePage);
    object["photo_folder"] = {{"path", r.photoFolder.path.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(PathToUtf8(r.photoFolder.path))},
                              {"state", r.photoFolder.state},
                              {"problem", r.photoFolder.problem.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(r.photoFolder.problem)}};
    object["bridge"] = {{"running", r.bridgeRunning}, {"port", r.bridgePort}, {"policy", PolicyReportJson(r.policy)}};
    object["warnings"] = r.warnings;
    object["status"] = HealthName(r.health);
    object["status_reasons"] = r.reasons;
    WriteJsonLine(object, out);
}

// What the library, the reader libraries and the readers look like from here; the report is
// written even when the library cannot be loaded (a Failure follows). The report exits with
// kesto's own statuses; the JSON object, for monitoring agents, with its health's (3 when the
// checks themselves fail).
void RunDoctor(bool json, std::ostream& out) {
    if (json) {
        Report report;
        // Only the examination is guarded, so whatever it throws exits with 3 and no object is
        // written. The library's own load failure does not arrive here, since Examine catches it
        // and rates it critical.
        try {
            report = Examine();
        } catch (const std::exception& e) {
            throw Failure(static_cast<ExitStatus>(Health::Unknown), std::string("the checks could not run: ") + e.what());
        }
        WriteJson(report, out);
        // The message is empty because the object just written holds the reasons. A warning alone
        // changes the exit status here, but not in the text form: with a reader answering under
        // code page 1252, --json exits with 1 and the text report throws nothing.
        if (report.health != Health::Ok) throw Failure(static_cast<ExitStatus>(report.health), "");
        return;
    }
    Report report = Examine();
    WriteText(report, out);
    // Tested before the ports, which are empty as well when the library is not loaded; the other
    // order would report a missing reader instead.
    if (!report.libraryError.empty()) throw Failure(ExitStatus::Library, report.libraryError);
    if (report.ports.empty()) throw Failure(ExitStatus::NoReader, kNoReader);
}

}  // namespace

void DeclareDoctor(CommandTable& commands) {
    // Shared with the handler because add_flag keeps a reference that is written during parsing,
    // after this function has returned.
    auto json = std::make_shared<bool>(false);
    CLI::App* doctor = commands.Add(nullptr, "doctor", "the library files loaded, the simulator or a reader, the ports that answer",
                                    "usage: kesto doctor [--json]",
                                    [json](std::ostream& out) { RunDoctor(*json, out); }, Library::HandlerLoads);
    if (!commands.Named(doctor)) return;
    doctor->add_flag("--json", *json, "write a JSON object instead of the report");
}

}  // namespace kesto_cli
