// The block codecs of the C layer: known blocks decode to the texels the
// format defines, the BC4 search behaves as designed, and every encoder
// round-trips the fixtures above a quality floor per level.
#include "CodecFixtures.h"
#include "EngineGraphics/TextureCodecC/TextureCodecC.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <cmath>
#include <cstring>
#include <vector>

using namespace quarn::testing;

namespace {

// Blocks written field by field from the format's layout (not by the
// engine's packer), with the texels the definition gives for them: two per
// mode with random partitions, rotations, p-bits and indices.
struct BC7Case {
    int mode;
    uint8_t block[16];
    uint8_t texels[16][4];
};
const BC7Case kBC7Cases[] = {
    {0, {0x95, 0x24, 0x44, 0x9A, 0xC7, 0xFA, 0x22, 0x36, 0x5A, 0x86, 0x88, 0x56, 0x58, 0xD6, 0x04, 0xFB},
     {{61, 177, 39, 255}, {47, 112, 111, 255}, {38, 70, 158, 255}, {57, 156, 62, 255}, {25, 122, 51, 255}, {29, 169, 134, 255}, {25, 122, 51, 255}, {25, 122, 51, 255}, {109, 73, 40, 255}, {163, 44, 45, 255}, {58, 101, 35, 255}, {58, 101, 35, 255}, {33, 115, 33, 255}, {109, 73, 40, 255}, {214, 16, 49, 255}, {109, 73, 40, 255}}},
    {0, {0xD5, 0xF3, 0x3E, 0xDB, 0x4F, 0x54, 0x6A, 0x2B, 0x7D, 0xD4, 0xB4, 0x7F, 0xE2, 0x03, 0x9E, 0x2E},
     {{210, 201, 155, 255}, {177, 153, 116, 255}, {156, 123, 90, 255}, {156, 123, 90, 255}, {140, 58, 167, 255}, {140, 58, 167, 255}, {158, 76, 177, 255}, {247, 165, 231, 255}, {158, 41, 66, 255}, {148, 33, 49, 255}, {191, 66, 121, 255}, {222, 90, 173, 255}, {191, 66, 121, 255}, {212, 82, 156, 255}, {201, 74, 138, 255}, {148, 33, 49, 255}}},
    {1, {0xEE, 0xED, 0x4F, 0xCA, 0xD5, 0x01, 0xC9, 0xCE, 0xF6, 0xFD, 0x2A, 0xD3, 0xF5, 0x14, 0x69, 0xC3},
     {{201, 68, 71, 255}, {201, 68, 71, 255}, {243, 36, 101, 255}, {179, 145, 201, 255}, {195, 184, 237, 255}, {233, 44, 93, 255}, {243, 36, 101, 255}, {211, 60, 78, 255}, {163, 105, 162, 255}, {155, 85, 144, 255}, {163, 105, 162, 255}, {201, 68, 71, 255}, {211, 60, 78, 255}, {171, 124, 180, 255}, {147, 66, 126, 255}, {171, 124, 180, 255}}},
    {1, {0x5E, 0xA1, 0x84, 0xEA, 0x64, 0x0D, 0xC9, 0xC0, 0x6B, 0xC8, 0x8D, 0x65, 0x57, 0x8A, 0x40, 0x29},
     {{109, 176, 82, 255}, {161, 64, 24, 255}, {191, 122, 99, 255}, {171, 83, 49, 255}, {109, 176, 82, 255}, {74, 215, 191, 255}, {181, 103, 74, 255}, {171, 83, 49, 255}, {91, 196, 138, 255}, {135, 147, 2, 255}, {171, 83, 49, 255}, {161, 64, 24, 255}, {118, 166, 55, 255}, {126, 157, 29, 255}, {91, 196, 138, 255}, {161, 64, 24, 255}}},
    {2, {0x4C, 0x1A, 0xF4, 0xDF, 0x27, 0x6C, 0x4F, 0x9F, 0x26, 0xDD, 0xE3, 0x4B, 0x85, 0x68, 0xB2, 0x3A},
     {{107, 198, 74, 255}, {107, 198, 74, 255}, {124, 187, 151, 255}, {107, 198, 74, 255}, {252, 179, 185, 255}, {252, 179, 185, 255}, {250, 117, 119, 255}, {252, 179, 185, 255}, {247, 57, 57, 255}, {252, 179, 185, 255}, {250, 117, 119, 255}, {250, 117, 119, 255}, {190, 121, 84, 255}, {74, 49, 173, 255}, {190, 121, 84, 255}, {247, 156, 41, 255}}},
    {2, {0xFC, 0x6D, 0x64, 0xD6, 0xF9, 0xE0, 0xED, 0x35, 0x2C, 0x40, 0x5E, 0x5C, 0x75, 0x5B, 0x3E, 0x15},
     {{181, 8, 8, 255}, {181, 189, 41, 255}, {126, 184, 169, 255}, {126, 184, 169, 255}, {158, 65, 134, 255}, {140, 247, 132, 255}, {154, 186, 103, 255}, {99, 181, 231, 255}, {158, 65, 134, 255}, {247, 99, 173, 255}, {140, 247, 132, 255}, {99, 181, 231, 255}, {158, 65, 134, 255}, {158, 65, 134, 255}, {158, 65, 134, 255}, {181, 8, 8, 255}}},
    {3, {0x38, 0xDD, 0xB3, 0x85, 0x51, 0xE9, 0x34, 0x78, 0xE7, 0x43, 0x9A, 0x18, 0xAD, 0x87, 0x5F, 0x1C},
     {{218, 75, 184, 255}, {30, 78, 68, 255}, {30, 78, 68, 255}, {51, 151, 83, 255}, {178, 78, 66, 255}, {218, 75, 184, 255}, {11, 7, 53, 255}, {51, 151, 83, 255}, {178, 78, 66, 255}, {178, 78, 66, 255}, {218, 75, 184, 255}, {30, 78, 68, 255}, {238, 74, 242, 255}, {178, 78, 66, 255}, {218, 75, 184, 255}, {238, 74, 242, 255}}},
    {3, {0x38, 0xB1, 0x3C, 0xFB, 0x1F, 0xE9, 0xB1, 0x81, 0xE5, 0xA7, 0x0E, 0x23, 0x79, 0x7E, 0x76, 0xF3},
     {{88, 72, 242, 255}, {126, 96, 140, 255}, {207, 68, 65, 255}, {207, 68, 65, 255}, {69, 44, 191, 255}, {60, 30, 166, 255}, {126, 96, 140, 255}, {207, 68, 65, 255}, {69, 44, 191, 255}, {79, 58, 217, 255}, {60, 30, 166, 255}, {207, 68, 65, 255}, {60, 30, 166, 255}, {88, 72, 242, 255}, {60, 30, 166, 255}, {60, 30, 166, 255}}},
    {4, {0x50, 0x6F, 0xEE, 0x43, 0xD2, 0xE6, 0x3A, 0xBE, 0x7A, 0x4F, 0x29, 0xFA, 0xC3, 0x65, 0xB2, 0x84},
     {{123, 109, 33, 222}, {156, 164, 74, 57}, {134, 109, 46, 168}, {123, 164, 33, 222}, {156, 186, 74, 57}, {156, 186, 74, 57}, {134, 109, 46, 168}, {134, 175, 46, 168}, {134, 164, 46, 168}, {156, 154, 74, 57}, {156, 120, 74, 57}, {145, 120, 61, 111}, {156, 141, 74, 57}, {134, 120, 46, 168}, {145, 120, 61, 111}, {145, 154, 61, 111}}},
    {4, {0x50, 0x0B, 0xC6, 0x8C, 0x92, 0xFD, 0xA7, 0x11, 0x24, 0x64, 0x34, 0x85, 0x45, 0x84, 0x46, 0x8E},
     {{104, 229, 69, 162}, {90, 250, 66, 140}, {104, 240, 69, 162}, {132, 229, 74, 206}, {90, 219, 66, 140}, {118, 234, 71, 184}, {90, 224, 66, 140}, {90, 229, 66, 140}, {118, 240, 71, 184}, {90, 219, 66, 140}, {104, 229, 69, 162}, {90, 234, 66, 140}, {118, 240, 71, 184}, {90, 240, 66, 140}, {132, 234, 74, 206}, {90, 240, 66, 140}}},
    {5, {0xE0, 0x2D, 0x60, 0x31, 0x81, 0x1D, 0x24, 0x24, 0x98, 0xDF, 0xB2, 0x96, 0xE0, 0xC1, 0x26, 0x97},
     {{90, 139, 9, 177}, {129, 18, 9, 6}, {90, 139, 9, 177}, {129, 18, 9, 6}, {129, 18, 9, 6}, {129, 18, 9, 6}, {116, 58, 9, 62}, {103, 99, 9, 121}, {103, 99, 9, 121}, {116, 58, 9, 62}, {103, 99, 9, 121}, {103, 99, 9, 121}, {129, 18, 9, 6}, {116, 58, 9, 62}, {90, 139, 9, 177}, {103, 99, 9, 121}}},
    {5, {0xE0, 0x00, 0xE9, 0xD0, 0xD7, 0x45, 0xA0, 0x7A, 0xC2, 0xD9, 0x02, 0x69, 0xA2, 0xD1, 0x9E, 0x71},
     {{0, 135, 165, 187}, {0, 135, 168, 187}, {111, 128, 161, 72}, {165, 124, 161, 16}, {0, 135, 165, 187}, {165, 124, 168, 16}, {111, 128, 165, 72}, {54, 131, 158, 131}, {54, 131, 161, 131}, {0, 135, 158, 187}, {0, 135, 165, 187}, {111, 128, 161, 72}, {0, 135, 165, 187}, {54, 131, 168, 131}, {165, 124, 158, 16}, {0, 135, 165, 187}}},
    {6, {0x40, 0x82, 0x42, 0x27, 0xAA, 0x70, 0x0F, 0x9A, 0x01, 0xF7, 0x08, 0x2E, 0x22, 0x8F, 0x82, 0x67},
     {{9, 117, 43, 15}, {9, 117, 43, 15}, {15, 95, 110, 33}, {21, 69, 185, 53}, {15, 92, 118, 35}, {9, 117, 43, 15}, {20, 72, 176, 51}, {11, 110, 63, 20}, {11, 110, 63, 20}, {11, 110, 63, 20}, {21, 69, 185, 53}, {15, 92, 118, 35}, {11, 110, 63, 20}, {15, 92, 118, 35}, {15, 95, 110, 33}, {14, 98, 101, 30}}},
    {6, {0xC0, 0xDD, 0xA4, 0xAE, 0xF7, 0x27, 0xC3, 0x0B, 0xA4, 0x98, 0x04, 0x1F, 0x8F, 0x63, 0x9F, 0xE9},
     {{107, 235, 237, 170}, {64, 241, 181, 78}, {76, 239, 196, 103}, {71, 240, 189, 92}, {97, 237, 224, 148}, {118, 234, 252, 194}, {38, 244, 146, 22}, {113, 235, 245, 183}, {38, 244, 146, 22}, {76, 239, 196, 103}, {102, 236, 230, 159}, {86, 238, 209, 124}, {38, 244, 146, 22}, {71, 240, 189, 92}, {71, 240, 189, 92}, {43, 243, 153, 33}}},
    {7, {0x80, 0x7B, 0x2F, 0x1D, 0x1F, 0x4F, 0x1A, 0x0B, 0xBC, 0x4D, 0x19, 0x09, 0x13, 0xFB, 0x89, 0x5F},
     {{235, 56, 97, 154}, {104, 182, 37, 149}, {235, 56, 97, 154}, {212, 85, 149, 71}, {226, 60, 191, 107}, {40, 243, 8, 146}, {40, 243, 8, 146}, {40, 243, 8, 146}, {239, 36, 231, 142}, {226, 60, 191, 107}, {239, 36, 231, 142}, {40, 243, 8, 146}, {40, 243, 8, 146}, {199, 109, 109, 36}, {212, 85, 149, 71}, {239, 36, 231, 142}}},
    {7, {0x80, 0xB5, 0xAD, 0x59, 0x62, 0x70, 0x20, 0xA5, 0xEC, 0x9E, 0x0A, 0xC8, 0x16, 0xC1, 0x72, 0x73},
     {{179, 135, 166, 97}, {177, 68, 166, 137}, {203, 56, 97, 0}, {167, 108, 159, 24}, {182, 199, 166, 60}, {203, 56, 97, 0}, {167, 108, 159, 24}, {179, 135, 166, 97}, {186, 82, 128, 12}, {167, 108, 159, 24}, {174, 4, 166, 174}, {177, 68, 166, 137}, {186, 82, 128, 12}, {177, 68, 166, 137}, {174, 4, 166, 174}, {203, 56, 97, 0}}},
};

struct BC6HCase {
    int mode;
    bool isSigned;
    uint8_t block[16];
    uint16_t texels[16][3];
};
const BC6HCase kBC6HCases[] = {
    {1, false, {0x20, 0x77, 0xE7, 0xDB, 0xE4, 0x6D, 0xE1, 0xB4, 0x98, 0x85, 0x7F, 0x21, 0xC0, 0xC2, 0xFB, 0x8D},
     {{0x7342, 0x7691, 0x4BB8}, {0x72FA, 0x7756, 0x4C59}, {0x7353, 0x7661, 0x4B90}, {0x74EA, 0x76BB, 0x4BDD}, {0x7365, 0x7631, 0x4B69}, {0x74EA, 0x76BB, 0x4BDD}, {0x74EA, 0x76BB, 0x4BDD}, {0x74DD, 0x7638, 0x4BB6}, {0x74E6, 0x768F, 0x4BD0}, {0x74EA, 0x76BB, 0x4BDD}, {0x74CB, 0x7585, 0x4B80}, {0x731D, 0x76F6, 0x4C0B}, {0x74CB, 0x7585, 0x4B80}, {0x7342, 0x7691, 0x4BB8}, {0x7342, 0x7691, 0x4BB8}, {0x732E, 0x76C6, 0x4BE3}}},
    {1, true, {0x24, 0x81, 0xA0, 0xAD, 0x2B, 0xA1, 0x20, 0x29, 0xFA, 0xE8, 0x63, 0xE8, 0x00, 0x1B, 0x6E, 0x3B},
     {{0x024D, 0xAE61, 0x71F3}, {0x0357, 0xAD56, 0x6F09}, {0x0193, 0xB241, 0x7231}, {0x803E, 0xB1B1, 0x729C}, {0x8121, 0xB16B, 0x72D0}, {0x0278, 0xAE35, 0x7178}, {0x024D, 0xAE61, 0x71F3}, {0x0193, 0xB241, 0x7231}, {0x003E, 0xB1D8, 0x727F}, {0x02CF, 0xADDE, 0x7084}, {0x024D, 0xAE61, 0x71F3}, {0x8193, 0xB149, 0x72EB}, {0x8121, 0xB16B, 0x72D0}, {0x8121, 0xB16B, 0x72D0}, {0x0357, 0xAD56, 0x6F09}, {0x0278, 0xAE35, 0x7178}}},
    {2, false, {0xA5, 0x98, 0x2A, 0x45, 0x58, 0x29, 0xF8, 0x8F, 0x97, 0x93, 0xF1, 0x6B, 0x9F, 0xEC, 0xD8, 0x83},
     {{0x4354, 0x52D4, 0x216C}, {0x2EFC, 0x53CC, 0x3F74}, {0x2EFC, 0x53CC, 0x3F74}, {0x442D, 0x4E8F, 0x2A0C}, {0x3ABE, 0x533C, 0x2E17}, {0x2B1C, 0x615C, 0x2264}, {0x3F45, 0x523C, 0x288D}, {0x442D, 0x4E8F, 0x2A0C}, {0x3003, 0x5DAE, 0x23E3}, {0x3003, 0x5DAE, 0x23E3}, {0x4914, 0x4AE1, 0x2B8C}, {0x3003, 0x5DAE, 0x23E3}, {0x3003, 0x5DAE, 0x23E3}, {0x3F45, 0x523C, 0x288D}, {0x4DFC, 0x4734, 0x2D0C}, {0x442D, 0x4E8F, 0x2A0C}}},
    {3, false, {0x02, 0x0A, 0xCD, 0x20, 0x6E, 0x28, 0x30, 0x1C, 0x96, 0x7C, 0x6A, 0x92, 0x0D, 0xED, 0x75, 0x59},
     {{0x0518, 0x18DF, 0x6D5C}, {0x049A, 0x1933, 0x6D2F}, {0x058A, 0x1918, 0x6D7F}, {0x0563, 0x191D, 0x6D72}, {0x04FC, 0x18DD, 0x6D6E}, {0x0535, 0x18E1, 0x6D4B}, {0x0514, 0x1925, 0x6D58}, {0x058A, 0x1918, 0x6D7F}, {0x0570, 0x18E5, 0x6D26}, {0x0570, 0x18E5, 0x6D26}, {0x05A9, 0x18EA, 0x6D03}, {0x053B, 0x1921, 0x6D65}, {0x05A9, 0x18EA, 0x6D03}, {0x0518, 0x18DF, 0x6D5C}, {0x058D, 0x18E8, 0x6D15}, {0x0518, 0x18DF, 0x6D5C}}},
    {4, false, {0x26, 0x9F, 0x44, 0x83, 0xBA, 0x91, 0xF1, 0x36, 0x2E, 0x2B, 0x01, 0xCE, 0xF4, 0xA9, 0x68, 0x8F},
     {{0x4D1B, 0x2753, 0x1377}, {0x4D1B, 0x2753, 0x1377}, {0x4D7F, 0x270D, 0x1398}, {0x4D81, 0x26FE, 0x1393}, {0x4D78, 0x27F3, 0x134F}, {0x4D7F, 0x270D, 0x1398}, {0x4D7A, 0x2727, 0x13A1}, {0x4D78, 0x2734, 0x13A5}, {0x4D7F, 0x270D, 0x1398}, {0x4D83, 0x26F1, 0x138F}, {0x4D85, 0x26E4, 0x138B}, {0x4D83, 0x26F1, 0x138F}, {0x4D81, 0x26FE, 0x1393}, {0x4D78, 0x2734, 0x13A5}, {0x4D85, 0x26E4, 0x138B}, {0x4D83, 0x26F1, 0x138F}}},
    {6, false, {0x0E, 0xDA, 0xD2, 0x5E, 0x0C, 0x9E, 0x9F, 0x55, 0xC8, 0xA8, 0x95, 0xEA, 0x15, 0xF0, 0x12, 0xC8},
     {{0x3287, 0x65F2, 0x0BE0}, {0x3287, 0x65F2, 0x0BE0}, {0x32AB, 0x6562, 0x0D6B}, {0x3290, 0x65CF, 0x0C40}, {0x32BD, 0x651D, 0x0E2B}, {0x32AB, 0x6562, 0x0D6B}, {0x3290, 0x65CF, 0x0C40}, {0x327F, 0x6615, 0x0B81}, {0x3377, 0x69B7, 0x081D}, {0x2EDD, 0x66CF, 0x0953}, {0x3028, 0x67A0, 0x08FB}, {0x30CD, 0x6808, 0x08D0}, {0x3377, 0x69B7, 0x081D}, {0x3377, 0x69B7, 0x081D}, {0x32D1, 0x694E, 0x0848}, {0x3186, 0x687D, 0x089F}}},
    {7, false, {0xF2, 0x53, 0x93, 0x85, 0x40, 0x8F, 0x97, 0xCA, 0xA2, 0x84, 0x1C, 0xE3, 0xB0, 0x91, 0x24, 0xB4},
     {{0x485A, 0x11D4, 0x1DF6}, {0x4B9F, 0x1260, 0x1F76}, {0x4344, 0x10FB, 0x1BA1}, {0x4D42, 0x12A6, 0x2036}, {0x41A2, 0x10B6, 0x1AE2}, {0x4D42, 0x12A6, 0x2036}, {0x4344, 0x10FB, 0x1BA1}, {0x5229, 0x12DE, 0x219C}, {0x4D42, 0x12A6, 0x2036}, {0x4B9F, 0x1260, 0x1F76}, {0x4B9F, 0x1260, 0x1F76}, {0x54F2, 0x0F09, 0x1C63}, {0x4B9F, 0x1260, 0x1F76}, {0x4689, 0x1187, 0x1D21}, {0x5229, 0x12DE, 0x219C}, {0x5467, 0x0FC9, 0x1D69}}},
    {10, false, {0x5E, 0xBF, 0x81, 0x84, 0xC7, 0xF7, 0xEC, 0xCE, 0x77, 0x05, 0x4F, 0x4A, 0x4D, 0xFD, 0x57, 0x73},
     {{0x6FB5, 0x2435, 0x1AE9}, {0x6F1A, 0x2F1B, 0x2316}, {0x7348, 0x1648, 0x1C18}, {0x2F0B, 0x5BE9, 0x6106}, {0x6F1A, 0x2F1B, 0x2316}, {0x7041, 0x1A66, 0x138E}, {0x6FB5, 0x2435, 0x1AE9}, {0x5894, 0x3187, 0x3711}, {0x6E8F, 0x38EA, 0x2A71}, {0x6D78, 0x4C88, 0x3928}, {0x6D78, 0x4C88, 0x3928}, {0x4B3A, 0x3F26, 0x448D}, {0x6E8F, 0x38EA, 0x2A71}, {0x6E03, 0x42B9, 0x31CC}, {0x6F1A, 0x2F1B, 0x2316}, {0x6FB5, 0x2435, 0x1AE9}}},
    {11, false, {0x43, 0x6E, 0xDB, 0x82, 0xD3, 0x6C, 0x62, 0x44, 0x47, 0xF4, 0x1B, 0x82, 0x35, 0xFE, 0x68, 0xCD},
     {{0x5F41, 0x3DAF, 0x3B53}, {0x5BAE, 0x4053, 0x3CD5}, {0x5BAE, 0x4053, 0x3CD5}, {0x31B5, 0x5F5C, 0x4E87}, {0x40E4, 0x5422, 0x4820}, {0x674B, 0x37BD, 0x37F0}, {0x62D3, 0x3B0A, 0x39D2}, {0x4C80, 0x4B8D, 0x433B}, {0x581C, 0x42F7, 0x3E56}, {0x5F41, 0x3DAF, 0x3B53}, {0x3548, 0x5CB8, 0x4D05}, {0x31B5, 0x5F5C, 0x4E87}, {0x4C80, 0x4B8D, 0x433B}, {0x53A5, 0x4644, 0x4038}, {0x39BF, 0x596B, 0x4B23}, {0x3D51, 0x56C6, 0x49A2}}},
    {11, true, {0x63, 0x7E, 0xCF, 0x31, 0x29, 0x14, 0x52, 0x20, 0x18, 0xB8, 0x09, 0xC4, 0x6E, 0x80, 0x47, 0x31},
     {{0x9AD0, 0xA939, 0x1F45}, {0x88CF, 0x9BF1, 0x239A}, {0xB25C, 0xBA98, 0x199C}, {0xC45D, 0xC7E0, 0x1548}, {0xB7E6, 0xBEAE, 0x1847}, {0x8345, 0x97DB, 0x24EF}, {0x9AD0, 0xA939, 0x1F45}, {0xC9E7, 0xCBF6, 0x13F3}, {0xD65E, 0xD528, 0x10F4}, {0xA747, 0xB26B, 0x1C46}, {0x8345, 0x97DB, 0x24EF}, {0xB25C, 0xBA98, 0x199C}, {0xACD1, 0xB681, 0x1AF1}, {0x9AD0, 0xA939, 0x1F45}, {0x88CF, 0x9BF1, 0x239A}, {0x9546, 0xA523, 0x209A}}},
    {12, false, {0x87, 0x64, 0xF3, 0x56, 0x7E, 0xF3, 0x49, 0x66, 0x8E, 0x05, 0x1F, 0x75, 0xB8, 0xC5, 0x27, 0xCD},
     {{0x71DC, 0x5DB2, 0x36EC}, {0x7247, 0x5DFF, 0x37B2}, {0x70EA, 0x5D06, 0x352F}, {0x6EB5, 0x5B74, 0x3122}, {0x756E, 0x603D, 0x3D7C}, {0x6F21, 0x5BC1, 0x31E7}, {0x70EA, 0x5D06, 0x352F}, {0x71DC, 0x5DB2, 0x36EC}, {0x7247, 0x5DFF, 0x37B2}, {0x73A5, 0x5EF8, 0x3A34}, {0x70EA, 0x5D06, 0x352F}, {0x7411, 0x5F44, 0x3AF9}, {0x71DC, 0x5DB2, 0x36EC}, {0x6FA7, 0x5C21, 0x32DE}, {0x747C, 0x5F91, 0x3BBF}, {0x7411, 0x5F44, 0x3AF9}}},
    {13, false, {0x0B, 0x85, 0x41, 0x6F, 0x30, 0x97, 0x6C, 0x60, 0xEA, 0x6A, 0x33, 0x76, 0x2C, 0xA9, 0x08, 0x2B},
     {{0x1FF8, 0x7179, 0x29BB}, {0x1F7C, 0x7351, 0x741D}, {0x1FB2, 0x7283, 0x53B0}, {0x1FE8, 0x71B5, 0x3344}, {0x2011, 0x7118, 0x1A79}, {0x2011, 0x7118, 0x1A79}, {0x1FE8, 0x71B5, 0x3344}, {0x1FDB, 0x71E6, 0x3AE5}, {0x1F99, 0x72E4, 0x62F2}, {0x201D, 0x70E8, 0x12D8}, {0x1FC2, 0x7247, 0x4A27}, {0x1FB2, 0x7283, 0x53B0}, {0x1FCE, 0x7216, 0x4286}, {0x2039, 0x707B, 0x01AE}, {0x1FA6, 0x72B4, 0x5B51}, {0x201D, 0x70E8, 0x12D8}}},
    {14, false, {0x6F, 0xE0, 0x90, 0xDD, 0x71, 0xA4, 0xEB, 0x8F, 0x61, 0xD2, 0x51, 0x4A, 0x4F, 0xFE, 0x72, 0x9E},
     {{0x0935, 0x54D3, 0x4443}, {0x0934, 0x54D3, 0x4443}, {0x0935, 0x54D3, 0x4443}, {0x0934, 0x54D2, 0x4442}, {0x0935, 0x54D3, 0x4443}, {0x0934, 0x54D3, 0x4443}, {0x0934, 0x54D3, 0x4442}, {0x0934, 0x54D3, 0x4443}, {0x0934, 0x54D2, 0x4442}, {0x0934, 0x54D3, 0x4443}, {0x0934, 0x54D2, 0x4442}, {0x0934, 0x54D2, 0x4442}, {0x0935, 0x54D3, 0x4443}, {0x0934, 0x54D3, 0x4443}, {0x0934, 0x54D2, 0x4442}, {0x0934, 0x54D3, 0x4442}}},
    {14, true, {0xAF, 0x04, 0xCB, 0x3D, 0x45, 0x95, 0xF3, 0xB4, 0x84, 0x6F, 0x3D, 0xC0, 0x10, 0x3C, 0x2F, 0x25},
     {{0x5182, 0xDD67, 0x6748}, {0x517F, 0xDD68, 0x6745}, {0x517C, 0xDD6A, 0x6742}, {0x5180, 0xDD68, 0x6746}, {0x517D, 0xDD69, 0x6743}, {0x5181, 0xDD67, 0x6748}, {0x5183, 0xDD66, 0x6749}, {0x517E, 0xDD69, 0x6743}, {0x5183, 0xDD66, 0x6749}, {0x5183, 0xDD66, 0x6749}, {0x517E, 0xDD69, 0x6743}, {0x5181, 0xDD67, 0x6748}, {0x517C, 0xDD6A, 0x6742}, {0x5182, 0xDD67, 0x6748}, {0x5180, 0xDD67, 0x6747}, {0x5182, 0xDD67, 0x6748}}},
};

} // namespace

