#include "native_host/host_session.h"

#include <atomic>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "library/library_binding.h"
#include "native_host/host_policy.h"
#include "native_host/host_requests.h"
#include "native_host/message_framing.h"
#include "native_host/standard_streams.h"
#include "output/exit_status.h"
#include "output/json_line.h"
#include "system/platform.h"
#include "watch/card_watcher.h"
#include "web/card_answers.h"
#include "web/private_files.h"

namespace kesto_cli {

namespace {

using Json = nlohmann::ordered_json;

Json Error(const std::string& code, const std::string& message, const std::string& readerStatus = "not_asked") {
    return ErrorBody(code, message, readerStatus);
}

// Writes whole frames, one at a time: the answers of the requests and the watcher's events.
class Output {
public:
    // False once the browser no longer reads.
    bool Send(const Json& message) {
        std::string text = JsonText(message);
        if (text.size() > kMaxMessageBytes) {
            Json id = message.contains("id") ? message["id"] : Json();
            text = JsonText(ErrorAnswer(id, Error("answer_too_large", "the answer is over the 1 MiB a browser takes")));
        }
        std::lock_guard<std::mutex> hold(lock_);
        if (!open_) return false;
        open_ = WriteStandardOutput(FrameBytes(text));
        return open_;
    }

private:
    std::mutex lock_;
    bool open_ = true;
};

// The reader's events for one page, on a thread of their own while subscribed.
class Subscription {
public:
    Subscription(Output& out, std::mutex& readerLock, const std::string& photoFolder)
        : out_(out), readerLock_(readerLock), photoFolder_(photoFolder) {}
    ~Subscription() { Stop(); }

    void Start(const ReadOptions& options, const Recipient& recipient) {
        Stop();
        stopping_ = false;
        thread_ = std::thread([this, options, recipient] { Watch(options, recipient); });
    }

    void Stop() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
    }

private:
    void Watch(const ReadOptions& options, const Recipient& recipient) {
        WatchOptions watch;
        watch.readerLock = &readerLock_;
        watch.placedReads = [&] {
            return std::vector<PlacedRead>{{"", [&](int port) { return ReadBridgeCard(options, port, photoFolder_, nullptr); }}};
        };
        try {
            WatchCards(
                watch,
                [&](const Json& event, const std::string&) {
                    if (!out_.Send({{"event", EventFor(event, recipient)}})) stopping_ = true;
                },
                [&] { return stopping_.load() || StopRequested(); });
        } catch (const Failure& failure) {
            std::cerr << "kesto-native-host: the event stream stopped: " << failure.what() << std::endl;
        }
    }

    Output& out_;
    std::mutex& readerLock_;
    const std::string& photoFolder_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

class Session {
public:
    Session(HostPolicy policy, std::string photoFolder)
        : policy_(std::move(policy)), photoFolder_(std::move(photoFolder)), events_(out_, readerLock_, photoFolder_) {}

    Output& out() { return out_; }

    // The answer to one request.
    Json Answer(const HostRequest& request) {
        std::optional<Recipient> recipient = RecipientFor(policy_, request.origin);
        if (!recipient)
            return ErrorAnswer(request.id, Error("origin_not_allowed", "this web origin is not on the list of the bridge's policy (the machine's layers, then the user's bridge.json)"));
        ReadOptions options;
        Reply refusal;
        if ((request.command == Command::Read || request.command == Command::Subscribe) &&
            !ParseReadRequest(request.options, photoFolder_, options, *recipient, refusal,
                              request.command == Command::Subscribe))
            return ErrorAnswer(request.id, refusal.body);
        switch (request.command) {
            case Command::Read: {
                std::lock_guard<std::mutex> hold(readerLock_);
                Reply reply = ReadReply(options, photoFolder_, nullptr, *recipient);
                if (reply.status != 200) return ErrorAnswer(request.id, reply.body);
                return ResultAnswer(request.id, reply.body);
            }
            case Command::Subscribe:
                events_.Start(options, *recipient);
                return ResultAnswer(request.id, {{"subscribed", true}});
            case Command::Unsubscribe:
                events_.Stop();
                return ResultAnswer(request.id, {{"subscribed", false}});
            case Command::Status: {
                std::lock_guard<std::mutex> hold(readerLock_);
                Reply reply = ReaderReply();
                if (reply.status != 200) return ErrorAnswer(request.id, reply.body);
                return ResultAnswer(request.id, reply.body);
            }
        }
        return ErrorAnswer(request.id, Error("unknown_command", "unknown command"));
    }

    // Reads and answers until the input ends: 0 when it ends between messages, 1 otherwise.
    int Serve() {
        ByteSource input = [](char* buffer, std::size_t size) { return ReadStandardInput(buffer, size); };
        for (;;) {
            std::string text;
            std::uint32_t declared = 0;
            switch (ReadFrame(input, text, declared)) {
                case Frame::Closed:
                case Frame::Stopped:
                    return 0;
                case Frame::CutPrefix:
                    return End("message_cut", "the input ended within a message's length");
                case Frame::CutBody:
                    return End("message_cut", "the input ended within a message of " + std::to_string(declared) + " bytes");
                case Frame::TooLarge:
                    return End("message_too_large", "a message of " + std::to_string(declared) + " bytes: at most 1 MiB is taken");
                case Frame::Message:
                    break;
            }
            HostRequest request;
            Refusal refusal;
            if (!ParseHostRequest(text, request, refusal)) {
                if (refusal.ends) return End(refusal.code, refusal.message, request.id);
                if (!out_.Send(ErrorAnswer(request.id, Error(refusal.code, refusal.message)))) return 1;
                continue;
            }
            if (!out_.Send(Answer(request))) return 1;
        }
    }

    void StopEvents() { events_.Stop(); }

private:
    int End(const std::string& code, const std::string& message, const Json& id = Json()) {
        out_.Send(ErrorAnswer(id, Error(code, message)));
        return 1;
    }

    HostPolicy policy_;
    std::string photoFolder_;
    std::mutex readerLock_;
    Output out_;
    Subscription events_;
};

// The one message of a host that cannot serve at all, then its end.
int Decline(const std::string& code, const std::string& message) {
    Output out;
    out.Send(ErrorAnswer(Json(), Error(code, message)));
    std::cerr << "kesto-native-host: " << message << std::endl;
    return 1;
}

}  // namespace

int RunNativeHost(int argc, const char* const* argv) {
    PrepareMessageStreams();
    CatchStopRequests();
    if (!StartedByOurExtension(argc, argv))
        return Decline("extension_not_allowed", "kesto-native-host serves the Kesto extension only, as the browser starts it");
    HostPolicy policy;
    try {
        policy = LoadHostPolicy();
        RequireLibrary();
    } catch (const Failure& failure) {
        return Decline(failure.status() == ExitStatus::Library ? "no_library" : "config_error", failure.what());
    }
    std::string photoFolder;
    try {
        photoFolder = MakePrivateFolder();
    } catch (const Failure& failure) {
        return Decline("file_error", failure.what());
    }
    // A read makes the photo folder current; Windows removes no current folder.
    struct Removed {
        std::string folder;
        std::filesystem::path cwd = std::filesystem::current_path();
        ~Removed() {
            std::error_code ignored;
            std::filesystem::current_path(cwd, ignored);
            RemoveFolder(folder);
        }
    } removed{photoFolder};
    Session session(std::move(policy), photoFolder);
    int status = session.Serve();
    session.StopEvents();
    return status;
}

}  // namespace kesto_cli
