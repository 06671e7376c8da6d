#pragma once
#include "EngineCore/Images/Image.h"
#include "EngineCore/Images/ImageDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quarn::test {

/// Two renderings of the same picture agree: a pixel matches within 2 of 255
/// per channel; at most 0.5 % of pixels (silhouette edges) may differ by
/// more, none by more than 24. A mismatch writes the actual and a difference
/// image, named after `name`, into the working folder.
inline void expectSameImage(const Image& actual, const Image& expected, const std::string& name) {
    ASSERT_EQ(expected.width(), actual.width());
    ASSERT_EQ(expected.height(), actual.height());
    const auto& a = actual.pixels();
    const auto& e = expected.pixels();
    std::vector<uint8_t> difference(a.size(), 255);
    int64_t off = 0, worst = 0;
    for (size_t p = 0; p < a.size(); p += 4) {
        int largest = 0;
        for (size_t c = 0; c < 4; ++c) largest = std::max(largest, std::abs(int(a[p + c]) - int(e[p + c])));
        for (size_t c = 0; c < 3; ++c) difference[p + c] = uint8_t(std::min(255, largest * 10));
        off += largest > 2;
        worst = std::max<int64_t>(worst, largest);
    }
    int64_t pixels = actual.width() * actual.height();
    bool matches = off * 200 <= pixels && worst <= 24;
    EXPECT_TRUE(matches) << off << " of " << pixels << " pixels differ by more than 2, the largest by " << worst;
    if (!matches) {
        actual.writePNG(name + ".actual.png");
        Image(actual.width(), actual.height(), difference).writePNG(name + ".difference.png");
    }
}

/// Compares a rendered frame with its reference under Tests/Fixtures/Rendering
/// as `expectSameImage` does. QUARN_UPDATE_REFERENCES=1 rewrites the
/// reference and fails the test.
/// The committed picture `name` under Tests/Fixtures/<folder>; with
/// QUARN_UPDATE_REFERENCES=1 `actual` is written there first, the test
/// fails and none is answered.
inline std::optional<Image> referenceImage(const Image& actual, const std::string& name,
                                           const std::string& folder = "Rendering") {
    std::filesystem::path reference = std::filesystem::path(QUARN_FIXTURES_DIR) / folder / (name + ".png");
    const char* update = std::getenv("QUARN_UPDATE_REFERENCES");
    if (update && std::string(update) == "1") {
        actual.writePNG(reference);
        ADD_FAILURE() << "rewrote " << reference.filename() << "; run again without QUARN_UPDATE_REFERENCES";
        return std::nullopt;
    }
    return ImageDecoder::decode(reference);
}

inline void expectMatchesReference(const Image& actual, const std::string& name) {
    if (std::optional<Image> expected = referenceImage(actual, name)) expectSameImage(actual, *expected, name);
}

/// A frame of the game against its committed picture under
/// Tests/Fixtures/<folder>: the mean error of each colour channel is at most
/// `meanLimit` (of 255) and at most `offShare` of the pixels differ by more
/// than `offBy` in some channel. A mismatch writes "<name>.actual.png" and
/// "<name>.difference.png" into the working folder; QUARN_UPDATE_REFERENCES=1
/// rewrites the reference and fails the test.
inline void expectCloseToReference(const Image& actual, const std::string& name, double meanLimit = 1.5,
                                   double offShare = 0.01, int offBy = 24, const std::string& folder = "Rendering") {
    const std::optional<Image> reference = referenceImage(actual, name, folder);
    if (!reference) return;
    const Image& expected = *reference;
    ASSERT_EQ(expected.width(), actual.width()) << name;
    ASSERT_EQ(expected.height(), actual.height()) << name;
    const auto& a = actual.pixels();
    const auto& e = expected.pixels();
    std::vector<uint8_t> difference(a.size(), 255);
    double error[3] = {0, 0, 0};
    int64_t off = 0;
    for (size_t p = 0; p < a.size(); p += 4) {
        int largest = 0;
        for (size_t c = 0; c < 3; ++c) {
            const int d = std::abs(int(a[p + c]) - int(e[p + c]));
            error[c] += d;
            largest = std::max(largest, d);
        }
        for (size_t c = 0; c < 3; ++c) difference[p + c] = uint8_t(std::min(255, largest * 10));
        off += largest > offBy;
    }
    const double pixels = double(actual.width()) * double(actual.height());
    const double worstMean = std::max({error[0], error[1], error[2]}) / pixels;
    const bool matches = worstMean <= meanLimit && double(off) <= offShare * pixels;
    EXPECT_TRUE(matches) << name << ": mean channel error " << worstMean << " (at most " << meanLimit << "), "
                         << off << " of " << int64_t(pixels) << " pixels off by more than " << offBy << " (at most "
                         << offShare * 100 << " %)";
    if (!matches) {
        actual.writePNG(name + ".actual.png");
        Image(actual.width(), actual.height(), difference).writePNG(name + ".difference.png");
    }
}

} // namespace quarn::test