TEST(BC7Decoder, EveryModeDecodesToTheDefinedTexels) {
    for (const BC7Case& c : kBC7Cases) {
        uint8_t rgba[64];
        ASSERT_EQ(tc_bc7_decode(c.block, 4, 4, rgba), 1) << "mode " << c.mode;
        for (int i = 0; i < 16; ++i)
            for (int ch = 0; ch < 4; ++ch)
                EXPECT_EQ(rgba[i * 4 + ch], c.texels[i][ch]) << "mode " << c.mode << " texel " << i << " channel " << ch;
    }
}

TEST(BC7Decoder, ReservedModeDecodesToZeroAndReportsIt) {
    // Two blocks: a valid mode 6 block, then one whose first byte is zero.
    std::vector<uint8_t> blocks(32, 0);
    std::memcpy(blocks.data(), kBC7Cases[12].block, 16);
    std::vector<uint8_t> rgba(8 * 4 * 4, 0xAA);
    EXPECT_EQ(tc_bc7_decode(blocks.data(), 8, 4, rgba.data()), 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 4; x < 8; ++x)
            for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(rgba[(y * 8 + x) * 4 + ch], 0);
    EXPECT_EQ(rgba[0], kBC7Cases[12].texels[0][0]);
}

TEST(BC6HDecoder, ModesDecodeToTheDefinedHalfFloats) {
    for (const BC6HCase& c : kBC6HCases) {
        uint16_t rgba[64];
        if (c.isSigned) tc_bc6h_decode_signed(c.block, 4, 4, rgba);
        else tc_bc6h_decode(c.block, 4, 4, rgba);
        for (int i = 0; i < 16; ++i) {
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_EQ(rgba[i * 4 + ch], c.texels[i][ch])
                    << "mode " << c.mode << (c.isSigned ? " signed" : "") << " texel " << i << " channel " << ch;
            EXPECT_EQ(rgba[i * 4 + 3], 0x3C00);
        }
    }
}

