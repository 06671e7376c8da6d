#include "EngineScene/Reflection/Replicated.h"

namespace quarn {

std::string_view rawValue(NetTransformEncoding encoding) {
    return encoding == NetTransformEncoding::exact ? "exact" : "quantized";
}

std::optional<NetTransformEncoding> netTransformEncodingFromRawValue(std::string_view text) {
    if (text == "quantized") return NetTransformEncoding::quantized;
    if (text == "exact") return NetTransformEncoding::exact;
    return std::nullopt;
}

void Replicated::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(components, "components");
    c.encode(priority, "priority");
    c.encode(transform, "transform");
}

Replicated Replicated::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    Replicated r;
    r.components = c.decode<std::vector<std::string>>("components");
    r.priority = c.decodeIfPresent<float>("priority").value_or(1.0f);
    r.transform = c.decodeIfPresent<NetTransformEncoding>("transform").value_or(NetTransformEncoding::quantized);
    return r;
}

} // namespace quarn
