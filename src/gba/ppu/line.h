// Working state and stages shared by the native and the widescreen line renderers: the per-column
// compositor records, the windows, the background and sprite layers, the foreign presentation
// stage and the output stage with its colour effects. Internal to the picture processor.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "gba/ppu/foreign.h"

namespace gba {

// One column's pixel in the compositor: the top layer and the second layer each hold one per column.
// Eight bytes, so that moving a record is one store; the colour is converted at the output stage.
struct LayerPixel {
    int32_t key;    // smaller is nearer the viewer
    uint16_t raw;   // BGR555 as read, bit 15 included
    uint8_t layer;  // 0-3 BGn, 4 sprite, 5 backdrop or empty
    uint8_t flags;  // ppu_line::kFirstTarget, kAlwaysBlends, kSecondTarget, kOccupied
};
static_assert(sizeof(LayerPixel) == 8);

namespace ppu_line {

constexpr int32_t kEmptyKey = 0x7FFFFFFF;
constexpr int32_t kBackdropKey = 0x70000000;
constexpr int32_t kForeignKey = 0x10000;
constexpr uint8_t kLayerSprite = 4;
constexpr uint8_t kLayerBackdrop = 5;
constexpr uint32_t kVramSize = 0x18000;
constexpr uint32_t kObjTileBase = 0x10000;
constexpr int kMaxWidth = 576;
// LayerPixel::flags bits.
constexpr uint8_t kFirstTarget = 1;   // upper side of the selected colour effect
constexpr uint8_t kAlwaysBlends = 2;  // alpha-blends over a second target whatever the effect
constexpr uint8_t kSecondTarget = 4;  // lower side of an alpha blend
constexpr uint8_t kOccupied = 8;      // the record holds a pixel

constexpr LayerPixel kEmpty{kEmptyKey, 0, kLayerBackdrop, 0};

inline uint8_t target_flags(bool first, bool second) {
    return static_cast<uint8_t>((first ? kFirstTarget : 0) | (second ? kSecondTarget : 0));
}
inline LayerPixel layer_pixel(uint16_t raw, int32_t key, uint8_t layer, uint8_t flags) {
    // Built as one 64-bit value so that storing a record is a single store.
    const uint64_t bits = uint64_t{static_cast<uint32_t>(key)} | uint64_t{raw} << 32 | uint64_t{layer} << 48 |
                          uint64_t{static_cast<uint8_t>(flags | kOccupied)} << 56;
    return std::bit_cast<LayerPixel>(bits);
}

// Little-endian loads from the console's memories (the host is little-endian, as the bus assumes).
static_assert(std::endian::native == std::endian::little);
inline uint16_t rd16(const uint8_t* p, uint32_t off) {
    uint16_t v;
    std::memcpy(&v, p + off, sizeof v);
    return v;
}
inline uint32_t rd32(const uint8_t* p, uint32_t off) {
    uint32_t v;
    std::memcpy(&v, p + off, sizeof v);
    return v;
}
inline uint64_t rd64(const uint8_t* p, uint32_t off) {
    uint64_t v;
    std::memcpy(&v, p + off, sizeof v);
    return v;
}
inline int32_t ref28(uint32_t v) {
    v &= 0x0FFFFFFFu;
    if (v & 0x08000000u) v |= 0xF0000000u;
    return static_cast<int32_t>(v);
}
// 32-bit wrapping arithmetic on signed values (the hardware's adders; no overflow UB).
inline int32_t wadd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wmul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// One tile row of 8 pixels as loaded from VRAM: pixel 0 in the lowest bits, 4 bits per pixel for
// 16-colour tiles, 8 bits for 256-colour tiles. Mirroring reverses the pixel order (horizontal flip).
inline uint64_t mirror_row4(uint64_t row) {
    const uint32_t b = __builtin_bswap32(static_cast<uint32_t>(row));
    return ((b >> 4) & 0x0F0F0F0Fu) | ((b & 0x0F0F0F0Fu) << 4);
}
inline uint64_t mirror_row8(uint64_t row) { return __builtin_bswap64(row); }

// The palette indices of a 16-colour tile row (pixel 0 in the lowest bits), one byte per pixel,
// with the palette bank (x 16, in every byte of bank_bytes) added to the opaque ones.
inline uint64_t tile_row_indices4(uint64_t row, uint64_t bank_bytes) {
    uint64_t x = (row | row << 16) & 0x0000FFFF0000FFFFu;
    x = (x | x << 8) & 0x00FF00FF00FF00FFu;
    x = (x | x << 4) & 0x0F0F0F0F0F0F0F0Fu;
    // 0x80 in each byte that is not zero (no byte exceeds 0x0F, so no carry crosses a byte), then
    // 0xFF there: 0x100 - 1 per such byte (the carry out of the top byte leaves the word).
    const uint64_t opaque = (x + 0x7F7F7F7F7F7F7F7Fu) & 0x8080808080808080u;
    return x | (((opaque << 1) - (opaque >> 7)) & bank_bytes);
}
// A palette bank (0-15) as bank x 16 in every byte.
inline uint64_t bank_bytes(uint32_t bank) { return uint64_t{bank} * 0x1010101010101010u; }

// Calls emit(k, value) for each non-zero pixel k < n (n at most 8) of a row of kBits-wide pixels,
// visiting only the non-zero ones.
template <int kBits, typename Emit>
inline void for_each_opaque(uint64_t row, int n, Emit&& emit) {
    constexpr uint64_t kMask = (uint64_t{1} << kBits) - 1;
    constexpr uint64_t kLow = kBits == 4 ? 0x11111111u : 0x0101010101010101u;
    // One bit at the bottom of every non-zero pixel.
    uint64_t any = row | row >> 1 | row >> 2 | row >> 3;
    if constexpr (kBits == 8) any |= any >> 4;
    any &= kLow;
    if (n < 8) any &= (uint64_t{1} << (kBits * n)) - 1;
    while (any != 0) {
        const int shift = __builtin_ctzll(any);
        emit(shift / kBits, static_cast<uint32_t>((row >> shift) & kMask));
        any &= any - 1;
    }
}

// Start of the mosaic block of `size` pixels or lines that holds v, blocks counted from 0 (also for
// negative v, left of or above the native view). Wraps like the other coordinate arithmetic for
// the wild positions a provider may hand in.
inline int32_t mosaic_start(int32_t v, int32_t size) {
    const int32_t r = v % size;
    return wadd(v, -(r < 0 ? r + size : r));
}

// The sprite line buffer: all sprites of a line composed into one record per column before the
// record takes part in the layer order. Per column: the key of the sprite record (priority x 256
// plus the OAM index or margin order it came from; kNone where no sprite is), its colour code and
// its target flags. Arrays per field, so that a tile row is composed eight columns at a time.
struct SpriteLine {
    static constexpr int16_t kNone = 0x7F7F;     // above every key; clearing is a byte fill
    static constexpr uint16_t kDirect = 0x8000;  // colour code: a direct colour, else a sprite palette index
    // Eight columns of padding: a sprite row is composed eight columns at a time.
    int16_t key[kMaxWidth + 8];
    uint16_t code[kMaxWidth + 8];
    uint8_t flags[kMaxWidth + 8];  // kFirstTarget, kAlwaysBlends, kSecondTarget

