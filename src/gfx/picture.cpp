// BMP pictures of 1, 4 and 8 bits per pixel, scaled to fit and centred.
//
// The max edition lays the picture out on the 640x480 plane and writes through the BIOS,
// storing runs of neighbouring pixels straight into the 64 KB window: the BIOS leaves
// the window on the bank of the pixel it wrote, so the next offsets up to the bank's end
// are in reach without another call. In mode 13h the max edition shows the plane's
// 640x400 band from row 40 at half resolution, whatever the scale; in modes without
// packed 640-byte rows (12h, text) every pixel goes through the BIOS, the same repeats
// dropped. The standard edition stores into the 320x200 frame.
//
// A picture the renderer cannot draw faithfully is refused before anything changes
// (result 1, screen and palette as they were): sides of 0, sides whose 16-bit products
// would wrap, and pixel-data offsets that put the colour table before the file's start or
// the pixel data inside the headers, or that lie further than 32767 bytes on.
// Pictures stored top row first (a negative height) are drawn the right way up.
#include "gfx/picture.h"

#include <cstring>

#include "control/config_file.h"
#include "control/play_settings.h"
#include "gfx/picture_internal.h"
#include "gfx/video.h"
#include "platform/dos/dos.h"

uint16_t picture_divisor = 8;
int16_t picture_x0 = 0;
int16_t picture_y0 = 0;
uint16_t last_window_offset = NO_WINDOW_OFFSET;

namespace {

constexpr char BMP_SUFFIX[] = ".BMP";
constexpr uint32_t SKIP_LIMIT = 32767;
constexpr int PALETTE_BYTES_4BPP = 16 * 4;
constexpr int PALETTE_BYTES_8BPP = 256 * 4;
constexpr uint16_t MODE_12H = 0x12;

uint8_t file_header[BMP_FILE_HEADER_BYTES];
uint8_t info_header[BMP_INFO_HEADER_BYTES];

// Whether a pixel has been plotted since the picture began. Without it the first pixel
// of a picture whose window offset happens to be FFFFh would count as a repeat of the
// start value and be dropped.
bool window_run_started = false;

uint32_t little_endian_32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t little_endian_16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// ---- the max edition's plotting ----

enum class PictureScreen { packed_plane, bios_plane, band_13h };

// Mode numbers below 100h carry the keep-memory flag in bit 7.
PictureScreen picture_screen() {
    uint16_t mode = graphics_video_mode();
    if (mode < 0x100) mode &= 0x7F;
    if (mode == MODE_13H) return PictureScreen::band_13h;
    // 12h is planar and the text modes have no packed pixels: the window shortcut would
    // scatter bytes, so every pixel goes through the BIOS there.
    if (mode == MODE_12H || mode <= 3 || mode == 7) return PictureScreen::bios_plane;
    return PictureScreen::packed_plane;
}

bool on_plane(int16_t sx, int16_t sy) { return sx >= 0 && sy >= 0 && sx <= max_x && sy <= max_y; }

uint16_t window_offset(int16_t sx, int16_t sy) { return uint16_t(uint32_t(sy) * 640u + uint32_t(sx)); }

// Mode 13h shows the 640x400 band of the plane that starts at row 40, at half
// resolution: a double-size picture comes out at its own size.
void store_in_band(int16_t sx, int16_t sy, int16_t colour) {
    int16_t band_y = int16_t(sy - 40);
    if (band_y < 0 || band_y > 399) return;
    frame_base[uint32_t(band_y / 2) * 320u + uint32_t(sx / 2)] = uint8_t(colour);
}

// One screen pixel of a 1:1 or shrunk picture. Successive pixels of a row lie 1 apart;
// offset 0 starts a new bank and must go through the BIOS. Without direct stores (12h)
// the repeats are still dropped, so the first of them stays there too.
void plot_unit_step(int16_t sx, int16_t sy, int16_t colour, bool direct) {
    uint16_t o = window_offset(sx, sy);
    if (window_run_started && o != 0) {
        if (direct && o == uint16_t(last_window_offset + 1)) {
            frame_base[o] = uint8_t(colour);
            last_window_offset = o;
            return;
        }
        if (o == last_window_offset) return;  // an earlier source pixel of this row set it
    }
    last_window_offset = o;
    window_run_started = true;
    bios_write_pixel(sx, sy, colour);
}

// One screen pixel of a double-size picture: neighbours lie 2 apart, so the first
// offsets of a bank (below 4) go through the BIOS.
void plot_double_step(int16_t sx, int16_t sy, int16_t colour, bool direct) {
    uint16_t o = window_offset(sx, sy);
    if (o >= 4 && window_run_started) {
        if (direct && o == uint16_t(last_window_offset + 2)) {
            frame_base[o] = uint8_t(colour);
            last_window_offset = o;
            return;
        }
        if (o == last_window_offset) return;
    }
    last_window_offset = o;
    window_run_started = true;
    bios_write_pixel(sx, sy, colour);
}

[[maybe_unused]] void plot_max(int16_t x, int16_t y, int16_t colour) {
    int16_t sx, sy;
    if (picture_divisor == 8) {
        sx = int16_t(x + picture_x0);
        sy = int16_t(y + picture_y0);
    } else {
        sx = int16_t(uint16_t(uint16_t(x) * 8u) / picture_divisor + picture_x0);
        sy = int16_t(uint16_t(uint16_t(y) * 8u) / picture_divisor + picture_y0);
    }
    if (!on_plane(sx, sy)) return;
    const PictureScreen screen = picture_screen();
    if (screen == PictureScreen::band_13h) {
        store_in_band(sx, sy, colour);
        return;
    }
    const bool direct = screen == PictureScreen::packed_plane;
    if (picture_divisor == 4) plot_double_step(sx, sy, colour, direct);
    else plot_unit_step(sx, sy, colour, direct);
}

[[maybe_unused]] void plot_standard(int16_t x, int16_t y, int16_t colour) {
    int16_t sx = int16_t(uint16_t(uint16_t(x) * 16u) / picture_divisor + picture_x0);
    int16_t sy = int16_t(uint16_t(uint16_t(y) * 16u) / picture_divisor + picture_y0);
    if (sx < 0 || sy < 0 || sx > 319 || sy > 199) return;
    frame_base[uint32_t(sy) * 320u + uint32_t(sx)] = uint8_t(colour);
}

// ---- reading ----

// A read past the end gives the all-ones byte, as the failed read did on DOS.
uint8_t next_byte(DosFile* file) { return uint8_t(dos_fgetc(file)); }

// The failed read's -1 divided by 4 truncates to 0: a missing colour byte is dark.
uint8_t colour_component(DosFile* file) {
    int value = dos_fgetc(file);
    return value < 0 ? 0 : uint8_t(value / 4);
}

void skip_bytes(DosFile* file, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) dos_fgetc(file);
}