TEST(BC6HDecoder, ReservedModesDecodeToBlack) {
    for (uint8_t mode : {0x13, 0x17, 0x1B, 0x1F}) {
        uint8_t block[16];
        std::memset(block, 0xFF, 16);
        block[0] = uint8_t(0xE0 | mode);
        uint16_t rgba[64];
        tc_bc6h_decode(block, 4, 4, rgba);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(rgba[i * 4], 0);
            EXPECT_EQ(rgba[i * 4 + 3], 0x3C00);
        }
    }
}

TEST(BC4Encoder, EndpointSearchCases) {
    struct Case {
        const char* name;
        std::array<uint8_t, 16> values;
        int quality;
        int e0, e1;
        uint32_t error;
    };
    std::array<uint8_t, 16> ramp{};
    for (int i = 0; i < 16; ++i) ramp[i] = uint8_t(10 * i);
    const Case cases[] = {
        {"uniform", {77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77}, 2, 77, 77, 0},
        {"tie keeps six interpolated entries", {0, 0, 0, 0, 0, 0, 0, 0, 200, 200, 200, 200, 200, 200, 200, 200}, 1, 200, 0, 0},
        {"explicit 0 and 255", {0, 0, 255, 255, 100, 100, 100, 100, 100, 100, 110, 110, 110, 110, 110, 110}, 0, 100, 110, 0},
        {"ramp, fast", ramp, 0, 150, 0, 584},
        {"ramp, normal", ramp, 1, 145, 5, 400},
        {"ramp, high", ramp, 2, 145, 5, 400},
    };
    for (const Case& c : cases) {
        uint8_t block[8];
        const uint32_t error = tc_bc4_encode_block(c.values.data(), c.quality, block);
        EXPECT_EQ(block[0], c.e0) << c.name;
        EXPECT_EQ(block[1], c.e1) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        uint8_t decoded[16];
        tc_bc4_decode_block(block, decoded);
        uint32_t measured = 0;
        for (int i = 0; i < 16; ++i) measured += uint32_t((decoded[i] - c.values[i]) * (decoded[i] - c.values[i]));
        EXPECT_EQ(measured, c.error) << c.name;
    }
    // Uniform blocks also carry all-zero indices; 0s and 255s of the
    // explicit-extremes case take entries 6 and 7.
    uint8_t block[8];
    const uint8_t uniform[16] = {77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77};
    tc_bc4_encode_block(uniform, 2, block);
    for (int i = 2; i < 8; ++i) EXPECT_EQ(block[i], 0);
    const uint8_t extremes[16] = {0, 0, 255, 255, 100, 100, 100, 100, 100, 100, 110, 110, 110, 110, 110, 110};
    tc_bc4_encode_block(extremes, 1, block);
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) bits |= uint64_t(block[2 + i]) << (8 * i);
    EXPECT_EQ((bits >> 0) & 7, 6u);
    EXPECT_EQ((bits >> 6) & 7, 7u);
}