    // A sprite pixel with a smaller key than the column's takes the column.
    void offer(int col, int16_t k, uint16_t c, uint8_t f) {
        if (k >= key[col]) return;
        key[col] = k;
        code[col] = c;
        flags[col] = f;
    }
    // A transparent texel of a sprite with this priority key (priority x 256): a record behind it
    // takes that priority and keeps its colour and order.
    void lower(int col, int16_t priority) {
        const int16_t k = key[col];
        if (k >= priority + 256 && k != kNone) key[col] = static_cast<int16_t>(priority | (k & 0xFF));
    }
};

// Window rectangles and controls of one line (native rule).
struct Windows {
    bool any = false;  // any of DISPCNT bits 13-15
    bool w0 = false;   // window 0 active on this line
    bool w1 = false;
    bool objwin = false;                             // DISPCNT bit 15
    int w0_x1 = 0, w0_x2 = 0, w1_x1 = 0, w1_x2 = 0;  // WINxH edges: first inclusive, second exclusive
    uint8_t in0 = 0, in1 = 0, out = 0, objin = 0;
};

// The line being drawn. Columns are frame columns 0..width-1; screen x = column - left.
struct Line {
    uint8_t* out_row;  // width x 3 bytes
    const uint8_t* io;
    const uint8_t* vram;
    const uint8_t* oam;
    const uint8_t* palette;
    uint16_t dispcnt;
    uint16_t bldcnt;
    uint16_t mosaic;  // MOSAIC: bits 0-3 and 4-7 background block size - 1, bits 8-11 and 12-15 sprites
    int32_t y;        // screen line
    bool native_row;  // 0 <= y <= 159
    bool wide;        // drawn by the widescreen renderer
    bool plain;       // drawn by the plain path: each pixel of each layer offered one at a time
    int width;
    int left;
    Windows win;
    LayerPixel* top;
    LayerPixel* second;
    SpriteLine* obj;       // the sprite line buffer while sprites are enabled, else null
    LayerPixel* focus;     // native renderer only, else null
    uint8_t* ctl;          // window control per column (0x3F everywhere when no window), 16 more readable
    uint8_t objmask[240];  // OBJ-window mask of the native columns (set when win.objwin)
    const GbaForeignObjFocusTransform* focus_rec;  // valid focus record or null
    // While backgrounds are drawn nearest first: how many background pixels each column holds (0-2).
    // Every later background is farther than those, so it lands in the top record at depth 0, in the
    // second at depth 1, and is hidden at depth 2. Null otherwise.
    uint8_t* depth;
    // While the backgrounds are merged into a BgMerge: per column the priority of the second-nearest
    // background pixel (4 where fewer than two backgrounds are opaque). The compositor records are
    // then unused. Null otherwise.
    const uint8_t* cover;
};

// True when a pixel with this key would be dropped at the column (insertion never displaces a
// record with an equal or smaller key), so that layers can skip fetching it.
inline bool hidden_at(const Line& l, int col, int32_t key) { return key >= l.top[col].key && key >= l.second[col].key; }

// Offers a pixel to the column's two records.
inline void insert_pixel(Line& l, int col, LayerPixel p) {
    LayerPixel& t = l.top[col];
    LayerPixel& s = l.second[col];
    if (p.key < t.key) {
        s = t;
        t = p;
    } else if (p.key < s.key) {
        s = p;
    }
}
// Offers a background pixel: by the column's depth while backgrounds are drawn nearest first (no
// record is read), else by the keys.
inline void insert_background(Line& l, int col, LayerPixel p) {
    if (!l.depth) {
        insert_pixel(l, col, p);
        return;
    }
    uint8_t& depth = l.depth[col];
    if (depth == 0) {
        l.second[col] = l.top[col];
        l.top[col] = p;
        depth = 1;
    } else if (depth == 1) {
        l.second[col] = p;
        depth = 2;
    }
}
// `flags` holds the target bits (kOccupied is added).
inline void insert(Line& l, int col, uint16_t raw, int32_t key, uint8_t layer, uint8_t flags) {
    insert_pixel(l, col, layer_pixel(raw, key, layer, flags));
}
// A layer's record with colour `raw`, from its colourless record (layer_pixel with colour 0).
inline LayerPixel with_colour(LayerPixel base, uint16_t raw) {
    base.raw = raw;
    return base;
}

// Mosaic block size of a background (MOSAIC bits 0-3 and 4-7, plus 1); 1 x 1 when its BGxCNT
// mosaic bit (6) is clear.
struct BgMosaic {
    int32_t h = 1, v = 1;
    bool on() const { return h > 1 || v > 1; }
    int32_t x(int32_t screen_x) const { return h > 1 ? mosaic_start(screen_x, h) : screen_x; }
    int32_t y(int32_t screen_y) const { return v > 1 ? mosaic_start(screen_y, v) : screen_y; }
};

inline BgMosaic bg_mosaic(const Line& l, uint16_t cnt) {
    if (!(cnt & 0x40)) return {};
    return {(l.mosaic & 15) + 1, ((l.mosaic >> 4) & 15) + 1};
}

// A text background's control and scroll registers, decoded.
struct TextBgControl {
    uint32_t map_w, map_h, char_base, screen_base;
    bool colors256;
    int32_t key;  // priority key of the layer
    uint32_t hofs, vofs;
    uint8_t flags_fx;     // target flags where the window allows effects
    uint8_t flags_no_fx;  // target flags elsewhere
    BgMosaic mosaic;
};

inline TextBgControl text_bg_control(const Line& l, int layer, uint32_t cnt_off, uint32_t scroll_off) {
    const uint16_t cnt = rd16(l.io, cnt_off);
    return TextBgControl{(cnt & 0x4000) ? 512u : 256u,
                         (cnt & 0x8000) ? 512u : 256u,
                         ((cnt >> 2) & 3) * 0x4000u,
                         ((cnt >> 8) & 31) * 0x800u,
                         (cnt & 0x80) != 0,
                         static_cast<int32_t>((cnt & 3) * 256 + 128 + layer),
                         rd16(l.io, scroll_off) & 0x1FFu,
                         rd16(l.io, scroll_off + 2) & 0x1FFu,
                         target_flags((l.bldcnt >> layer) & 1, (l.bldcnt >> (8 + layer)) & 1),
                         target_flags(false, (l.bldcnt >> (8 + layer)) & 1),
                         bg_mosaic(l, cnt)};
}

// Palette index of one pixel of a text-background tile (0: transparent): map entry `entry`, pixel
// row r and column c inside the tile (flips already applied). 8-bit pixels past VRAM's end are
// transparent.
inline uint32_t text_tile_index(const uint8_t* vram, uint32_t char_base, uint32_t entry, uint32_t r, uint32_t c,
                                bool colors256) {
    const uint32_t tile = entry & 0x3FF;
    if (colors256) {
        const uint32_t addr = char_base + tile * 64 + r * 8 + c;
        return addr > 0x17FFF ? 0 : vram[addr];
    }
    const uint8_t b = vram[char_base + tile * 32 + r * 4 + (c >> 1)];
    const uint32_t v = (c & 1) ? (b >> 4) : (b & 15);
    return v == 0 ? 0 : (entry >> 12) * 16 + v;
}

inline uint16_t bg_color(const Line& l, uint32_t index) { return rd16(l.palette, (index & 0xFF) * 2); }
inline uint16_t obj_color(const Line& l, uint32_t index) { return rd16(l.palette, 0x200 + (index & 0xFF) * 2); }

// The backgrounds of a line without mosaic, foreign presentation or widescreen providers, merged per
// column into the two nearest opaque ones the windows show (the backdrop where fewer are): their palette indices
// (the backdrop is index 0, the backdrop's own palette entry) and an info byte each: priority x 16
// (4 for the backdrop) | kDirectColor | target flags. A priority compare on info bytes works
// whatever the low bits hold. A background of direct colours (modes 3 and 5) leaves its colours in
// `direct`.
struct BgMerge {
    static constexpr uint8_t kDirectColor = 8;  // the colour is direct[column]
    // Columns 0 .. width - 1, padded to whole groups of sixteen and eight more.
    static constexpr int kColumns = kMaxWidth + 16;
    alignas(16) uint8_t depth[kColumns];  // opaque backgrounds so far (0-2)
    alignas(16) uint8_t top_index[kColumns];
    alignas(16) uint8_t top_info[kColumns];
    alignas(16) uint8_t second_index[kColumns];
    alignas(16) uint8_t second_info[kColumns];  // priority 4, no flags where no background is opaque
    alignas(16) uint16_t direct[kColumns];
    bool has_direct;
};

// Colour output (effects file). A console colour as RGB888 bytes red, green, blue in the low three
// bytes of a word.
inline uint32_t rgb888(uint16_t c) {
    const uint32_t x = (c & 0x1Fu) | (c & 0x3E0u) << 3 | (c & 0x7C00u) << 6;
    return (x << 3) | ((x >> 2) & 0x070707u);
}
// n colours as packed RGB888 (3 bytes each) into out.
void write_rgb888(uint8_t* out, const uint16_t* colors, int n);
// n pixels of one colour.
void fill_rgb888(uint8_t* out, uint16_t color, int n);
// The background palette (its first 256 entries) as output colours, kept per thread and converted
// again only when its bytes differ from those of the thread's last call: one rgb888 word per
// entry, and per 16-colour bank the two pixels of every tile byte (low nibble first, 0 showing
// entry 0, the backdrop) as 6 RGB888 bytes in the low bytes of a word, so that a tile row of 8
// pixels takes 4 table reads. A bank's pair table is built when first asked for, but only while its
// colours and entry 0 are the same as at the thread's previous call: a game that rewrites colours
// from one line to the next (a raster gradient, a colour cycle) would pay 256 conversions a line
// for 30 tiles, so those banks are drawn through `rgb` instead.
struct BgPaletteRgb {
    alignas(16) uint8_t raw[512];
    // Entries 0-255 the background palette; 256-511 the sprite palette, converted only by
    // with_sprite_colours, so that one table serves a line of background and sprite slots.
    alignas(16) uint32_t rgb[512];
    alignas(64) uint64_t pairs[16][256];
    alignas(16) uint8_t obj_raw[512];
    uint16_t built;    // banks whose pair table holds the current colours
    uint16_t changed;  // banks whose colours (or entry 0) the last call found changed
    bool valid;
    bool obj_valid;

