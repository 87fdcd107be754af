// The consoles the launcher library knows. This program's is the Game Boy Advance row; the others
// serve the sibling products and keep the same shape.
#include "launcher/model/system_profile.h"

#include <cstddef>

namespace {

// An index has meaning only within its own table: Start is 8 here, 10 in kGenericButtons and 6 in
// kGameBoyButtons. In each button table the index equals the entry's position.
constexpr LauncherButtonRow kGbaButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},
                                             {"B", 5},  {"L", 6},    {"R", 7},    {"Start", 8}, {"Select", 9}};
// Shared by the Virtual Boy, Master System, Nintendo DS and Super Nintendo rows. They pass its
// length as the literal 12, so adding or removing an entry means changing those four calls too.
constexpr LauncherButtonRow kGenericButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2},   {"Right", 3},
                                                 {"A", 4},  {"B", 5},    {"X", 6},      {"Y", 7},
                                                 {"L", 8},  {"R", 9},    {"Start", 10}, {"Select", 11}};
constexpr LauncherButtonRow kGameBoyButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2},  {"Right", 3},
                                                 {"A", 4},  {"B", 5},    {"Start", 6}, {"Select", 7}};
constexpr LauncherButtonRow kGenesisButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2},   {"Right", 3},
                                                 {"A", 4},  {"B", 5},    {"C", 6},      {"X", 7},
                                                 {"Y", 8},  {"Z", 9},    {"Start", 10}, {"Mode", 11}};
constexpr LauncherButtonRow kN64Buttons[] = {
    {"D-Up", 0},    {"D-Down", 1},   {"D-Left", 2},    {"D-Right", 3},     {"A", 4},           {"B", 5},
    {"Z", 6},       {"L", 7},        {"R", 8},         {"Start", 9},       {"C-Up", 10},       {"C-Down", 11},
    {"C-Left", 12}, {"C-Right", 13}, {"Stick Up", 14}, {"Stick Down", 15}, {"Stick Left", 16}, {"Stick Right", 17}};
// Fills the limit of 24 buttons exactly, the same 24 as the second dimension of key_binds and
// pad_binds in the settings block. One more entry would not fit there.
constexpr LauncherButtonRow kPsxButtons[] = {{"Up", 0},
                                             {"Down", 1},
                                             {"Left", 2},
                                             {"Right", 3},
                                             {"Cross", 4},
                                             {"Circle", 5},
                                             {"Square", 6},
                                             {"Triangle", 7},
                                             {"L1", 8},
                                             {"R1", 9},
                                             {"L2", 10},
                                             {"R2", 11},
                                             {"Start", 12},
                                             {"Select", 13},
                                             {"L3", 14},
                                             {"R3", 15},
                                             {"Left Stick Up", 16},
                                             {"Left Stick Down", 17},
                                             {"Left Stick Left", 18},
                                             {"Left Stick Right", 19},
                                             {"Right Stick Up", 20},
                                             {"Right Stick Down", 21},
                                             {"Right Stick Left", 22},
                                             {"Right Stick Right", 23}};

// The counts include the directions and Start: 12 is the whole of kGenesisButtons, while 8 leaves
// out X, Y, Z and Mode. Start has index 10, so those eight are not simply the table's first eight
// entries.
constexpr LauncherPadType kGenesisPadTypes[] = {{0, "3-Button", 8}, {1, "6-Button", 12}};

constexpr const char* kGbaScreenKinds[] = {"Raw", "Unlit", "Frontlit", "Backlit", "Classic"};

// The pattern tables carry no terminator. A row passes the length by hand beside the pointer, 3
// for this one, and a count larger than the table would send a reader past its end.
constexpr const char* kGbaPatterns[] = {"*.gba", "*.agb", "*.bin"};
constexpr const char* kNdsPatterns[] = {"*.nds", "*.srl"};
constexpr const char* kGbPatterns[] = {"*.gb", "*.gbc", "*.sgb"};
constexpr const char* kGbcPatterns[] = {"*.gbc", "*.gb", "*.cgb"};
constexpr const char* kGenesisPatterns[] = {"*.bin", "*.md", "*.gen", "*.smd"};
constexpr const char* kNesPatterns[] = {"*.nes"};
constexpr const char* kN64Patterns[] = {"*.z64", "*.n64", "*.v64"};
constexpr const char* kPsxPatterns[] = {"*.cue", "*.bin", "*.car", "*.sbi", "*.chd"};
constexpr const char* kSnesPatterns[] = {"*.sfc", "*.smc", "*.fig", "*.swc"};

