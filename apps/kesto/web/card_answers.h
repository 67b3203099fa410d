// What the bridge answers once the sender has been let through: the reader's state, a read,
// and the JSON form of every error. No sockets here; the caller holds the reader lock.
#pragma once

#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "reading/read_options.h"

namespace kesto_cli {

struct Reply {
    int status = 200;
    nlohmann::ordered_json body;
};

// {"code": stable name, "message": text, "reader_status": "not_asked" | "absent" | "fault" | "ready"}.
nlohmann::ordered_json ErrorBody(const std::string& code, const std::string& message, const std::string& readerStatus);

// The read the bridge makes with no options given: the photo a JPEG in photoFolder, embedded.
ReadOptions BridgeReadOptions(const std::string& photoFolder);

// A card as `kesto read --json` gives it, made into the bridge's: the photo as
// "photo_jpeg_base64" and the fingerprint as "fingerprint_base64" in place of the files, which
// are gone by then. With a debug log, the fields (never the photo) go there.
void MakeBridgeCard(nlohmann::ordered_json& card, std::ostream* debugLog);

// The read a request's body asks for: a JSON object of `kesto read`'s options by their names
// ({"port": 1001, "sex": "word", "nation": "name", "born": "dash", "valid_from": ...,
// "valid_to": ..., "long_term": true, "fingerprint": true, "photo": "jpg" | "none"}), {} for
// the defaults; the photo always a JPEG in photoFolder. A Reply of 400 when the body is not that.
bool ParseReadRequest(const std::string& body, const std::string& photoFolder, ReadOptions& options, Reply& refusal);

// The read options that the event stream's target names in its query, for the cards of its
// placed events ("/v1/events?sex=word&born=dash": the read's options by name, port a number,
// long_term and fingerprint true or false, each once), refused as a read's body is; the key
// that tells equal ones apart. A Reply of 400 when the query is not that.
bool ParseEventRequest(const std::string& target, const std::string& photoFolder, ReadOptions& options,
                       std::string& key, Reply& refusal);

// The card read with options (on selectedPort, opened with the card selected; 0: found here),
// made by MakeBridgeCard, with "photo_problem" when the photo asked for is missing; the photo
// folder is emptied whatever happens. A Failure when no record came.
nlohmann::ordered_json ReadBridgeCard(const ReadOptions& options, int selectedPort, const std::string& photoFolder,
                                      std::ostream* debugLog);

// The read by ReadBridgeCard, or its failure as an error reply.
Reply ReadReply(const ReadOptions& options, const std::string& photoFolder, std::ostream* debugLog);

// {"port": N, "sam_id": text, "simulator": bool}.
Reply ReaderReply();

}  // namespace kesto_cli