// Blue, green, red and a reserved byte per entry.
void read_colour_table(DosFile* file, int entries) {
    for (int i = 0; i < entries; ++i) {
        uint8_t blue = colour_component(file);
        uint8_t green = colour_component(file);
        uint8_t red = colour_component(file);
        dos_fgetc(file);
        main_palette.rgb[i][0] = red;
        main_palette.rgb[i][1] = green;
        main_palette.rgb[i][2] = blue;
    }
}

int16_t screen_row(const PictureGeometry& g, uint32_t r) {
    return int16_t(g.top_down ? r : g.rows - 1 - r);
}

int colour_table_bytes(int16_t bits) {
    switch (bits) {
        case 4: return PALETTE_BYTES_4BPP;
        case 8: return PALETTE_BYTES_8BPP;
        default: return 0;  // 1 bit: black and white, the file's table is not read
    }
}

// The checks that keep every product, skip and row count inside what the decoders and
// the plotter carry.
bool picture_is_drawable(const PictureGeometry& g, int16_t bits, uint32_t pixel_offset) {
    if (bits != 1 && bits != 4 && bits != 8) return false;
    if (g.width == 0 || g.rows == 0) return false;
    if (g.width > PICTURE_SIDE_LIMIT || g.rows > PICTURE_SIDE_LIMIT) return false;
    uint32_t table = uint32_t(colour_table_bytes(bits));
    uint32_t lowest = table > uint32_t(BMP_HEADER_BYTES) ? table : uint32_t(BMP_HEADER_BYTES);
    if (pixel_offset < lowest) return false;
    return pixel_offset - table <= SKIP_LIMIT;
}

PictureGeometry header_geometry() {
    PictureGeometry g;
    g.width = little_endian_32(info_header + 4);
    uint32_t height = little_endian_32(info_header + 8);
    g.top_down = (height & 0x80000000u) != 0;
    g.rows = g.top_down ? 0u - height : height;
    return g;
}

// Appends ".BMP" when the field can hold it; a name that cannot take it stays as it is.
bool append_bmp_suffix(char* name) {
    size_t length = strnlen(name, NAME_FIELD);
    if (length + sizeof(BMP_SUFFIX) > size_t(NAME_FIELD)) return false;
    memcpy(name + length, BMP_SUFFIX, sizeof(BMP_SUFFIX));
    return true;
}

DosFile* open_picture() {
    char* name = play_settings.picture_name;
    name[NAME_FIELD - 1] = '\0';
    if (DosFile* file = dos_fopen(name, "rb")) return file;
    if (!append_bmp_suffix(name)) return nullptr;
    return dos_fopen(name, "rb");
}

}  // namespace

// ---- scale ----

void set_picture_scale(uint32_t width, uint32_t rows) {
    if constexpr (edition::IS_MAX) {
        uint32_t wq = width * 8 / 640, hq = rows * 8 / 480;
        uint32_t divisor = wq > hq ? wq : hq;
        if (divisor < 4) divisor = 4;                      // up to 399x299: double size
        else if (divisor > 4 && divisor < 8) divisor = 8;  // up to 719x539: 1:1, clipped
        picture_divisor = uint16_t(divisor);
        picture_x0 = int16_t(320 - (width * 8 / picture_divisor) / 2);
        picture_y0 = int16_t(240 - (rows * 8 / picture_divisor) / 2);
    } else {
        uint32_t wq = width * 16 / 320, hq = rows * 16 / 200;
        uint32_t divisor = wq > hq ? wq : hq;
        if (divisor < 16) divisor = 16;  // never enlarged
        picture_divisor = uint16_t(divisor);
        picture_x0 = int16_t(160 - (width * 16 / picture_divisor) / 2);
        picture_y0 = int16_t(100 - (rows * 16 / picture_divisor) / 2);
    }
}

