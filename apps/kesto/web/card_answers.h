// What the bridge answers once the sender has been let through: the reader's state, a read,
// and the JSON form of every error. No sockets here; the caller holds the reader lock.
#pragma once

#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "policy/bridge_policy.h"
#include "policy/scope.h"
#include "reading/read_options.h"

namespace kesto_cli {

struct Reply {
    int status = 200;
    nlohmann::ordered_json body;
};

// {"code": stable name, "message": text, "reader_status": "not_asked" | "absent" | "fault" | "ready"}.
nlohmann::ordered_json ErrorBody(const std::string& code, const std::string& message, const std::string& readerStatus);

// To whom a read's answer goes: the sender ("https://clinic.example", or "token" for a local
// program) with its scope, and what its request asked for.
struct Recipient {
    std::string who;
    std::string program;  // a token sender's program, where the platform tells it (peer_user.h)
    Scope scope;
    Ask ask;
};

// The recipient of a request let through with allowOrigin (empty: it sent the token): the
// policy's scope of the origin, an origin the policy does not name (the demo's page) as one of
// allow_origins.
Recipient RecipientOf(const BridgePolicy* policy, const std::string& allowOrigin);

// The read the bridge makes with no options given: the photo a JPEG in photoFolder, embedded.
ReadOptions BridgeReadOptions(const std::string& photoFolder);

// A card as `kesto read --json` gives it, made into the bridge's: the photo as
// "photo_jpeg_base64" and the fingerprint as "fingerprint_base64" in place of the files, which
// are gone by then.
void MakeBridgeCard(nlohmann::ordered_json& card);

// The read a request's body asks for: a JSON object of `kesto read`'s options by their names
// ({"port": 1001, "sex": "word", "nation": "name", "born": "dash", "valid_from": ...,
// "valid_to": ..., "long_term": true, "fingerprint": true, "photo": "jpg" | "none"}) and the
// keys of the answer wanted ("fields": ["name", "age"]), {} for the defaults; the photo always a
// JPEG in photoFolder. What it asks goes into recipient.ask. A Reply of 400 when the body is not
// that, of 403 (outside_scope) when it asks for what the recipient's scope does not grant.
bool ParseReadRequest(const std::string& body, const std::string& photoFolder, ReadOptions& options,
                      Recipient& recipient, Reply& refusal, bool events = false);

// The read options that the event stream's target names in its query, for the cards of its
// placed events ("/v1/events?sex=word&born=dash&fields=name,age": the read's options by name,
// port a number, long_term and fingerprint true or false, fields the keys between commas, each
// once), refused as a read's body is, and with 403 when the scope has no event stream; the key
// that tells equal ones apart. A Reply of 400 when the query is not that.
bool ParseEventRequest(const std::string& target, const std::string& photoFolder, ReadOptions& options,
                       std::string& key, Recipient& recipient, Reply& refusal);

// The card read with options (on selectedPort, opened with the card selected; 0: found here),
// made by MakeBridgeCard, with "photo_problem" when the photo asked for is missing; the photo
// folder is emptied whatever happens. A Failure when no record came. A debug log gets the
// card's shape (its type, keys and sizes), never a value of the holder's.
nlohmann::ordered_json ReadBridgeCard(const ReadOptions& options, int selectedPort, const std::string& photoFolder,
                                      std::ostream* debugLog);

// The read by ReadBridgeCard as the recipient may receive it, recorded in the audit trail; or
// its failure as an error reply.
Reply ReadReply(const ReadOptions& options, const std::string& photoFolder, std::ostream* debugLog,
                const Recipient& recipient);

// An event's text as the recipient may receive it; its card, when it has one, cut down to the
// scope and recorded in the audit trail as released.
nlohmann::ordered_json EventFor(const nlohmann::ordered_json& event, const Recipient& recipient);
std::string EventTextFor(const nlohmann::ordered_json& event, const Recipient& recipient);

// {"port": N, "sam_id": text, "simulator": bool}.
Reply ReaderReply();

}  // namespace kesto_cli
