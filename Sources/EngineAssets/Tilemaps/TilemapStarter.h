#pragma once
#include "EngineAssets/Tilemaps/TilemapTileset.h"
#include "EngineCore/Images/Image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quarn {

/// A starter tile set that needs no art: 32 tiles of 16 × 16 painted from
/// fixed rules and an integer hash into a 128 × 64 image, the same bytes on
/// every machine. Tiles 0 to 15 are dirt for the edge masks 0 to 15.
struct TilemapStarter {
    static constexpr int64_t tileSize = 16;
    static constexpr int64_t columns = 8;
    static constexpr int64_t count = 32;

    /// The tile entries that go with the image, by ascending index: the
    /// dirt, solids, platform, ramps and the tagged, valued and animated
    /// tiles. Frames only shown through an animation have no entry.
    static std::vector<TilemapTile> tiles();
    /// "Dirt": edges mode from tile 0, with the map's edge counting as dirt.
    static TilemapTerrainSet terrain();
    static TilemapTileset tileset(const std::string& imagePath);
    static Image image();

    /// The speckle hash, wrapping in 32 bits.
    static uint32_t noise(uint32_t x, uint32_t y, uint32_t seed);

    /// The image being painted; each painter moves the origin to its tile
    /// and writes opaque pixels relative to it.
    struct Canvas {
        int64_t width = columns * tileSize;
        int64_t height = count / columns * tileSize;
        std::vector<uint8_t> pixels = std::vector<uint8_t>(std::size_t(width * height * 4), 0);
        int64_t originX = 0;
        int64_t originY = 0;

        void dirt(int64_t tile, int64_t mask);
        void stone(int64_t tile);
        void brick(int64_t tile);
        void platform(int64_t tile);
        void ramp(int64_t tile, bool up);
        void spikes(int64_t tile);
        void water(int64_t tile, int64_t phase);
        void torch(int64_t tile, bool tall);
        void coin(int64_t tile);
        void tuft(int64_t tile);
        void wall(int64_t tile);
        void ladder(int64_t tile);

    private:
        struct RGB {
            uint8_t r, g, b;
        };
        void begin(int64_t tile);
        void set(int64_t x, int64_t y, RGB color);
        void speckled(int64_t x, int64_t y, uint32_t seed, uint32_t threshold, RGB speck, RGB base);
    };
};

} // namespace quarn
