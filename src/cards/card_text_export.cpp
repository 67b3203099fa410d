// KestoCardText's one export: a card text block's reading as UTF-8 JSON.
#include <cstring>

#include "KestoCardText.h"
#include "cards/card_json.h"

KESTO_CARD_API int KESTO_CARD_CALL KestoCard_DescribeJson(const unsigned char* text, int textBytes, char* json,
                                                          int jsonBytes) {
    if (text == nullptr || textBytes < static_cast<int>(kesto::cards::kTextBlockBytes) || json == nullptr ||
        jsonBytes < 0)
        return KESTO_CARD_E_ARGUMENT;
    try {
        std::string out = kesto::cards::CardTextJson(kesto::cards::DescribeCardText(text))
                              .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        if (out.size() >= static_cast<std::size_t>(jsonBytes)) return KESTO_CARD_E_BUFFER;
        std::memcpy(json, out.data(), out.size());
        json[out.size()] = '\0';
        return static_cast<int>(out.size());
    } catch (...) {  // out of memory: nothing else in the reading throws
        return KESTO_CARD_E_MEMORY;
    }
}