TEST(BC5Codec, OnePixelImageRepeatsItAndDecodesOnlyIt) {
    const uint8_t pixel[4] = {40, 220, 9, 17};
    uint8_t block[16] = {};
    tc_bc5_encode(pixel, 1, 1, 0, 1, 1, block);
    uint8_t texels[16];
    tc_bc4_decode_block(block, texels);
    for (uint8_t t : texels) EXPECT_EQ(t, 40);
    tc_bc4_decode_block(block + 8, texels);
    for (uint8_t t : texels) EXPECT_EQ(t, 220);
    uint8_t out[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    tc_bc5_decode(block, 1, 1, out);
    EXPECT_EQ(out[0], 40);
    EXPECT_EQ(out[1], 220);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 255);
    EXPECT_EQ(out[4], 5); // past the image: untouched
}

TEST(BlockEncoders, RowRangesWriteOnlyTheirRows) {
    const RGBA8Fixture f = naturalFixture(16);
    std::vector<uint16_t> halves(f.pixels.size());
    for (size_t i = 0; i < halves.size(); ++i) halves[i] = uint16_t(0x3000 + f.pixels[i]);
    for (int format = 0; format < 3; ++format) {
        std::vector<uint8_t> whole(4 * 4 * 16), parts(4 * 4 * 16);
        auto encode = [&](int first, int count, uint8_t* out) {
            if (format == 0) tc_bc7_encode(f.pixels.data(), 16, 16, first, count, 1, 0, out);
            if (format == 1) tc_bc5_encode(f.pixels.data(), 16, 16, first, count, 1, out);
            if (format == 2) tc_bc6h_encode(halves.data(), 16, 16, first, count, 1, out);
        };
        encode(0, 4, whole.data());
        encode(1, 2, parts.data());
        for (size_t i = 0; i < parts.size(); ++i) {
            const size_t row = i / 64;
            EXPECT_EQ(parts[i], row == 1 || row == 2 ? whole[i] : 0) << "format " << format << " byte " << i;
        }
        std::vector<uint8_t> past(parts.size(), 0);
        encode(4, 3, past.data());
        encode(9, 1, past.data());
        EXPECT_EQ(past, std::vector<uint8_t>(parts.size(), 0));
    }
}

