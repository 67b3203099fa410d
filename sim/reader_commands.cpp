// The reader command set, simulated: the 16 functions the library imports, with the
// signatures it declares for them.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "abi/sdtapi.h"
#include "reader_state.h"
#include "sim_export.h"
#include "sim_files.h"

namespace {

using namespace kesto::sim;

// Only the rate commands ask this. A port outside 1 to 16 still opens and reads if the fixture
// serves it, but SDT_GetCOMBaud and SDT_SetCOMBaud refuse it with kStatusBadArgument.
bool IsSerialPort(int port) { return port >= 1 && port <= 16; }

// One call: holds the reader's lock, builds the log line, and answers the checks every
// command shares.
class Command {
public:
    // Members are initialised in declaration order, so lock_ must stay declared ahead of reader:
    // Reader() may load the default fixture on first use and needs the mutex held. The lock lasts
    // until the command object goes out of scope, which covers the whole exported function,
    // including the log entry Finish writes.
    Command(const char* name, int port)
        : lock_(ReaderMutex()), reader(Reader()), name_(name), port_(port), line_(name) {
        Arg(port);
    }
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    Command& Arg(long long value) {
        line_ += ' ';
        line_ += std::to_string(value);
        return *this;
    }
    // Pointers are logged only as ptr or null, never as addresses, so the log of a given call
    // sequence does not change from run to run.
    Command& Arg(const void* pointer) {
        line_ += pointer != nullptr ? " ptr" : " null";
        return *this;
    }

    // The status to return at once, if any: a forced status, or no reader on the port.
    std::optional<int> Refusal() const {
        // An entry for this exact port wins over the one for every port, stored under -1. Both are
        // looked up before the reader's state, so a forced status is returned even when the reader
        // is unplugged. A forced kStatusOk also returns here: the command reports success without
        // doing its work or filling its outputs.
        auto forced = reader.forcedStatus.find({name_, port_});
        if (forced == reader.forcedStatus.end()) forced = reader.forcedStatus.find({name_, -1});
        if (forced != reader.forcedStatus.end()) return forced->second;
        const auto& ports = reader.card.ports;
        // Three separate conditions give the same answer: no fixture in force, the reader
        // unplugged, or a port the card's fixture does not list.
        if (!reader.loaded || !reader.plugged || std::find(ports.begin(), ports.end(), port_) == ports.end()) return kStatusNoReader;
        return std::nullopt;
    }

    // As Refusal, and with open flag 0 the port must have been opened; any other open flag
    // means the command opens and closes the port itself.
    std::optional<int> RefusalUnlessOpen(int openFlag) const {
        // Refusal comes first, so a port that nobody answers on gives kStatusNoReader rather than
        // kStatusPortNotOpen. With a nonzero flag openPorts is neither consulted nor changed.
        if (auto refused = Refusal()) return refused;
        if (openFlag == 0 && reader.openPorts.count(port_) == 0) return kStatusPortNotOpen;
        return std::nullopt;
    }

