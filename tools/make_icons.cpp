// make_icons OUTDIR
//
// The program's icon, drawn from its own parts: the letter Q of font8x8 in raised text as
// the information card draws it (the darkest colour of the plasma palette one cell right,
// down and right-down, the brightest on top) over bands of the plasma's rainbow palette.
// A 16x16 grid of cells: OUTDIR/q-vel-N.png for each size N (nearest cell, no smoothing, so the pixels stay crisp) and OUTDIR/q-vel.svg, the same
// cells as squares.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

const uint8_t font8x8_glyphs[2048] = {
#include "font8x8.inc"
};

constexpr int GRID = 16;
constexpr int SIZES[] = {16, 22, 24, 32, 48, 64, 128, 256};

struct Rgb { uint8_t r, g, b; };

// The plasma's rainbow (black, blue, green, yellow, magenta, red, black), 6-bit DAC
// values widened to 8 bits as the VGA shows them.
Rgb rainbow(int i) {
    int r, g, b;
    if (i < 32) r = 0, g = 0, b = 2 * i;
    else if (i < 96) r = 0, g = i - 32, b = 95 - i;
    else if (i < 128) r = 2 * (i - 96), g = 63, b = 0;
    else if (i < 192) r = 63, g = 191 - i, b = i - 128;
    else if (i < 224) r = 63, g = 0, b = 2 * (223 - i);
    else r = 2 * (255 - i), g = 0, b = 0;
    auto wide = [](int v) { return uint8_t(v << 2 | v >> 4); };
    return {wide(r), wide(g), wide(b)};
}

bool glyph_bit(int c, int row, int col) { return font8x8_glyphs[c * 8 + row] & (0x80 >> col); }

std::vector<Rgb> draw() {
    std::vector<Rgb> cells(GRID * GRID);
    // Diagonal bands from deep blue through green to magenta.
    for (int y = 0; y < GRID; ++y)
        for (int x = 0; x < GRID; ++x) cells[y * GRID + x] = rainbow(24 + (x + y) * 6);
    const Rgb darkest = rainbow(0), brightest = rainbow(128);
    // The Q at twice its size, its strokes one cell wide at 16 px.
    auto put = [&](int dx, int dy, Rgb colour) {
        for (int row = 0; row < 8; ++row)
            for (int col = 0; col < 8; ++col)
                if (glyph_bit('Q', row, col))
                    for (int sy = 0; sy < 2; ++sy)
                        for (int sx = 0; sx < 2; ++sx) {
                            int x = col * 2 + sx + dx, y = row * 2 + sy + dy;
                            if (x >= 0 && x < GRID && y >= 0 && y < GRID) cells[y * GRID + x] = colour;
                        }
    };
    put(0, 0, darkest), put(-1, 0, darkest), put(0, -1, darkest);
    put(-1, -1, brightest);
    return cells;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icons OUTDIR\n");
        return 2;
    }
    std::string dir = argv[1];
    std::vector<Rgb> cells = draw();
    for (int n : SIZES) {
        std::vector<uint8_t> px(size_t(n) * n * 3);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                Rgb c = cells[(y * GRID / n) * GRID + x * GRID / n];
                uint8_t* p = &px[(size_t(y) * n + x) * 3];
                p[0] = c.r, p[1] = c.g, p[2] = c.b;
            }
        std::string file = dir + "/q-vel-" + std::to_string(n) + ".png";
        if (!stbi_write_png(file.c_str(), n, n, 3, px.data(), n * 3)) {
            std::fprintf(stderr, "make_icons: cannot write %s\n", file.c_str());
            return 1;
        }
    }
    std::string file = dir + "/q-vel.svg";
    FILE* f = std::fopen(file.c_str(), "w");
    if (!f) {
        std::fprintf(stderr, "make_icons: cannot write %s\n", file.c_str());
        return 1;
    }
    std::fprintf(f, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" "
                    "viewBox=\"0 0 %d %d\" shape-rendering=\"crispEdges\">\n", GRID, GRID);
    for (int y = 0; y < GRID; ++y)
        for (int x = 0; x < GRID; ++x) {
            Rgb c = cells[y * GRID + x];
            std::fprintf(f, "<rect x=\"%d\" y=\"%d\" width=\"1\" height=\"1\" fill=\"#%02x%02x%02x\"/>\n", x, y, c.r, c.g,
                         c.b);
        }
    std::fprintf(f, "</svg>\n");
    return std::fclose(f) == 0 ? 0 : 1;
}
