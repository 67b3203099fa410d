// How a card is read: the options of `kesto read`, of `kesto watch` and of the bridge's read
// requests, each the value of one setter of the library, and the names they are given by.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kesto_cli {

// The options of a read, each the value of one setter of the library.
struct ReadOptions {
    int port = 0;                    // 0: find the reader
    int photoType = 0;               // Kesto_SetPhotoType
    int photoPathMode = 0;           // Kesto_SetPhotoPath: 0 the fallback, 1 the program's folder, 2 photoDirectory
    std::string photoDirectory;
    int photoNameType = 0;           // Kesto_SetPhotoNameEx
    std::string customPhotoName;     // with photoNameType 4
    int sexType = 0;                 // Kesto_SetSexType
    int nationType = 0;              // Kesto_SetNationType
    int bornType = 0;                // Kesto_SetBornType
    int userLifeBType = 0;           // Kesto_SetUserLifeBType
    int userLifeEType = 0;           // Kesto_SetUserLifeEType, first argument
    int longTermType = 0;            // Kesto_SetUserLifeEType, second argument
    bool fingerprint = false;        // Kesto_ReadFPMsg instead of Kesto_ReadMsg
    bool json = false;
    bool embedPhoto = false;
};

// The names the options' values are given by, with the setter's number each one stands for.
using OptionNames = std::vector<std::pair<std::string, int>>;

inline const OptionNames kPhotoTypeNames{{"none", 4}, {"wlt", 3}, {"bmp", 0}, {"jpg", 1}, {"base64", 2}};
inline const OptionNames kPhotoNameNames{{"tmp", 0}, {"name", 1}, {"id", 2}, {"name_id", 3}};
inline const OptionNames kSexTypeNames{{"code", 0}, {"word", 1}};
inline const OptionNames kNationTypeNames{{"code", 0}, {"name", 1}, {"name-zu", 2}};
inline const OptionNames kDateStyleNames{{"digits", 0}, {"chinese", 1}, {"dot", 2}, {"dash", 3}, {"slash", 4}};

// Port numbers the library knows: 1-16 serial, 1001-1016 USB.
inline bool IsReaderPort(long port) { return (port >= 1 && port <= 16) || (port >= 1001 && port <= 1016); }

}  // namespace kesto_cli