    // Each exit of a command goes through here, refusals included, so one call leaves one entry.
    // The status is written in decimal: opening port 3 successfully logs "SDT_OpenPort 3 -> 144",
    // 144 being 0x90.
    int Finish(int status) {
        AppendLog(reader.log, line_ + " -> " + std::to_string(status));
        return status;
    }

private:
    std::lock_guard<std::mutex> lock_;  // taken before the reader is touched

public:
    ReaderState& reader;

private:
    std::string name_;
    int port_;
    std::string line_;
};

// Zero is a valid forced length; only a negative value means the real one. With a real size of
// 256, forced -1 reports 256, forced 0 reports 0 and forced 5000 reports 5000.
unsigned Reported(int forced, std::size_t real) {
    return forced >= 0 ? static_cast<unsigned>(forced) : static_cast<unsigned>(real);
}

void FillTextArea(const ReaderState& reader, unsigned char* area) {
    // Raw bytes replace the card's text for the whole area. The reported length does not follow
    // them: it stays kCardTextSize unless it is forced separately.
    if (reader.rawText) {
        std::memcpy(area, reader.rawTextArea.data(), kTextAreaSize);
        return;
    }
    std::memcpy(area, reader.card.text.data(), kCardTextSize);
    std::memset(area + kCardTextSize, 0, kTextAreaSize - kCardTextSize);
}

void FillFingerprintArea(const ReaderState& reader, unsigned char* area) {
    const auto& fp = reader.card.fingerprint;
    // The area is cleared first because the fingerprint may be shorter than it, or absent. Without
    // this, the uninitialised bytes of the caller's BaseMessage would be handed out.
    std::memset(area, 0, kFingerprintAreaSize);
    if (!fp.empty()) std::memcpy(area, fp.data(), fp.size());
}

// The blocks of one read, as the reader hands them out, with the lengths it reports.
struct BaseMessage {
    unsigned char text[kTextAreaSize];
    unsigned char photo[kPhotoAreaSize];
    unsigned char fingerprint[kFingerprintAreaSize];
    unsigned textLength;
    unsigned photoLength;
    unsigned fingerprintLength;
};

// A read marks the card read: a reader whose search does not repeat stops announcing it.
void ReadCard(ReaderState& reader, BaseMessage& m) {
    // The commands call this only after their argument and presence checks, so a refused read
    // leaves the card unread and still announced by a search that does not repeat.
    reader.cardRead = true;
    FillTextArea(reader, m.text);
    std::memcpy(m.photo, reader.card.photo.data(), kPhotoAreaSize);
    FillFingerprintArea(reader, m.fingerprint);
    m.textLength = Reported(reader.forcedTextLength, kCardTextSize);
    m.photoLength = Reported(reader.forcedPhotoLength, kCompressedPhotoSize);
    m.fingerprintLength = Reported(reader.forcedFingerprintLength, reader.card.fingerprint.size());
}

// A *ToFile variant writes as many bytes as it reports, at most the area's size.
bool WriteBlock(const char* path, const unsigned char* area, std::size_t areaSize, unsigned reported) {
    // The cap matters when a length is forced beyond the area: a photo reported as 5000 bytes
    // still writes only the 1024 that exist. The template argument is spelled out because the two
    // operands may differ in type.
    return WriteFileBytes(path, area, std::min<std::size_t>(areaSize, reported));
}

}  // namespace

