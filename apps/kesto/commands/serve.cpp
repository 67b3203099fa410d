// kesto serve: the browser bridge over the same read as kesto read, with one card watcher for
// its event stream.
#include <atomic>
#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>

#include "bridge/bridge_config.h"
#include "web/private_files.h"
#include "web/card_answers.h"
#include "bridge/bridge_probe.h"
#include "bridge/bridge_server.h"
#include "bridge/demo_pages.h"
#include "bridge/peer_user.h"
#include "policy/policy_in_force.h"
#include "commands/command.h"
#include "library/library_binding.h"
#include "output/exit_status.h"
#include "system/platform.h"
#include "watch/card_watcher.h"

namespace kesto_cli {

namespace {

BridgeSetup MakeSetup(const ServeOptions& options, std::ostream& log) {
    BridgeSetup setup;
    BridgePolicy policy = BridgePolicyInForce(ExpandedPath(options.configFile), options.allowOrigins, &log);
    setup.rules.port = policy.port ? *policy.port : options.port;  // the machine's port wins
    setup.rules.origins = policy.Origins();
    setup.policy = std::make_shared<const BridgePolicy>(std::move(policy));
    std::string tokenFile = ExpandedPath(options.tokenFile);
    setup.rules.token = LoadOrMakeToken(tokenFile.empty() ? DefaultTokenPath() : tokenFile);
    setup.debug = options.debug;
    if (options.demo) setup.demo = std::make_shared<const DemoPages>(LoadDemoPages(DemoFolder()));
    setup.photoFolder = MakePrivateFolder();
    return setup;
}

// One watcher for every WebSocket client, taking turns with the reads at the reader lock; a
// placed card is read once for each set of options the clients ask for. Runs until stopping.
void WatchForClients(Bridge& bridge, const BridgeSetup& setup, const std::atomic<bool>& stopping, std::ostream& log) {
    WatchOptions watch;
    watch.readerLock = &bridge.ReaderLock();
    watch.placedReads = [&] {
        std::vector<PlacedRead> reads;
        for (EventReadSet& set : bridge.EventReadSets())
            reads.push_back({set.key, [&, options = set.options](int port) {
                                 return ReadBridgeCard(options, port, setup.photoFolder, setup.debug ? &log : nullptr);
                             }});
        return reads;
    };
    try {
        WatchCards(
            watch, [&](const nlohmann::ordered_json& event, const std::string& readSet) { bridge.Publish(event, readSet); },
            [&] { return stopping.load(); });
    } catch (const Failure& failure) {
        log << "kesto serve: the event stream stopped: " << failure.what() << std::endl;
    }
}

// Both Windows packages start a bridge at each logon, on one port: the 64-bit one's serves and
// the 32-bit one stands aside, unless no bridge answers within the wait (the 64-bit one could not
// start: a reader whose libraries are 32-bit only). On either package alone, that one serves.
bool LeavesBridgeToSixtyFourBit(int port, std::ostream& log) {
    constexpr int kWaitMs = 10000;
    constexpr int kPollMs = 250;
    std::string other = InstalledSixtyFourBitKesto();
    if (other.empty()) return false;
    for (int waited = 0; waited <= kWaitMs; waited += kPollMs) {
        if (BridgeAnswers(port)) {
            log << "kesto serve: " << PathToUtf8(other) << " starts this user's bridge at logon; this one does not" << std::endl;
            return true;
        }
        PauseMilliseconds(kPollMs);
    }
    log << "kesto serve: " << PathToUtf8(other) << " started no bridge at logon within " << kWaitMs / 1000
        << " s: this one serves" << std::endl;
    return false;
}

// Serves the browser bridge until SIGINT / SIGTERM; out gets the one "listening on" line.
void RunServe(const ServeOptions& options, std::ostream& out) {
    std::ostream& log = std::cerr;
    BridgeSetup setup = MakeSetup(options, log);
    struct Removed {
        std::string folder;
        ~Removed() { RemoveFolder(folder); }
    } removed{setup.photoFolder};

    std::filesystem::path cwd = std::filesystem::current_path();  // a read makes the photo folder current
    Bridge bridge(setup, log);
    log << "kesto serve: " << PolicySummary(*setup.policy) << "; photo files in " << setup.photoFolder << std::endl;
    if (options.demo)
        log << "kesto serve: the counter page is at http://127.0.0.1:" << bridge.port()
            << "/ (its origin allowed while this runs)" << std::endl;
    if (RunsAsSuperuser())
        log << "kesto serve: running as root, which a bridge should not: it serves only its own user, and every "
               "program any root login runs is that user; start it as the user who reads cards"
            << std::endl;
    out << "listening on http://127.0.0.1:" << bridge.port() << std::endl;
    std::atomic<bool> stopping{false};
    std::thread watcher([&] { WatchForClients(bridge, setup, stopping, log); });
    bridge.Run(true);
    stopping = true;
    watcher.join();
    std::filesystem::current_path(cwd);
    log << "kesto serve: stopped" << std::endl;
}

}  // namespace

void DeclareServe(CommandTable& commands) {
    auto o = std::make_shared<ServeOptions>();
    auto logon = std::make_shared<bool>(false);
    // The demo's simulator is offered before the library loads, which then finds it.
    auto run = [o, logon](std::ostream& out) {
        if (*logon && LeavesBridgeToSixtyFourBit(o->port, std::cerr)) return;
        if (o->demo) OfferDemoSimulator();
        RequireLibrary();
        RunServe(*o, out);
    };
    CLI::App* serve = commands.Add(
        nullptr, "serve", "the browser bridge: HTTP and WebSocket on the loopback addresses",
        "usage: kesto serve [--port N] [--allow-origin ORIGIN]... [--config FILE] [--token-file FILE] [--debug] [--demo] [--logon]",
        run, Library::HandlerLoads);
    if (!commands.Named(serve)) return;
    serve->add_option("--port", o->port, "port to listen on (default 24010; 0: any free port)")
        ->type_name("N")->check(CLI::Range(0, 65535));
    serve->add_option("--allow-origin", o->allowOrigins, "a web origin that may ask, e.g. https://counter.example")
        ->type_name("ORIGIN");
    serve->add_option("--config", o->configFile,
                      "JSON file: {\"allow_origins\": [...], \"origins\": {ORIGIN: scope}} (none allowed while it does not exist)")
        ->type_name("FILE");
    serve->add_option("--token-file", o->tokenFile, "the token for local programs (made when missing)")->type_name("FILE");
    serve->add_flag("--debug", o->debug, "log each read's card type, keys and sizes (never a value of the card)");
    serve->add_flag("--logon", *logon, "started by the logon entry: a 32-bit kesto leaves the bridge to the 64-bit one when both are installed");
    serve->add_flag("--demo", o->demo, "serve the counter page at http://127.0.0.1:PORT/, its origin allowed");
}

}  // namespace kesto_cli