// Panel lists have no length field, so the closing nullptr is what stops a reader and a new panel
// goes before it. The ids match kDashboard, but an edit here changes the Game Boy Advance row
// only.
constexpr const char* kGbaDashboard[] = {"game", "controller", nullptr};
constexpr const char* kGbaSettings[] = {"video", "audio", "system", "solar", "hotkeys", nullptr};
constexpr const char* kDashboard[] = {"game", "controller", nullptr};
constexpr const char* kSettings[] = {"video", "audio", "system", "hotkeys", nullptr};
constexpr const char* kPsxDashboard[] = {"game", "controller", "memcards", nullptr};
constexpr const char* kN64Dashboard[] = {"game", "controller", "tpak", nullptr};
constexpr const char* kControllerPanels[] = {"controller_config", nullptr};

// Every hotkey but the three solar-sensor ones (11, 12, 13).
constexpr uint32_t kHotkeysWithoutSolar = 0x3FFFFu & ~0x3800u;

// Takes the length from the array's type at compile time, so a row that uses it follows its table
// when entries are added. It accepts button tables only; pattern and pad type counts have to be
// kept in step by hand.
template <size_t N>
constexpr int32_t count(const LauncherButtonRow (&)[N]) {
    return static_cast<int32_t>(N);
}

// The fields every row sets; the rest stay zero.
constexpr LauncherSystemProfile row(const char* id, const char* name, const char* id2, const char* media,
                                    const LauncherButtonRow* buttons, int32_t button_count, int32_t players,
                                    int32_t save_kind, int32_t media_kind, const char* const* patterns,
                                    int32_t pattern_count, const char* filter_label) {
    // The empty braces zero the whole struct, so whatever is not assigned below is 0 or null, the
    // two callbacks included. Arguments go by position and several neighbours are plain int32_t:
    // swapping players and save_kind, for example, would still compile.
    LauncherSystemProfile p{};
    p.id = id;
    p.name = name;
    p.id2 = id2;
    p.media_noun = media;
    p.buttons = buttons;
    p.button_count = button_count;
    p.players = players;
    // Assumes one port per player; psx_row() overrides it, since there eight players share two
    // ports.
    p.port_count = players;
    p.key_slots = 1;
    p.save_kind = save_kind;
    p.memcard_slots = save_kind == 2 ? 2 : 0;
    p.media_kind = media_kind;
    p.hotkey_mask = kHotkeysWithoutSolar;
    p.dashboard_panels = kDashboard;
    p.settings_panels = kSettings;
    p.controller_panels = kControllerPanels;
    p.file_patterns = patterns;
    p.file_pattern_count = pattern_count;
    p.file_filter_label = filter_label;
    return p;
}

constexpr LauncherSystemProfile gba_row() {
    // After the button count, 1, 1, 0 mean one player, a battery save file and no disc image. The
    // assignments below must follow this call, because it fills the panel lists and hotkey mask
    // with the shared defaults.
    LauncherSystemProfile p = row("gba", "GAME BOY ADVANCE", "gba", "ROM", kGbaButtons, count(kGbaButtons), 1, 1, 0,
                                  kGbaPatterns, 3, "Game Boy Advance ROM (.gba)");
    p.pad_picture = "pad_gba.tga";
    p.screen_kinds = kGbaScreenKinds;
    p.screen_kind_count = 5;
    p.dashboard_panels = kGbaDashboard;
    p.settings_panels = kGbaSettings;
    // Replaces the shared mask instead of adding to it. 1013 is 0x3F5, which sets bits 0, 2 and 4
    // to 9, so eight hotkeys are offered.
    p.hotkey_mask = 1013;
    return p;
}

