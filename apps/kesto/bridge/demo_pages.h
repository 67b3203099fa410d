// The counter page that `kesto serve --demo` serves itself: a fixed set of files of the
// installed share/kesto folder, read once at the start and found by exact path alone, so that
// nothing in a request ever names a file.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "bridge/sender_policy.h"

namespace kesto_cli {

// The files by their path on the bridge, which is their path under share/kesto.
struct DemoPages {
    std::vector<std::pair<std::string, std::string>> files;  // path, content
};

// share/kesto beside the program's folder: <prefix>/bin/kesto finds <prefix>/share/kesto.
std::string DemoFolder();

// The installed simulator's folder, <prefix>/<libdir>/KestoIDCardAPI/simulator, as the
// library's last place to look for the reader's libraries (KESTO_READER_LIBRARY_DIR), unless
// the environment names one: the demo shows the sample card where no reader is installed, and
// a reader's own libraries still come first. Called before the library is loaded.
void OfferDemoSimulator();

// Every file of the set from folder; a Failure (file operation) naming the first that is
// missing, not a regular file or larger than the page needs.
DemoPages LoadDemoPages(const std::string& folder);

// Whether path (without its query) is one of the demo's: its files and "/".
bool IsDemoPage(const std::string& path);

// The page's own origins, the bridge's on its port, allowed for this run, and its files let
// through.
void AllowDemoPage(SenderRules& rules);

struct PageAnswer {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// The answer to a GET of target (a demo page's path; its query ignored) with this Host (one
// the policy let through): the file, or for "/" a redirect to the counter page that names the
// bridge it came from.
PageAnswer DemoPageAnswer(const DemoPages& pages, const std::string& target, const std::string& host);

}  // namespace kesto_cli
