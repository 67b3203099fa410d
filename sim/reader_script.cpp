/*
 * Turns a script file into a list of timed steps, reading it line by line into a local result that
 * replaces the caller's only when the whole file is accepted. Each line is split into words,
 * checked, and either sets the search mode or adds a step. Fixtures are loaded during parsing, so
 * a bad card is reported at load time rather than when its step falls due. The first fault ends
 * the parsing.
 */
#include "reader_script.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "sim_files.h"

namespace kesto::sim {

namespace {

constexpr std::size_t kMaxScriptBytes = 1024 * 1024;
constexpr long long kMaxTimeMs = 7LL * 24 * 3600 * 1000;  // a week: far beyond any test

// "250ms" as 250; -1 for anything else.
long long Milliseconds(const std::string& word) {
    // The length test also keeps size() - 2 from wrapping around. It refuses a bare "ms", which
    // has no digits.
    if (word.size() < 3 || word.compare(word.size() - 2, 2, "ms") != 0) return -1;
    std::string digits = word.substr(0, word.size() - 2);
    // Signs and decimal points are refused, so "-5ms" gives -1. Twelve digits at most always fit a
    // long long, so the conversion cannot overflow before the upper limit is checked.
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 12) return -1;
    long long value = std::strtoll(digits.c_str(), nullptr, 10);
    return value <= kMaxTimeMs ? value : -1;
}

}  // namespace

bool LoadReaderScript(const std::string& path, ReaderScript& script, std::string& error) {
    std::vector<unsigned char> bytes;
    ReadResult read = ReadFileBytes(path, kMaxScriptBytes, bytes);
    if (read != ReadResult::Ok) {
        error = path + ": " + (read == ReadResult::TooLarge ? "larger than 1 MiB" : "cannot be read");
        return false;
    }
    ReaderScript parsed;
    std::istringstream lines(std::string(bytes.begin(), bytes.end()));
    std::string line;
    int number = 0;
    // Returns false so that a caller can report and leave in one statement.
    auto refuse = [&](const std::string& why) {
        error = path + " line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(lines, line)) {
        // Counted before blank and comment lines are skipped, so the number matches what an editor
        // shows.
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string keyword, when, action, argument;
        words >> keyword;
        if (keyword.empty() || keyword[0] == '#') continue;
        if (keyword == "search") {
            words >> when >> action;
            // A third word is refused too, as in "search once now".
            if ((when != "once" && when != "repeat") || !action.empty())
                return refuse("expected 'search once' or 'search repeat'");
            parsed.searchRepeats = when == "repeat";
            continue;
        }
        words >> when >> action >> std::ws;
        std::getline(words, argument);  // the rest of the line: a fixture's path may hold spaces
        while (!argument.empty() && (argument.back() == ' ' || argument.back() == '\t')) argument.pop_back();
        if (keyword != "at" || action.empty()) return refuse("expected 'at TIMEms ACTION' or 'search once|repeat'");
        ScriptStep step;
        step.atMs = Milliseconds(when);
        if (step.atMs < 0) return refuse("not a time in milliseconds (e.g. 250ms): " + when);
        // Equal times are allowed and keep their order in the file.
        if (!parsed.steps.empty() && step.atMs < parsed.steps.back().atMs) return refuse("earlier than the line before");
        if (action == "place") step.action = ScriptAction::Place;
        else if (action == "remove") step.action = ScriptAction::Remove;
        else if (action == "unplug") step.action = ScriptAction::Unplug;
        else if (action == "plug") step.action = ScriptAction::Plug;
        else return refuse("unknown action '" + action + "' (place FIXTURE, remove, unplug, plug)");
        bool needsFixture = step.action == ScriptAction::Place;
        if (needsFixture && argument.empty()) return refuse("'place' needs a card fixture");
        if (!needsFixture && !argument.empty()) return refuse("'" + action + "' takes no argument");
        if (needsFixture) {
            std::string fixtureError;
            // The fixture's path is resolved relative to the script, not the working directory.
            if (!LoadCardFixture(ResolveBeside(path, argument), step.card, fixtureError)) return refuse(fixtureError);
        }
        parsed.steps.push_back(std::move(step));
    }
    script = std::move(parsed);
    return true;
}

}  // namespace kesto::sim
