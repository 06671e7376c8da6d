#pragma once
#include "EngineNet/Wire/NetError.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::test {

using Bytes = std::vector<uint8_t>;

/// "03 7f" for {0x03, 0x7F}.
inline std::string hex(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

/// Hexadecimal pairs; spaces, new lines and "#" comments to the line's end are skipped.
inline Bytes fromHex(std::string_view text) {
    Bytes out;
    int nibble = -1;
    bool comment = false;
    for (char c : text) {
        if (c == '\n') comment = false;
        if (comment || c == ' ' || c == '\n' || c == '\t') continue;
        if (c == '#') {
            comment = true;
            continue;
        }
        int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c - 'A' + 10;
        if (nibble < 0) {
            nibble = v;
        } else {
            out.push_back(uint8_t(nibble * 16 + v));
            nibble = -1;
        }
    }
    return out;
}

/// A fixture of Tests/Fixtures/Net in the form `fromHex` reads.
inline Bytes hexFixture(const std::string& name) {
    std::ifstream in(std::string(QUARN_FIXTURES_DIR) + "/Net/" + name);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_TRUE(in.good() || in.eof()) << name;
    return fromHex(text.str());
}

/// The detail text of the NetError malformed that `body` throws.
inline std::string malformedText(const std::function<void()>& body) {
    try {
        body();
    } catch (const NetError& error) {
        return error.kind == NetError::Kind::malformed ? error.text : "not malformed: " + error.text;
    }
    return "no error";
}

} // namespace quarn::test