void start_picture_plot() {
    last_window_offset = NO_WINDOW_OFFSET;
    window_run_started = false;
}

void plot_picture_pixel(int16_t x, int16_t y, int16_t colour) {
    if constexpr (edition::IS_MAX) plot_max(x, y, colour);
    else plot_standard(x, y, colour);
}

// Rows are padded to a multiple of 4 bytes; p is the number of pixels past the row's
// last whole 4-byte group.
int16_t picture_row_pad(uint32_t width, int16_t bits) {
    uint16_t w = uint16_t(width);
    switch (bits) {
        case 1: { uint16_t p = w % 32; return p ? int16_t(4 - (p + 7) / 8) : 0; }
        case 4: { uint16_t p = w % 8; return p ? int16_t(4 - (p + 1) / 2) : 0; }
        case 8: { uint16_t p = w % 4; return p ? int16_t(4 - p) : 0; }
        default: return 0;
    }
}

void read_picture_1bpp(DosFile* file, const PictureGeometry& g, uint32_t pixel_offset) {
    skip_bytes(file, pixel_offset);
    main_palette.rgb[0][0] = main_palette.rgb[0][1] = main_palette.rgb[0][2] = 0;
    main_palette.rgb[1][0] = main_palette.rgb[1][1] = main_palette.rgb[1][2] = 63;
    write_palette(&main_palette);
    const int16_t pad = picture_row_pad(g.width, 1);
    for (uint32_t r = 0; r < g.rows; ++r) {
        int16_t y = screen_row(g, r);
        for (uint32_t x = 0; x < g.width;) {
            uint8_t bits = next_byte(file);
            for (int k = 7; k >= 0 && x < g.width; --k, ++x) plot_picture_pixel(int16_t(x), y, (bits >> k) & 1);
        }
        skip_bytes(file, uint32_t(pad));
    }
}

// The colour table just before the pixels into the main palette; the rows' padding.
int16_t read_palette_before_pixels(DosFile* file, const PictureGeometry& g, uint32_t pixel_offset, int bits) {
    const int entries = 1 << bits;
    skip_bytes(file, pixel_offset - uint32_t(entries * 4));
    read_colour_table(file, entries);
    write_palette(&main_palette);
    return picture_row_pad(g.width, bits);
}

void read_picture_4bpp(DosFile* file, const PictureGeometry& g, uint32_t pixel_offset) {
    const int16_t pad = read_palette_before_pixels(file, g, pixel_offset, 4);
    for (uint32_t r = 0; r < g.rows; ++r) {
        int16_t y = screen_row(g, r);
        for (uint32_t x = 0; x < g.width; x += 2) {
            uint8_t pair = next_byte(file);
            plot_picture_pixel(int16_t(x), y, pair >> 4);
            if (x + 1 < g.width) plot_picture_pixel(int16_t(x + 1), y, pair & 0x0F);
        }
        skip_bytes(file, uint32_t(pad));
    }
}

void read_picture_8bpp(DosFile* file, const PictureGeometry& g, uint32_t pixel_offset) {
    const int16_t pad = read_palette_before_pixels(file, g, pixel_offset, 8);
    for (uint32_t r = 0; r < g.rows; ++r) {
        int16_t y = screen_row(g, r);
        for (uint32_t x = 0; x < g.width; ++x) plot_picture_pixel(int16_t(x), y, next_byte(file));
        skip_bytes(file, uint32_t(pad));
    }
}

int16_t show_picture() {
    DosFile* file = open_picture();
    if (!file) return 1;
    memset(file_header, 0, sizeof file_header);
    memset(info_header, 0, sizeof info_header);
    dos_fread(file_header, 1, sizeof file_header, file);
    dos_fread(info_header, 1, sizeof info_header, file);
    // The decoders read from offset 0 again: the stream has no rewind, so open it anew.
    dos_fclose(file);

    const PictureGeometry geometry = header_geometry();
    const int16_t bits = int16_t(little_endian_16(info_header + 14));
    const uint32_t pixel_offset = little_endian_32(file_header + 10);
    if (!picture_is_drawable(geometry, bits, pixel_offset)) return 1;
    file = dos_fopen(play_settings.picture_name, "rb");
    if (!file) return 1;

    start_picture_plot();
    set_picture_scale(geometry.width, geometry.rows);
    switch (bits) {
        case 1: read_picture_1bpp(file, geometry, pixel_offset); break;
        case 4: read_picture_4bpp(file, geometry, pixel_offset); break;
        default: read_picture_8bpp(file, geometry, pixel_offset); break;
    }
    dos_fclose(file);
    return 0;
}
