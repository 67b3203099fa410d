/*
 * Gathers the policy layers in order of precedence, has CombinePolicy merge them, and turns the
 * outcome into a report. The order in which layers are pushed matters, because the first layer
 * naming an origin decides its scope. UsersBridgePolicy runs the same path for the user's default
 * file and keeps a Failure as text.
 */
#include "policy/policy_in_force.h"

#include <algorithm>

#include "output/exit_status.h"
#include "policy/machine_policy.h"
#include "policy/origin.h"

namespace kesto_cli {

BridgePolicy BridgePolicyInForce(const std::string& userFile, const std::vector<std::string>& commandLineOrigins,
                                 std::ostream* log) {
    std::vector<PolicyLayer> layers = MachinePolicyLayers();
    if (!userFile.empty()) {
        // The user service names the file before anyone has written it: it allows none until then.
        bool missing = false;
        // A missing file still adds its empty layer; only the notice on log depends on the flag.
        layers.push_back(ReadPolicyFile(userFile, false, &missing));
        if (missing && log != nullptr)
            *log << "kesto serve: " << userFile
                 << " does not exist: no web origin is allowed until it lists some, {\"allow_origins\": [\"https://...\"]}"
                 << std::endl;
    }
    if (!commandLineOrigins.empty()) {
        PolicyLayer given;
        given.source = "--allow-origin";
        for (const std::string& origin : CheckedOrigins(commandLineOrigins))
            if (std::none_of(given.origins.begin(), given.origins.end(), [&](const auto& o) { return o.first == origin; }))
                given.origins.emplace_back(origin, ListedOriginScope());
        layers.push_back(given);
    }
    return CombinePolicy(layers);
}

// Only a Failure is caught. The policy then stays at its defaults, with no origins or sources,
// beside the error text.
PolicyReport UsersBridgePolicy() {
    PolicyReport report;
    try {
        report.policy = BridgePolicyInForce(UserPolicyPath(), {}, nullptr);
    } catch (const Failure& failure) {
        report.error = failure.what();
    }
    return report;
}

nlohmann::ordered_json PolicyReportJson(const PolicyReport& report) {
    const BridgePolicy& p = report.policy;
    // Empty text becomes null, so every key is present in the output whether or not it has a
    // value.
    auto orNull = [](const std::string& text) { return text.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(text); };
    nlohmann::ordered_json json;
    json["in_force"] = report.error.empty() ? nlohmann::ordered_json(PolicySummary(p)) : nlohmann::ordered_json();
    json["sources"] = p.sources;
    json["locked_by"] = orNull(p.lockedBy);
    json["origins"] = p.Origins();
    json["port"] = p.port ? nlohmann::ordered_json(*p.port) : nlohmann::ordered_json();
    json["port_source"] = orNull(p.portSource);
    json["error"] = orNull(report.error);
    return json;
}

}  // namespace kesto_cli