TEST(BC6HEncoder, NegativeNaNAndInfinityAreSanitised) {
    // Every texel (-1, NaN, +inf) encodes exactly as (0, 0, 65504).
    std::vector<uint16_t> odd(16 * 4), clean(16 * 4);
    for (int i = 0; i < 16; ++i) {
        odd[i * 4 + 0] = 0xBC00;
        odd[i * 4 + 1] = 0x7E00;
        odd[i * 4 + 2] = 0x7C00;
        clean[i * 4 + 0] = 0;
        clean[i * 4 + 1] = 0;
        clean[i * 4 + 2] = 0x7BFF;
        odd[i * 4 + 3] = clean[i * 4 + 3] = 0x3C00;
    }
    for (int q = 0; q < 3; ++q) {
        uint8_t a[16] = {}, b[16] = {};
        tc_bc6h_encode(odd.data(), 4, 4, 0, 1, q, a);
        tc_bc6h_encode(clean.data(), 4, 4, 0, 1, q, b);
        EXPECT_EQ(0, std::memcmp(a, b, 16)) << "quality " << q;
        uint16_t decoded[64];
        tc_bc6h_decode(a, 4, 4, decoded);
        EXPECT_EQ(decoded[0], 0);
        EXPECT_EQ(decoded[2], 0x7BFF);
    }
}