extern "C" {

SIM_EXPORT int KESTO_CALL SDT_OpenPort(int port) {
    Command c("SDT_OpenPort", port);
    // The script moves on before Refusal is asked, so a due plug or unplug already decides this
    // answer. Passing false lets an open apply a step, yet it does not count as the search that
    // the other steps wait for.
    AdvanceScript(c.reader, false);
    if (auto refused = c.Refusal()) return c.Finish(*refused);
    c.reader.openPorts.insert(port);
    return c.Finish(kStatusOk);
}

SIM_EXPORT int KESTO_CALL SDT_ClosePort(int port) {
    Command c("SDT_ClosePort", port);
    if (auto refused = c.Refusal()) return c.Finish(*refused);
    // Closing a port that was not open also succeeds, since erasing an absent entry does nothing.
    c.reader.openPorts.erase(port);
    return c.Finish(kStatusOk);
}

SIM_EXPORT int KESTO_CALL SDT_GetCOMBaud(int port, unsigned int* baudRate) {
    Command c("SDT_GetCOMBaud", port);
    c.Arg(baudRate);
    if (auto refused = c.Refusal()) return c.Finish(*refused);
    if (!IsSerialPort(port) || baudRate == nullptr) return c.Finish(kStatusBadArgument);
    // With baudWrites off the call still reports success but leaves the caller's variable
    // untouched, so a caller sees whatever it put there beforehand. The port need not be open for
    // this query.
    if (c.reader.baudWrites) *baudRate = c.reader.rate;
    return c.Finish(kStatusOk);
}

SIM_EXPORT int KESTO_CALL SDT_SetCOMBaud(int port, unsigned int currentBaud, unsigned int newBaud) {
    Command c("SDT_SetCOMBaud", port);
    c.Arg(currentBaud).Arg(newBaud);
    if (auto refused = c.Refusal()) return c.Finish(*refused);
    if (!IsSerialPort(port)) return c.Finish(kStatusBadArgument);
    // The current rate is not checked; a new rate equal to it asks for no change and is
    // granted whatever it is (discovery sends the rate it holds twice, 0 before any query).
    if (newBaud == currentBaud) return c.Finish(kStatusOk);
    if (!IsSupportedBaud(newBaud)) return c.Finish(kStatusBadArgument);
    // The new rate holds until the next change or until a card is placed, which sets the rate from
    // that card's fixture.
    c.reader.rate = newBaud;
    return c.Finish(kStatusOk);
}

SIM_EXPORT int KESTO_CALL SDT_SetMaxRFByte(int port, int maxRFByte, int openFlag) {
    Command c("SDT_SetMaxRFByte", port);
    c.Arg(maxRFByte).Arg(openFlag);
    // The value of maxRFByte is logged but neither checked nor stored, so later reads behave the
    // same whatever was asked.
    if (auto refused = c.RefusalUnlessOpen(openFlag)) return c.Finish(*refused);
    return c.Finish(kStatusOk);
}

SIM_EXPORT int KESTO_CALL SDT_ResetSAM(int port, int openFlag) {
    Command c("SDT_ResetSAM", port);
    c.Arg(openFlag);
    // No state changes on success: open ports stay open, and a card already read still counts as
    // read.
    if (auto refused = c.RefusalUnlessOpen(openFlag)) return c.Finish(*refused);
    return c.Finish(kStatusOk);
}

SIM_EXPORT int KESTO_CALL SDT_GetSAMStatus(int port, int openFlag) {
    Command c("SDT_GetSAMStatus", port);
    c.Arg(openFlag);
    if (auto refused = c.RefusalUnlessOpen(openFlag)) return c.Finish(*refused);
    return c.Finish(kStatusOk);
}

SIM_EXPORT int KESTO_CALL SDT_GetSAMID(int port, unsigned char* samId, int openFlag) {
    Command c("SDT_GetSAMID", port);
    c.Arg(samId).Arg(openFlag);
    if (auto refused = c.RefusalUnlessOpen(openFlag)) return c.Finish(*refused);
    if (samId == nullptr) return c.Finish(kStatusBadArgument);
    // The caller's buffer must hold the full identifier; no length is passed in or reported back.
    std::memcpy(samId, c.reader.card.samId.data(), c.reader.card.samId.size());
    return c.Finish(kStatusOk);
}

SIM_EXPORT int KESTO_CALL SDT_GetSAMIDToStr(int port, char* samIdText, int openFlag) {
    Command c("SDT_GetSAMIDToStr", port);
    c.Arg(samIdText).Arg(openFlag);
    if (auto refused = c.RefusalUnlessOpen(openFlag)) return c.Finish(*refused);
    if (samIdText == nullptr) return c.Finish(kStatusBadArgument);
    static const char kHex[] = "0123456789ABCDEF";
    const auto& id = c.reader.card.samId;
    // Each byte becomes two upper-case digits, high half first: 0x3A gives '3' then 'A'. The
    // buffer therefore needs twice the identifier's size plus one byte for the terminator.
    for (std::size_t i = 0; i < id.size(); ++i) {
        samIdText[2 * i] = kHex[id[i] >> 4];
        samIdText[2 * i + 1] = kHex[id[i] & 0x0F];
    }
    samIdText[2 * id.size()] = '\0';
    return c.Finish(kStatusOk);
}

SIM_EXPORT int KESTO_CALL SDT_StartFindIDCard(int port, unsigned char* manageInfo, int openFlag) {
    Command c("SDT_StartFindIDCard", port);
    // Passing true marks the current script state as seen, which lets a later call apply the next
    // step. It must run before the answer is worked out, so that a card placed or removed by a due
    // step shows in this very search.
    AdvanceScript(c.reader, true);
    c.Arg(manageInfo).Arg(openFlag);
    if (auto refused = c.RefusalUnlessOpen(openFlag)) return c.Finish(*refused);
    // With searchRepeats false, a card that has been read gives kStatusNoCard until it is placed
    // again or the reader is plugged back. manageInfo is logged but not written, so null is
    // accepted.
    bool announced = c.reader.cardPresent && (c.reader.searchRepeats || !c.reader.cardRead);
    return c.Finish(announced ? kStatusCardFound : kStatusNoCard);
}

SIM_EXPORT int KESTO_CALL SDT_SelectIDCard(int port, unsigned char* manageInfo, int openFlag) {
    Command c("SDT_SelectIDCard", port);
    c.Arg(manageInfo).Arg(openFlag);
    if (auto refused = c.RefusalUnlessOpen(openFlag)) return c.Finish(*refused);
    // Selection looks only at presence, so it succeeds for a card already read, even when the
    // search no longer announces it.
    return c.Finish(c.reader.cardPresent ? kStatusOk : kStatusSelectFailed);
}

SIM_EXPORT int KESTO_CALL SDT_ReadBaseMsg(int port, unsigned char* text, unsigned int* textLength,
                                          unsigned char* photo, unsigned int* photoLength, int openFlag) {
    Command c("SDT_ReadBaseMsg", port);
    c.Arg(text).Arg(textLength).Arg(photo).Arg(photoLength).Arg(openFlag);
    if (auto refused = c.RefusalUnlessOpen(openFlag)) return c.Finish(*refused);
    if (!text || !textLength || !photo || !photoLength) return c.Finish(kStatusBadArgument);
    if (!c.reader.cardPresent) return c.Finish(kStatusReadFailed);
    BaseMessage m;
    ReadCard(c.reader, m);
    // Both areas are copied whole whatever lengths are reported, so the caller's buffers must be
    // kTextAreaSize and kPhotoAreaSize bytes even when a short length is forced.
    std::memcpy(text, m.text, kTextAreaSize);
    std::memcpy(photo, m.photo, kPhotoAreaSize);
    *textLength = m.textLength;
    *photoLength = m.photoLength;
    return c.Finish(kStatusOk);
}

SIM_EXPORT int KESTO_CALL SDT_ReadBaseMsgToFile(int port, const char* textFile, unsigned int* textLength,
                                                const char* photoFile, unsigned int* photoLength, int openFlag) {
    Command c("SDT_ReadBaseMsgToFile", port);
    c.Arg(textFile).Arg(textLength).Arg(photoFile).Arg(photoLength).Arg(openFlag);
    if (auto refused = c.RefusalUnlessOpen(openFlag)) return c.Finish(*refused);
    if (!textFile || !textLength || !photoFile || !photoLength) return c.Finish(kStatusBadArgument);
    if (!c.reader.cardPresent) return c.Finish(kStatusReadFailed);
    BaseMessage m;
    ReadCard(c.reader, m);
    // The text goes first, and if it fails the photo is not attempted. On a failure the lengths
    // stay unset, but ReadCard has already marked the card read.
    if (!WriteBlock(textFile, m.text, kTextAreaSize, m.textLength) ||
        !WriteBlock(photoFile, m.photo, kPhotoAreaSize, m.photoLength))
        return c.Finish(kStatusFileWrite);
    *textLength = m.textLength;
    *photoLength = m.photoLength;
    return c.Finish(kStatusOk);
}

SIM_EXPORT int KESTO_CALL SDT_ReadNewAppMsg(int port, unsigned char* appMessage, unsigned int* appMessageLength,
                                            int openFlag) {
    Command c("SDT_ReadNewAppMsg", port);
    c.Arg(appMessage).Arg(appMessageLength).Arg(openFlag);
    if (auto refused = c.RefusalUnlessOpen(openFlag)) return c.Finish(*refused);
    if (!appMessage || !appMessageLength) return c.Finish(kStatusBadArgument);
    if (!c.reader.cardPresent) return c.Finish(kStatusReadFailed);
    const auto& message = c.reader.card.appendedMessage;
    // An absent message has its own status, and the length is set to 0 so the caller does not use
    // a stale value. This command does not mark the card read.
    if (message.empty()) {
        *appMessageLength = 0;
        return c.Finish(kStatusNoAppendedMessage);
    }
    std::memcpy(appMessage, message.data(), message.size());
    *appMessageLength = static_cast<unsigned>(message.size());
    return c.Finish(kStatusOk);
}

SIM_EXPORT int KESTO_CALL SDT_ReadBaseFPMsg(int port, unsigned char* text, unsigned int* textLength,
                                            unsigned char* photo, unsigned int* photoLength,
                                            unsigned char* fingerprint, unsigned int* fingerprintLength,
                                            int openFlag) {
    Command c("SDT_ReadBaseFPMsg", port);
    c.Arg(text).Arg(textLength).Arg(photo).Arg(photoLength).Arg(fingerprint).Arg(fingerprintLength).Arg(openFlag);
    if (auto refused = c.RefusalUnlessOpen(openFlag)) return c.Finish(*refused);
    if (!text || !textLength || !photo || !photoLength || !fingerprint || !fingerprintLength)
        return c.Finish(kStatusBadArgument);
    if (!c.reader.cardPresent) return c.Finish(kStatusReadFailed);
    BaseMessage m;
    ReadCard(c.reader, m);
    std::memcpy(text, m.text, kTextAreaSize);
    std::memcpy(photo, m.photo, kPhotoAreaSize);
    // A card without a fingerprint still succeeds: the caller gets an area of zeros and, unless
    // forced, a length of 0.
    std::memcpy(fingerprint, m.fingerprint, kFingerprintAreaSize);
    *textLength = m.textLength;
    *photoLength = m.photoLength;
    *fingerprintLength = m.fingerprintLength;
    return c.Finish(kStatusOk);
}

SIM_EXPORT int KESTO_CALL SDT_ReadBaseFPMsgToFile(int port, const char* textFile, unsigned int* textLength,
                                                  const char* photoFile, unsigned int* photoLength,
                                                  const char* fingerprintFile, unsigned int* fingerprintLength,
                                                  int openFlag) {
    Command c("SDT_ReadBaseFPMsgToFile", port);
    c.Arg(textFile).Arg(textLength).Arg(photoFile).Arg(photoLength).Arg(fingerprintFile).Arg(fingerprintLength).Arg(
        openFlag);
    if (auto refused = c.RefusalUnlessOpen(openFlag)) return c.Finish(*refused);
    if (!textFile || !textLength || !photoFile || !photoLength || !fingerprintFile || !fingerprintLength)
        return c.Finish(kStatusBadArgument);
    if (!c.reader.cardPresent) return c.Finish(kStatusReadFailed);
    BaseMessage m;
    ReadCard(c.reader, m);
    // Files are written in the order text, photo, fingerprint, stopping at the first failure;
    // those already written are not undone. The three lengths are stored only when all succeed.
    if (!WriteBlock(textFile, m.text, kTextAreaSize, m.textLength) ||
        !WriteBlock(photoFile, m.photo, kPhotoAreaSize, m.photoLength) ||
        !WriteBlock(fingerprintFile, m.fingerprint, kFingerprintAreaSize, m.fingerprintLength))
        return c.Finish(kStatusFileWrite);
    *textLength = m.textLength;
    *photoLength = m.photoLength;
    *fingerprintLength = m.fingerprintLength;
    return c.Finish(kStatusOk);
}

}  // extern "C"
