// The names that `kesto read`'s options and the bridge's read requests take, with the setter's
// number each one stands for.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kesto_cli {

using OptionNames = std::vector<std::pair<std::string, int>>;

inline const OptionNames kPhotoTypeNames{{"none", 4}, {"wlt", 3}, {"bmp", 0}, {"jpg", 1}, {"base64", 2}};
inline const OptionNames kPhotoNameNames{{"tmp", 0}, {"name", 1}, {"id", 2}, {"name_id", 3}};
inline const OptionNames kSexTypeNames{{"code", 0}, {"word", 1}};
inline const OptionNames kNationTypeNames{{"code", 0}, {"name", 1}, {"name-zu", 2}};
inline const OptionNames kDateStyleNames{{"digits", 0}, {"chinese", 1}, {"dot", 2}, {"dash", 3}, {"slash", 4}};

// Port numbers the library knows: 1-16 serial, 1001-1016 USB.
inline bool IsReaderPort(long port) { return (port >= 1 && port <= 16) || (port >= 1001 && port <= 1016); }

}  // namespace kesto_cli
