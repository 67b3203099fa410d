/*
 * Holds a small web page in memory and answers requests for it from there, without going back to
 * the disk. The table kFiles drives all of it: LoadDemoPages reads its files, IsDemoPage tests
 * paths against it and DemoPageAnswer picks the content type and body by it, so a new row reaches
 * all three. AllowDemoPage builds origins from rules.port, so the port must be settled before it
 * is called.
 */
#include "bridge/demo_pages.h"

#include <algorithm>
#include <cctype>

#include "output/exit_status.h"
#include "system/files.h"
#include "system/platform.h"

#ifndef KESTO_SIMULATOR_DIR
#error "KESTO_SIMULATOR_DIR: the simulator's folder under the prefix (dist/CMakeLists.txt defines it)"
#endif

namespace kesto_cli {

namespace {

struct PageFile {
    const char* path;
    const char* type;
};
// The whole set: the page, its scripts and the client, laid out as in the source tree, so that
// the page's relative import works from there, from share/kesto and from the bridge alike.
const PageFile kFiles[] = {
    {"/examples/web/counter.html", "text/html; charset=utf-8"},
    {"/examples/web/counter.js", "text/javascript; charset=utf-8"},
    {"/examples/web/opened-as-file.js", "text/javascript; charset=utf-8"},
    {"/clients/js/kesto-bridge.js", "text/javascript; charset=utf-8"},
};
const char kCounterPage[] = "/examples/web/counter.html";
constexpr long long kFileBytes = 256 * 1024;  // a page's file is a few KiB

// Cuts at the last separator of either kind: "/usr/bin" gives "/usr", "/bin" gives "/", and a name
// without a separator gives ".". A trailing separator would count as the last one, so "/usr/bin/"
// gives "/usr/bin".
std::string ParentFolder(const std::string& folder) {
    std::size_t at = folder.find_last_of("/\\");
    return at == std::string::npos ? "." : at == 0 ? "/" : folder.substr(0, at);
}

// The characters of an accepted Host that a query value must escape.
std::string QueryEscaped(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    // Unsigned, so that a byte above 127 does not become a negative index into kHex.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '.' || c == '-') {
            escaped += static_cast<char>(c);
        } else {
            escaped += '%';
            // The high four bits, then the low four: ':' is 0x3A and becomes "%3A".
            escaped += kHex[c >> 4];
            escaped += kHex[c & 15];
        }
    }
    return escaped;
}

}  // namespace

std::string DemoFolder() {
    std::string prefix = ParentFolder(ProgramFolder());
    // A root prefix is dropped, giving "/share/kesto" rather than "//share/kesto".
    return (prefix == "/" ? "" : prefix) + "/share/kesto";
}

void OfferDemoSimulator() {
    std::string prefix = ParentFolder(ProgramFolder());
    // The "/" and the macro are joined as adjacent literals, so KESTO_SIMULATOR_DIR must be
    // defined as a quoted string.
    SetEnvironmentDefault("KESTO_READER_LIBRARY_DIR", (prefix == "/" ? "" : prefix) + "/" KESTO_SIMULATOR_DIR);
}

DemoPages LoadDemoPages(const std::string& folder) {
    DemoPages pages;
    for (const PageFile& file : kFiles) {
        std::string path = folder + file.path;
        long long size = 0;
        FileKind kind = InspectFile(path, &size);
        std::string content;
        // The limit is also given to the read, since the file can change after InspectFile has
        // measured it.
        if (kind == FileKind::Regular && size <= kFileBytes && ReadWholeFile(path, content, kFileBytes)) {
            pages.files.emplace_back(file.path, std::move(content));
            continue;
        }
        // The reasons follow the order of the test above; the last one is left for a regular file
        // within the limit whose read failed. The throw ends the load, so a partial set is never
        // returned.
        std::string why = kind == FileKind::Missing      ? "is missing (the kesto package installs it)"
                          : kind == FileKind::NotRegular ? "is not a regular file"
                          : size > kFileBytes            ? "is larger than a page's file can be"
                                                         : "cannot be read";
        throw Failure(ExitStatus::FileOperation, "the demo page's file " + PathToUtf8(path) + " " + why);
    }
    return pages;
}

bool IsDemoPage(const std::string& path) {
    // "/" has no row in kFiles because it is answered with a redirect, not a file.
    return path == "/" || std::any_of(std::begin(kFiles), std::end(kFiles), [&](const PageFile& f) { return path == f.path; });
}

void AllowDemoPage(SenderRules& rules) {
    // With port 0 still in the rules the origins would end in ":0" and match no page the bridge
    // serves. Origins already listed are not added twice.
    std::string port = std::to_string(rules.port);
    for (const std::string& origin : {"http://127.0.0.1:" + port, "http://localhost:" + port, "http://[::1]:" + port})
        if (std::find(rules.origins.begin(), rules.origins.end(), origin) == rules.origins.end())
            rules.origins.push_back(origin);
    rules.demoPages = true;
}

PageAnswer DemoPageAnswer(const DemoPages& pages, const std::string& target, const std::string& host) {
    std::string bridgeHost = host;
    for (char& c : bridgeHost) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Without a '?' find returns npos and substr keeps the whole target; "/?x=1" gives "/".
    const std::string path = target.substr(0, target.find('?'));
    PageAnswer answer;
    if (path == "/") {
        answer.status = 303;
        answer.headers.emplace_back("Location", std::string(kCounterPage) + "?bridge=" + QueryEscaped("http://" + bridgeHost));
        return answer;
    }
    for (const PageFile& file : kFiles) {
        if (path != file.path) continue;
        answer.headers.emplace_back("Content-Type", file.type);
        // The page talks to its own bridge only, and no other page may frame it.
        answer.headers.emplace_back("Content-Security-Policy",
                                    "default-src 'none'; script-src 'self'; connect-src 'self' ws://" + bridgeHost +
                                        "; img-src data:; style-src 'unsafe-inline'; base-uri 'none'; "
                                        "form-action 'none'; frame-ancestors 'none'");
        // Says the same as frame-ancestors, for browsers that do not know that directive.
        answer.headers.emplace_back("X-Frame-Options", "DENY");
        answer.headers.emplace_back("Referrer-Policy", "no-referrer");
        // LoadDemoPages stores each file under its kFiles path or throws, so a set it returned has
        // a match here.
        for (const auto& loaded : pages.files)
            if (loaded.first == file.path) answer.body = loaded.second;
        return answer;
    }
    answer.status = 404;  // the policy lets only the set's paths through
    return answer;
}

}  // namespace kesto_cli