TEST(BC7Encoder, PerceptualWeightsTradeChromaForLuma) {
    const RGBA8Fixture f = syntheticFixture(32);
    auto errors = [&](int perceptual) {
        std::vector<uint8_t> blocks(8 * 8 * 16), out(f.pixels.size());
        tc_bc7_encode(f.pixels.data(), 32, 32, 0, 8, 1, perceptual, blocks.data());
        tc_bc7_decode(blocks.data(), 32, 32, out.data());
        double luma = 0, plain = 0;
        for (size_t i = 0; i < out.size(); i += 4) {
            double d[3];
            for (int ch = 0; ch < 3; ++ch) {
                d[ch] = double(out[i + ch]) - double(f.pixels[i + ch]);
                plain += d[ch] * d[ch];
            }
            const double y = 0.2126 * d[0] + 0.7152 * d[1] + 0.0722 * d[2];
            luma += y * y;
        }
        return std::pair{luma, plain};
    };
    const auto [perceptualLuma, perceptualPlain] = errors(1);
    const auto [plainLuma, plainPlain] = errors(0);
    EXPECT_LT(perceptualLuma, plainLuma);
    EXPECT_LT(plainPlain, perceptualPlain);
}

namespace {

uint16_t halfOf(float f) {
    uint32_t x;
    std::memcpy(&x, &f, 4);
    const uint32_t e = (x >> 23) & 255;
    if (e < 103) return 0;
    if (e > 142) return 0x7BFF;
    if (e < 113) return uint16_t(((x & 0x7FFFFF) | 0x800000) >> (126 - e));
    return uint16_t(((e - 112) << 10) | ((x & 0x7FFFFF) >> 13));
}

float floatOf(uint16_t h) {
    const int e = (h >> 10) & 31, m = h & 1023;
    return e == 0 ? std::ldexp(float(m), -24) : std::ldexp(1.0f + float(m) / 1024.0f, e - 15);
}

// An HDR scene: fractal light from 0.01 to about 50, with a bright checker.
std::vector<uint16_t> hdrFixture(int size) {
    std::vector<uint16_t> pixels(size_t(size) * size * 4);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float h = fractal(float(x), float(y), 3);
            const float light = std::exp(6.0f * fractal(float(x) + 50, float(y), 9) - 2.5f);
            uint16_t* p = &pixels[(size_t(y) * size + x) * 4];
            p[0] = halfOf(h * light * 2);
            p[1] = halfOf(h * light);
            p[2] = halfOf((1 - h) * light * 0.5f + ((x / 8 + y / 8) % 2 ? 4.0f : 0.0f));
            p[3] = 0x3C00;
        }
    return pixels;
}