    // The pair table of `bank` (0-15), or null while the bank's colours are new.
    const uint64_t* pair_table(uint32_t bank) {
        if ((built >> bank) & 1) return pairs[bank];
        return build_pair_table(bank);
    }
    const uint64_t* build_pair_table(uint32_t bank);
    // `rgb` with the sprite palette of `palette` in entries 256-511 (converted again only when its
    // bytes differ from the last call's).
    const uint32_t* with_sprite_colours(const uint8_t* palette);
};
BgPaletteRgb& bg_palette(const uint8_t* palette);
inline const uint32_t* bg_palette_rgb(const uint8_t* palette) { return bg_palette(palette).rgb; }
// A tile row of 16-colour pixels (pixel 0 in the lowest nibble) as 8 RGB888 pixels through a pair
// table, each pair an 8-byte store whose last two bytes the next pair overwrites: the two bytes
// after the eighth pixel are written too.
inline void put8_paired_rgb888_over(uint8_t* out, uint32_t row, const uint64_t* pairs) {
    const uint64_t p0 = pairs[row & 0xFF], p1 = pairs[(row >> 8) & 0xFF];
    const uint64_t p2 = pairs[(row >> 16) & 0xFF], p3 = pairs[row >> 24];
    std::memcpy(out, &p0, 8);
    std::memcpy(out + 6, &p1, 8);
    std::memcpy(out + 12, &p2, 8);
    std::memcpy(out + 18, &p3, 8);
}
// The same writing exactly 24 bytes.
inline void put8_paired_rgb888(uint8_t* out, uint32_t row, const uint64_t* pairs) {
    const uint64_t p0 = pairs[row & 0xFF], p1 = pairs[(row >> 8) & 0xFF];
    const uint64_t p2 = pairs[(row >> 16) & 0xFF], p3 = pairs[row >> 24];
    const uint32_t p3_low = static_cast<uint32_t>(p3);
    const uint16_t p3_high = static_cast<uint16_t>(p3 >> 32);
    std::memcpy(out, &p0, 8);
    std::memcpy(out + 6, &p1, 8);
    std::memcpy(out + 12, &p2, 8);
    std::memcpy(out + 18, &p3_low, 4);
    std::memcpy(out + 22, &p3_high, 2);
}
// Eight pixels of palette indices through such a table, each a 4-byte store whose last byte the
// next pixel overwrites: the byte after the eighth pixel is written too.
inline void put8_indexed_rgb888_over(uint8_t* out, const uint8_t* index, const uint32_t* rgb) {
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) std::memcpy(out + 3 * k, &rgb[index[k]], 4);
}
// n pixels of palette indices through such a table, eight a step.
void write_indexed_rgb888(uint8_t* out, const uint8_t* index, const uint32_t* rgb, int n);
// The same from 16-bit slots of a 512-entry table.
void write_slots_rgb888(uint8_t* out, const uint16_t* slot, const uint32_t* rgb, int n);

// Windows (effects file).
void compute_windows(Windows& w, const uint8_t* io, uint16_t dispcnt, int32_t y);
// WIN0's control where window 0 covers column x, else WIN1's where window 1 does, else `otherwise`.
uint8_t rect_window_control(const Windows& w, int x, uint8_t otherwise);
uint8_t native_window_control(const Windows& w, const uint8_t* objmask, int x);
// The window control of all 240 native columns into ctl.
void native_window_controls(const Windows& w, const uint8_t* objmask, uint8_t* ctl);
// Backdrop into every column's top record.
void fill_backdrop(Line& l);
// When the line shows nothing but the backdrop (no layer enabled, no foreign presentation), writes
// it to out_row and answers true; otherwise answers false and writes nothing.
bool backdrop_only_line(Line& l);
// Output stage over all columns into out_row. The sprite line buffer (when sprites are enabled)
// takes part as one layer: its record goes in front of the column's top record or between its
// records by its key.
void output_stage(Line& l);

// A line painted as palette indices, with an info byte per column: the priority of its background
// (4 for the backdrop), | kPaintedFirst where that background is a first target of the selected
// fade. The sprite line buffer's record (while sprites are drawn) goes in front of a background of
// its own or a farther priority; first targets fade when the selected effect brightens or darkens
// by an EVY above 0; the slots go through the output colour tables into out_row.
constexpr uint8_t kPaintedFirst = 0x10;
bool painted_line_fades(const Line& l);
void compose_painted_line(Line& l, const uint8_t* index, const uint8_t* info);

// Composes the merged backgrounds and the sprite line buffer of such a line (the sprite record goes
// in front of the backgrounds of its own or a farther priority) and applies the colour effects into
// out_row.
void compose_layered_line(Line& l, const BgMerge& bg);

// Backgrounds (backgrounds file).
// Draws a line through merged or painted backgrounds when it can be (no mosaic on an enabled affine or bitmap
// background, no foreign presentation; on a widescreen frame a native row without providers,
// authored margins or margin sprites): the enabled backgrounds, the sprites, the compositor.
// Answers false, drawing nothing, for any other line.
bool draw_layered_line(Line& l);
void render_text_bg_line(Line& l, int layer, uint32_t cnt_off, uint32_t scroll_off);
void render_affine_bg_line(Line& l, int layer, uint32_t cnt_off, uint32_t param_off);
void render_bitmap_bg_line(Line& l);
// Every background the display mode and DISPCNT enable, through `text` for text layers; affine
// and bitmap layers only when `transformed` is set. Nearest layer first when `nearest_first` is
// set, else in the display mode's order (farthest numbered layer first).
using TextLayerRenderer = void (*)(Line& l, int layer, uint32_t cnt_off, uint32_t scroll_off);
void render_backgrounds(Line& l, TextLayerRenderer text, bool transformed, bool nearest_first);

// Sprites (sprites file).
// Fills the OBJ-window mask of line `line` (only called while sprites are enabled).
void mark_obj_window_scanline(uint8_t* mask, int32_t line, uint16_t dispcnt, uint16_t mosaic, const uint8_t* vram,
                              const uint8_t* oam);
// Clears the sprite line buffer, then (on native rows) draws the line's sprites into it in OAM
// order: an opaque texel takes the column when the buffer is empty there or the sprite's priority
// is nearer than the buffer's; a transparent texel of a nearer sprite moves the buffer's priority
// to its own and keeps the colour.
void render_sprites_line(Line& l);
// The sprite entries that may draw on the line: bit n % 64 of bits[n / 64] for entry n (OBJ-window
// entries and entries never drawn left out; every entry while a focus record may move them; none
// on a margin row).
struct SpriteEntries {
    uint64_t bits[2];
    bool any() const { return (bits[0] | bits[1]) != 0; }
};
SpriteEntries line_sprite_entries(const Line& l);
// render_sprites_line with the line's entries already known.
void render_sprites_line(Line& l, const SpriteEntries& entries);

// Foreign presentation (foreign presentation file).
bool valid_foreign_obj_focus(const GbaForeignObjFocusTransform* f);
// Low 32 bits: status (0 unchanged, 1 moved, 2 hidden); high 32 bits: scale in 1/256.
uint64_t apply_foreign_obj_focus(const GbaForeignObjFocusTransform* f, int32_t* x, int32_t* y, int32_t width,
                                 int32_t height, uint32_t tile, bool allow_scale, uint32_t index);
bool valid_foreign_overlay(const GbaForeignScreenOverlay* o);
void foreign_background_stage(Line& l);
void foreign_overlay_stage(Line& l);
// Copies an inserted text-background pixel into the focus layer when the capture asks for it.
void foreign_capture(Line& l, int layer, int col, uint32_t map_x, uint32_t map_y, uint16_t raw, int32_t key,
                     uint8_t flags);

}  // namespace ppu_line
}  // namespace gba
