#include <filesystem>
#include <atomic>
#include <iostream>
#include <thread>

#include "bridge/bridge_files.h"
#include "bridge/bridge_handlers.h"
#include "bridge/bridge_server.h"
#include "bridge/demo_pages.h"
#include "watch/card_watcher.h"
#include "commands/command.h"
#include "output/exit_status.h"
#include "system/platform.h"

namespace kesto_cli {

void RunServe(const ServeOptions& options, std::ostream& out) {
    std::ostream& log = std::cerr;
    std::vector<std::string> given;
    std::string configFile = ExpandedPath(options.configFile);
    std::string tokenFile = ExpandedPath(options.tokenFile);
    // A configuration file not made yet allows no origin, as an empty one does: the bridge can
    // start at every logon before its user has configured it.
    if (!configFile.empty()) {
        bool missing = false;
        given = ReadConfigOrigins(configFile, &missing);
        if (missing)
            log << "kesto serve: " << PathToUtf8(configFile)
                << " does not exist: no web origin is allowed until it lists some, {\"allow_origins\": [\"https://...\"]}"
                << std::endl;
    }
    given.insert(given.end(), options.allowOrigins.begin(), options.allowOrigins.end());

    BridgeSetup setup;
    setup.rules.port = options.port;
    setup.rules.origins = CheckedOrigins(given);
    setup.rules.token = LoadOrMakeToken(tokenFile.empty() ? DefaultTokenPath() : tokenFile);
    setup.debug = options.debug;
    if (options.demo) setup.demo = std::make_shared<const DemoPages>(LoadDemoPages(DemoFolder()));
    setup.photoFolder = MakePrivateFolder();
    struct Removed {
        std::string folder;
        ~Removed() { RemoveFolder(folder); }
    } removed{setup.photoFolder};

    std::filesystem::path cwd = std::filesystem::current_path();  // a read makes the photo folder current
    Bridge bridge(setup, log);
    log << "kesto serve: " << setup.rules.origins.size() << " allowed origin(s); photo files in " << setup.photoFolder
        << std::endl;
    if (options.demo)
        log << "kesto serve: the counter page is at http://127.0.0.1:" << bridge.port()
            << "/ (its origin allowed while this runs)" << std::endl;
    out << "listening on http://127.0.0.1:" << bridge.port() << std::endl;
    // One watcher for every WebSocket client, taking turns with the reads at the reader lock; a
    // placed card is read once for each set of options the clients ask for.
    std::atomic<bool> stopping{false};
    std::thread watcher([&] {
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
    });
    bridge.Run(true);
    stopping = true;
    watcher.join();
    std::filesystem::current_path(cwd);
    log << "kesto serve: stopped" << std::endl;
}

}  // namespace kesto_cli
