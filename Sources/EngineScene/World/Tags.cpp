/*
 * Keeps a list of labels and converts it to and from one comma-joined text. Adding, finding and
 * removing pass their argument through the same cleaning, so a tag is matched however it was
 * spelled when added. Decoding hands a stored list or the split text to the constructor, which
 * drops repeats.
 */
#include "EngineScene/World/Tags.h"

#include "EngineCore/Text/UTF8.h"

#include <algorithm>

namespace quarn {

Tags::Tags(const std::vector<std::string>& list) {
    tags.reserve(list.size());
    for (const std::string& tag : list) insert(tag);
}

void Tags::insert(std::string_view tag) {
    std::string cleaned = clean(tag);
    if (cleaned.empty() || std::find(tags.begin(), tags.end(), cleaned) != tags.end()) return;
    tags.push_back(std::move(cleaned));
}

bool Tags::contains(std::string_view tag) const {
    return std::find(tags.begin(), tags.end(), clean(tag)) != tags.end();
}

void Tags::remove(std::string_view tag) { std::erase(tags, clean(tag)); }

std::string Tags::clean(std::string_view tag) {
    std::string text(tag);
    // Runs before the trim, so that a comma at either end disappears too: ",boss," becomes " boss
    // " and then "boss".
    std::replace(text.begin(), text.end(), ',', ' ');
    return utf8::nfc(utf8::trimmingWhiteSpace(text));
}

std::vector<std::string> Tags::parse(std::string_view text) {
    std::vector<std::string> pieces;
    while (true) {
        size_t comma = text.find(',');
        std::string piece = clean(text.substr(0, comma));
        if (!piece.empty()) pieces.push_back(std::move(piece));
        if (comma == std::string_view::npos) break;
        // Steps past the comma. A trailing comma leaves one last empty piece, so "a,,b," yields
        // just a and b.
        text.remove_prefix(comma + 1);
    }
    return pieces;
}

void Tags::encode(Encoder& encoder) const {
    std::string joined;
    for (size_t i = 0; i < tags.size(); ++i) {
        if (i > 0) joined += ", ";
        joined += tags[i];
    }
    encoder.container().encode(joined, "tags");
}

Tags Tags::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    if (c.contains("tags")) {
        // A list of texts first; anything else is read as the written text.
        try {
            return Tags(c.decode<std::vector<std::string>>("tags"));
        } catch (const DecodingError&) {
        }
    }
    return Tags(parse(c.decodeIfPresent<std::string>("tags").value_or("")));
}

} // namespace quarn