constexpr LauncherSystemProfile genesis_row() {
    LauncherSystemProfile p = row("genesis", "SEGA GENESIS", "genesis", "ROM", kGenesisButtons, count(kGenesisButtons),
                                  4, 1, 0, kGenesisPatterns, 4, "Sega Genesis ROM (.bin/.md/.gen/.smd)");
    p.pad_types = kGenesisPadTypes;
    p.pad_type_count = 2;
    p.copier_headers = 1;
    return p;
}

// Consoles whose image files may carry a copier header (and, for the NES, an iNES header).
constexpr LauncherSystemProfile with_copier_headers(LauncherSystemProfile p) {
    p.copier_headers = 1;
    return p;
}

constexpr LauncherSystemProfile psx_row() {
    // The 8, 2, 1 are eight players, memory cards and a disc image. Save kind 2 also makes row()
    // set two memory-card slots; the other kinds leave that field 0.
    LauncherSystemProfile p = row("psx", "PLAYSTATION", "psx", "Disc", kPsxButtons, count(kPsxButtons), 8, 2, 1,
                                  kPsxPatterns, 5, "PlayStation disc / SBI (.cue/.bin/.car/.sbi/.chd)");
    p.port_count = 2;
    p.key_slots = 2;
    p.pad_bindings = 1;
    p.dashboard_panels = kPsxDashboard;
    return p;
}

constexpr LauncherSystemProfile n64_row() {
    LauncherSystemProfile p = row("n64", "NINTENDO 64", "n64", "ROM", kN64Buttons, count(kN64Buttons), 4, 1, 0,
                                  kN64Patterns, 3, "N64 ROM (.z64 .n64 .v64)");
    p.dashboard_panels = kN64Dashboard;
    return p;
}

}  // namespace

// The extern declarations in the header give these rows external linkage; a const at namespace
// scope would otherwise be private to this file. Their initializers are constant expressions, so
// the rows are complete before any dynamic initialization runs.
const LauncherSystemProfile kSystemProfileVb =
    row("vb", "VIRTUAL BOY", nullptr, "ROM", kGenericButtons, 12, 2, 0, 0, nullptr, 0, nullptr);
const LauncherSystemProfile kSystemProfileSmsgg = with_copier_headers(
    row("smsgg", "MASTER SYSTEM", nullptr, "ROM", kGenericButtons, 12, 2, 0, 0, nullptr, 0, nullptr));
const LauncherSystemProfile kSystemProfileNds = row("nds", "NINTENDO DS", "nds", "ROM", kGenericButtons, 12, 1, 0, 0,
                                                    kNdsPatterns, 2, "Nintendo DS ROM (.nds .srl)");
const LauncherSystemProfile kSystemProfileGb =
    row("gb", "GAME BOY", "gb", "ROM", kGameBoyButtons, 8, 1, 1, 0, kGbPatterns, 3, "Game Boy ROM (.gb/.gbc)");
const LauncherSystemProfile kSystemProfileGbc = row("gbc", "GAME BOY COLOR", "gbc", "ROM", kGameBoyButtons, 8, 1, 1, 0,
                                                    kGbcPatterns, 3, "Game Boy Color ROM (.gbc/.gb)");
const LauncherSystemProfile kSystemProfileGenesis = genesis_row();
const LauncherSystemProfile kSystemProfileNes =
    with_copier_headers(row("nes", "NINTENDO ENTERTAINMENT SYSTEM", "nes", "ROM", kGameBoyButtons, 8, 4, 1, 0,
                            kNesPatterns, 1, "NES ROM (.nes)"));
const LauncherSystemProfile kSystemProfileN64 = n64_row();
const LauncherSystemProfile kSystemProfileGba = gba_row();
const LauncherSystemProfile kSystemProfilePsx = psx_row();
const LauncherSystemProfile kSystemProfileSnes =
    with_copier_headers(row("snes", "SUPER NINTENDO", nullptr, "ROM", kGenericButtons, 12, 2, 1, 0, kSnesPatterns, 4,
                            "SNES ROM (.sfc .smc .fig .swc)"));
