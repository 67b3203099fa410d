/*
 * Builds a card fixture by copying the sample card's folder into the scratch folder and then
 * rewriting card.txt there line by line. LoadCard passes the path WriteCard returns to the
 * simulator.
 */
#include "support/sim_card.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "sim_control.h"

namespace kesto_test {

namespace fs = std::filesystem;

std::string WriteCard(const ScratchDirectory& dir, const std::map<std::string, std::string>& changes) {
    fs::path sample = fs::path(SampleCardPath()).parent_path();
    for (const auto& entry : fs::directory_iterator(sample))
        fs::copy_file(entry.path(), fs::path(dir.path()) / entry.path().filename(),
                      fs::copy_options::overwrite_existing);
    std::istringstream in(ReadFile(SampleCardPath()));
    std::ostringstream out;
    std::set<std::string> done;
    for (std::string line; std::getline(in, line);) {
        std::string key = line.substr(0, line.find('='));
        // "name = x" yields "name " before the equals sign, so trailing blanks must go for the
        // lookup to match. A line without an equals sign is its own key.
        key.erase(key.find_last_not_of(" \t\r") + 1);
        auto change = changes.find(key);
        if (change == changes.end()) {
            out << line << "\n";
            continue;
        }
        done.insert(key);
        if (!change->second.empty()) out << key << " = " << change->second << "\n";
    }
    // Keys the sample lacks go at the end; done also holds removed keys.
    for (const auto& change : changes)
        if (done.count(change.first) == 0 && !change.second.empty())
            out << change.first << " = " << change.second << "\n";
    std::string path = dir.File("card.txt");
    WriteFile(path, out.str());
    return path;
}

void LoadCard(const ScratchDirectory& dir, const std::map<std::string, std::string>& changes) {
    std::string path = WriteCard(dir, changes);
    ASSERT_EQ(Sim_LoadCard(path.c_str()), 0) << Sim_LastError();
}

}  // namespace kesto_test
