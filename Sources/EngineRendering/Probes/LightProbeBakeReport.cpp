/*
 * Writes a bake report to a keyed container and reads it back under the same eight key names, so a
 * key renamed on one side must be renamed on the other. Decoding fills a fresh report and returns
 * it only once each field has been read.
 */
#include "EngineRendering/Probes/LightProbeBakeReport.h"

#include <cmath>

namespace quarn {

void LightProbeBakeReport::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(reflectionProbes, "reflectionProbes");
    c.encode(irradianceVolumes, "irradianceVolumes");
    c.encode(irradianceProbes, "irradianceProbes");
    c.encode(probesInsideGeometry, "probesInsideGeometry");
    c.encode(bounces, "bounces");
    c.encode(milliseconds, "milliseconds");
    c.encode(warnings, "warnings");
    c.encode(cacheFiles, "cacheFiles");
}

LightProbeBakeReport LightProbeBakeReport::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    LightProbeBakeReport r;
    r.reflectionProbes = c.decode<int64_t>("reflectionProbes");
    r.irradianceVolumes = c.decode<int64_t>("irradianceVolumes");
    r.irradianceProbes = c.decode<int64_t>("irradianceProbes");
    r.probesInsideGeometry = c.decode<int64_t>("probesInsideGeometry");
    r.bounces = c.decode<int64_t>("bounces");
    r.milliseconds = c.decode<double>("milliseconds");
    // Infinity and NaN are refused with the key added to the container's path, so the error points
    // at this field and not just at the report.
    if (!std::isfinite(r.milliseconds)) {
        CodingPath path = c.codingPath();
        path.emplace_back("milliseconds");
        throw DecodingError::dataCorrupted(path, "a bake time that is not finite");
    }
    r.warnings = c.decode<std::vector<std::string>>("warnings");
    r.cacheFiles = c.decode<std::vector<std::string>>("cacheFiles");
    return r;
}

} // namespace quarn
