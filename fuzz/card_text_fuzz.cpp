// The card text block read by card type from any 256 bytes: the reading never throws, its
// JSON is valid UTF-8, parses back to itself and fits the C export's largest buffer.
//
// Input: the text block; a short input is padded with zeros, a longer one cut.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "KestoCardText.h"
#include "cards/card_json.h"
#include "cards/card_text.h"

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "card_text: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    unsigned char text[kesto::cards::kTextBlockBytes] = {};
    std::memcpy(text, data, size < sizeof text ? size : sizeof text);
    kesto::cards::CardText card = kesto::cards::DescribeCardText(text);
    nlohmann::ordered_json object = kesto::cards::CardTextJson(card);
    std::string json = object.dump();  // throws on text that is not UTF-8
    Check(json.size() < KESTO_CARD_JSON_MAX, "the JSON does not fit KESTO_CARD_JSON_MAX");
    Check(nlohmann::ordered_json::parse(json) == object, "the JSON does not parse back to itself");
    Check(object["card_type"] == kesto::cards::CardTypeName(kesto::cards::CardTypeOf(text)), "card_type differs");
    return 0;
}