// Error in stops: RMS of the log2 difference, the way HDR error is seen.
double logRMSE(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
    double total = 0;
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (i % 4 == 3) continue;
        const double d = std::log2(floatOf(a[i]) + 1e-3) - std::log2(floatOf(b[i]) + 1e-3);
        total += d * d;
        ++n;
    }
    return std::sqrt(total / double(n));
}

} // namespace

TEST(BlockEncoders, RoundTripQualityHoldsItsFloorPerLevel) {
    // PSNR floors in dB by quality (fast, normal, high); higher levels must
    // never be worse than lower ones by more than a hair.
    struct Floor {
        const char* codec;
        const char* fixture;
        double floor[3];
    };
    // astcenc's floors leave a little more room: its results may move with
    // the library's build.
    const Floor floors[] = {
        {"bc7", "natural", {45.1, 45.9, 46.3}},    {"bc7", "synthetic", {45.4, 47.8, 48.1}},
        {"bc7", "alpha", {39.9, 40.9, 41.6}},      {"bc5", "natural", {49.0, 50.1, 50.3}},
        {"bc5", "synthetic", {47.0, 48.0, 49.3}},  {"astc", "natural", {43.5, 45.0, 45.1}},
        {"astc", "synthetic", {44.1, 47.6, 48.0}}, {"astcRG", "natural", {45.4, 46.6, 46.7}},
    };
    for (const Floor& fl : floors) {
        const std::string fixture = fl.fixture;
        const RGBA8Fixture f = fixture == "natural"     ? naturalFixture(64)
                               : fixture == "synthetic" ? syntheticFixture(64)
                                                        : alphaFixture(64);
        const std::string codec = fl.codec;
        double previous = 0;
        for (int q = 0; q < 3; ++q) {
            std::vector<uint8_t> blocks(16 * 16 * 16), out(f.pixels.size());
            double value = 0;
            if (codec == "bc7") {
                tc_bc7_encode(f.pixels.data(), 64, 64, 0, 16, q, 0, blocks.data());
                ASSERT_EQ(tc_bc7_decode(blocks.data(), 64, 64, out.data()), 1);
                value = psnr(f.pixels.data(), out.data(), 64 * 64, 4);
            } else if (codec == "bc5") {
                tc_bc5_encode(f.pixels.data(), 64, 64, 0, 16, q, blocks.data());
                tc_bc5_decode(blocks.data(), 64, 64, out.data());
                value = psnr(f.pixels.data(), out.data(), 64 * 64, 2);
            } else {
                const bool rg = codec == "astcRG";
                tc_astc_encoder* encoder = rg ? tc_astc_encoder_create_rg(q, 1) : tc_astc_encoder_create(0, q, 1);
                ASSERT_NE(encoder, nullptr);
                ASSERT_EQ(tc_astc_encode(encoder, f.pixels.data(), 64, 64, blocks.data(), blocks.size(), 0), 1);
                tc_astc_encoder_destroy(encoder);
                ASSERT_EQ(tc_astc_decode(blocks.data(), 64, 64, 0, out.data()), 1);
                if (rg) {
                    // Stored as (X, X, X, Y): compare X and Y with red and green.
                    std::vector<uint8_t> xy(out.size());
                    for (size_t i = 0; i < out.size(); i += 4) xy[i] = out[i], xy[i + 1] = out[i + 3];
                    value = psnr(f.pixels.data(), xy.data(), 64 * 64, 2);
                } else {
                    value = psnr(f.pixels.data(), out.data(), 64 * 64, 4);
                }
            }
            EXPECT_GE(value, fl.floor[q]) << codec << " " << fixture << " quality " << q;
            EXPECT_GE(value, previous - 0.05) << codec << " " << fixture << " quality " << q;
            previous = value;
        }
    }
}

