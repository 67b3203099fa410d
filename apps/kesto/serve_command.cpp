/*
 * Runs the browser bridge on the calling thread and a card watcher on a second one, which
 * publishes its events through the bridge. Both use the same private photo folder and take turns
 * by the bridge's reader lock. On the way out the watcher is stopped and joined first, because it
 * works on this function's locals by reference; only then do the bridge and the folder go.
 */
#include <filesystem>
#include <atomic>
#include <iostream>
#include <thread>

#include "bridge/bridge_files.h"
#include "bridge/bridge_handlers.h"
#include "bridge/bridge_server.h"
#include "card_watcher.h"
#include "commands.h"
#include "exit_status.h"
#include "files.h"
#include "platform.h"

namespace kesto_cli {

void RunServe(const ServeOptions& options, std::ostream& out) {
    std::vector<std::string> given;
    std::string configFile = ExpandedPath(options.configFile);
    std::string tokenFile = ExpandedPath(options.tokenFile);
    // A configuration file not made yet allows no origin, as an empty one does: the bridge can
    // start at every logon before its user has configured it.
    if (!configFile.empty()) {
        if (InspectFile(configFile) != FileKind::Missing)
            given = ReadConfigOrigins(configFile);
        else
            std::cerr << "kesto serve: " << configFile << " does not exist: no web origin is allowed until it lists some"
                      << std::endl;
    }
    // Origins from the command line add to those of the file, and both lists pass through
    // CheckedOrigins.
    given.insert(given.end(), options.allowOrigins.begin(), options.allowOrigins.end());

    BridgeSetup setup;
    setup.rules.port = options.port;
    setup.rules.origins = CheckedOrigins(given);
    setup.rules.token = LoadOrMakeToken(tokenFile.empty() ? DefaultTokenPath() : tokenFile);
    setup.debug = options.debug;
    setup.photoFolder = MakePrivateFolder();
    // Declared before the bridge, so it is destroyed after it; the folder is removed also when a
    // later step throws.
    struct Removed {
        std::string folder;
        ~Removed() { RemoveFolder(folder); }
    } removed{setup.photoFolder};

    std::filesystem::path cwd = std::filesystem::current_path();  // a read makes the photo folder current
    std::ostream& log = std::cerr;
    Bridge bridge(setup, log);
    log << "kesto serve: " << setup.rules.origins.size() << " allowed origin(s); photo files in " << setup.photoFolder
        << std::endl;
    out << "listening on http://127.0.0.1:" << bridge.port() << std::endl;
    // One watcher for every WebSocket client, taking turns with the reads at the reader lock.
    std::atomic<bool> stopping{false};
    std::thread watcher([&] {
        WatchOptions watch;
        watch.read = BridgeReadOptions(setup.photoFolder);
        watch.readerLock = &bridge.ReaderLock();
        try {
            WatchCards(
                watch,
                [&](const nlohmann::ordered_json& event) {
                    {
                        // The inner block holds this lock just while the folder is emptied, so
                        // publishing does not keep it.
                        std::lock_guard<std::mutex> lock(bridge.ReaderLock());
                        EmptyFolder(setup.photoFolder);
                    }
                    nlohmann::ordered_json sent = event;
                    if (sent.contains("card")) MakeBridgeCard(sent["card"], setup.debug ? &log : nullptr);
                    bridge.Publish(sent);
                },
                [&] { return stopping.load(); });
        } catch (const Failure& failure) {
            // A Failure leaving the thread's function would end the whole process through
            // std::terminate; caught here, it ends only the events.
            log << "kesto serve: the event stream stopped: " << failure.what() << std::endl;
        }
    });
    bridge.Run(true);
    stopping = true;
    watcher.join();
    // Leaves the photo folder before it is removed, as Windows does not delete a process's current
    // directory.
    std::filesystem::current_path(cwd);
    log << "kesto serve: stopped" << std::endl;
}

}  // namespace kesto_cli