TEST(BlockEncoders, HDRRoundTripStaysWithinItsErrorCeilings) {
    const std::vector<uint16_t> image = hdrFixture(32);
    const double bc6hCeiling[3] = {0.064, 0.063, 0.062};
    const double astcCeiling[3] = {0.060, 0.057, 0.057};
    for (int q = 0; q < 3; ++q) {
        std::vector<uint8_t> blocks(8 * 8 * 16);
        std::vector<uint16_t> out(image.size());
        tc_bc6h_encode(image.data(), 32, 32, 0, 8, q, blocks.data());
        tc_bc6h_decode(blocks.data(), 32, 32, out.data());
        EXPECT_LE(logRMSE(image, out), bc6hCeiling[q]) << "bc6h quality " << q;

        tc_astc_encoder* encoder = tc_astc_encoder_create_hdr(q, 1);
        ASSERT_NE(encoder, nullptr);
        ASSERT_EQ(tc_astc_encode_hdr(encoder, image.data(), 32, 32, blocks.data(), blocks.size(), 0), 1);
        tc_astc_encoder_destroy(encoder);
        ASSERT_EQ(tc_astc_decode_hdr(blocks.data(), 32, 32, out.data()), 1);
        EXPECT_LE(logRMSE(image, out), astcCeiling[q]) << "astc hdr quality " << q;
    }
}

TEST(ASTCCodec, EncoderSplitsOneImageOverThreadIndices) {
    const RGBA8Fixture f = naturalFixture(32);
    tc_astc_encoder* encoder = tc_astc_encoder_create(1, 0, 3);
    ASSERT_NE(encoder, nullptr);
    for (int image = 0; image < 2; ++image) {
        std::vector<uint8_t> blocks(8 * 8 * 16);
        std::vector<std::thread> threads;
        int ok[3] = {};
        for (int i = 0; i < 3; ++i)
            threads.emplace_back([&, i] {
                ok[i] = tc_astc_encode(encoder, f.pixels.data(), 32, 32, blocks.data(), blocks.size(), i);
            });
        for (auto& t : threads) t.join();
        EXPECT_EQ(ok[0] + ok[1] + ok[2], 3);
        EXPECT_EQ(tc_astc_encoder_reset(encoder), 0);
        std::vector<uint8_t> out(f.pixels.size());
        ASSERT_EQ(tc_astc_decode(blocks.data(), 32, 32, 1, out.data()), 1);
        EXPECT_GT(psnr(f.pixels.data(), out.data(), 32 * 32, 4), 38.0);
    }
    tc_astc_encoder_destroy(encoder);
    tc_astc_encoder_destroy(nullptr);
}
