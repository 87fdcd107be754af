// The settings pages' operations: every cycle and clamp as a table of (start value -> value after
// one press), every label as a table of (value -> text), and the capability flags that gate them.

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/model/model_ops.h"

namespace {

using Setup = std::function<void(LauncherModel&)>;

// Value-initialised, so capability flags start at 0. The rows marked "not offered" depend on that.
std::unique_ptr<LauncherModel> fresh_model() { return std::make_unique<LauncherModel>(); }

// One row of the step table: offer prepares a fresh model, field is set to from, press runs once,
// and field must then equal to. Where an operation has to be refused, from and to are equal.
struct StepCase {
    const char* name;
    Setup offer;  // capability flags and lists; may be empty
    int32_t RecompLauncherCSettings::*field;
    // Holds a wrapper taking just the model, so that operations with a further argument, such as
    // launcher_model_volume_delta, fit the same column.
    std::function<void(LauncherModel*)> press;
    int32_t from;
    int32_t to;
};

// With three entries the edge cases give different results: index 2 wraps to 0, while -1 counts as
// 0 and steps to 1.
const char* const kThreeLayouts[] = {"Single", "Stacked", "Side by side"};
const char* const kThreeLanguages[] = {"English", "Deutsch", "Français"};

// Sets the five flags that rows of the step table need. Layouts, languages and cells depend on a
// list or a profile and have their own setups.
void offer_all(LauncherModel& m) {
    m.fmv_filter_offered = 1;
    m.vsync_offered = 1;
    m.rewind_offered = 1;
    m.scanlines_offered = 1;
    m.run_ahead_offered = 1;
}

// Stored values can lie outside an operation's list, and the operations handle that in different
// ways. Some treat such a value as the default and step on from there, as width 1000 counts as 960
// and gives 1280. Others go straight to the first entry, as 3 antialiasing samples gives 0.
// Numeric ranges are mostly held to their ends first.
TEST(LauncherSettingsValues, EachPressStepsTheValueAndOddValuesFallBack) {
    using S = RecompLauncherCSettings;
    // Runs from 1 to 6 and back to 1. Values outside that range give 1, and INT_MAX must be caught
    // before one is added, because the sum would overflow.
    auto cycle_scale = [](LauncherModel* m) { launcher_model_cycle_scale(m); };
    auto window_size = [](LauncherModel* m) { launcher_model_cycle_window_size(m); };
    // The mode is held to 0..2 before the step: -1 counts as 0 and gives 1, while 5 counts as 2
    // and wraps to 0.
    auto fullscreen = [](LauncherModel* m) { launcher_model_cycle_fullscreen(m); };
    // Switches between off and on rather than stepping: exclusive mode 2 goes to 0, and off goes
    // to 1.
    auto toggle_fullscreen = [](LauncherModel* m) { launcher_model_toggle_fullscreen(m); };
    // Held to 1..4 first, so 0 counts as 1 and gives 2, while 9 counts as 4 and wraps to 1.
    auto supersampling = [](LauncherModel* m) { launcher_model_cycle_supersampling(m); };
    auto aa = [](LauncherModel* m) { launcher_model_cycle_aa(m); };
    // An unknown filter counts as the last one, 4, so 0 wraps to 1. The label agrees and shows
    // "Bicubic" for 0.
    auto fmv = [](LauncherModel* m) { launcher_model_cycle_fmv_filter(m); };
    // An unknown rate such as 100 counts as 0, the display refresh entry, and so steps to 90.
    auto interp = [](LauncherModel* m) { launcher_model_cycle_interp_fps(m); };
    // The modes are 1 on, 2 off and 3 adaptive. A 0 counts as on, as it does in the label, and
    // therefore steps to 2.
    auto vsync = [](LauncherModel* m) { launcher_model_cycle_vsync(m); };
    // Differs from the cycle at adaptive: the toggle takes 3 to off, which is 2, where the cycle
    // takes it to 1.
    auto toggle_vsync = [](LauncherModel* m) { launcher_model_toggle_vsync(m); };
    // An unknown rate restarts the list: 22050 gives 32000, the same result as the wrap from
    // 32040.
    auto freq = [](LauncherModel* m) { launcher_model_cycle_freq(m); };
    // An unknown depth counts as 50, which is also what its label shows, so 75 steps to 100.
    auto depth = [](LauncherModel* m) { launcher_model_cycle_rewind_depth(m); };
    // An unknown interval counts as 15, in line with its label, so 2 steps to 30 and not to 4.
    auto interval = [](LauncherModel* m) { launcher_model_cycle_rewind_interval(m); };
    // Without a list in the profile there are four kinds, 0 to 3. The index is held to that range
    // first: -1 gives 1 and 9 gives 0.
    auto screen_kind = [](LauncherModel* m) { launcher_model_cycle_screen_kind(m); };
    // The wrap point comes from layout_count. Without a list there is nothing to step through and
    // the stored index stays.
    auto layout = [](LauncherModel* m) { launcher_model_cycle_display_layout(m); };
    auto language = [](LauncherModel* m) { launcher_model_cycle_language(m); };
    // 97 + 7 is 104, which is held to 100.
    auto volume_up = [](LauncherModel* m) { launcher_model_volume_delta(m, 7); };
    // The most negative delta must still end at 0.
    auto volume_down = [](LauncherModel* m) { launcher_model_volume_delta(m, INT_MIN); };
    // The setters hold their argument to the range: 9 becomes 6, and -2 below becomes 1.
    auto set_scale = [](LauncherModel* m) { launcher_model_set_scale(m, 9); };
    auto set_scale_low = [](LauncherModel* m) { launcher_model_set_scale(m, -2); };
    auto set_fullscreen = [](LauncherModel* m) { launcher_model_set_fullscreen(m, 7); };
    auto run_ahead = [](LauncherModel* m) { launcher_model_set_run_ahead(m, 9); };
    // The lowest strength that can be set is 1, because a stored 0 means that no strength is set
    // and reads as 50.
    auto strength = [](LauncherModel* m) { launcher_model_set_scanline_strength_pct(m, 0); };
    // An unknown vsync mode is ignored instead of being held to the range: 4 leaves 1 in place and
    // does not become 3.
    auto set_vsync = [](LauncherModel* m) { launcher_model_set_vsync(m, 4); };
    auto set_vsync_ok = [](LauncherModel* m) { launcher_model_set_vsync(m, 3); };
    // A stored 0 stands for 8 cells, so adding 3 gives 11.
    auto cells_up = [](LauncherModel* m) { launcher_model_ws_cells_delta(m, 3); };
    // 15 + INT_MAX does not fit in 32 bits, so a plain int sum would overflow before the cap of 16
    // could apply.
    auto cells_far = [](LauncherModel* m) { launcher_model_ws_cells_delta(m, INT_MAX); };
    // Static, because the model keeps a pointer to the profile and the ws_profile lambda uses it
    // without capturing it.
    static const LauncherSystemProfile kWsProfile = [] {
        LauncherSystemProfile p{};
        p.id = "gba";
        p.ws_cells_offered = 1;
        return p;
    }();
    // The count is stored apart from the list and must match the array's length, since a bare
    // pointer does not carry it.
    auto layouts = [](LauncherModel& m) {
        m.layout_list = kThreeLayouts;
        m.layout_count = 3;
    };
    auto languages = [](LauncherModel& m) {
        m.language_list = kThreeLanguages;
        m.language_count = 3;
    };
    auto ws_profile = [](LauncherModel& m) { m.profile = &kWsProfile; };

    const std::vector<StepCase> cases = {
        {"scale 1", {}, &S::window_scale, cycle_scale, 1, 2},
        {"scale 5", {}, &S::window_scale, cycle_scale, 5, 6},
        {"scale 6 wraps", {}, &S::window_scale, cycle_scale, 6, 1},
        {"scale 0", {}, &S::window_scale, cycle_scale, 0, 1},
        {"scale negative", {}, &S::window_scale, cycle_scale, -3, 1},
        {"scale max int", {}, &S::window_scale, cycle_scale, INT_MAX, 1},
        {"set scale high", {}, &S::window_scale, set_scale, 2, 6},
        {"set scale low", {}, &S::window_scale, set_scale_low, 2, 1},
        {"width 960", {}, &S::window_width, window_size, 960, 1280},
        {"width 1920 wraps", {}, &S::window_width, window_size, 1920, 960},
        {"width odd", {}, &S::window_width, window_size, 1000, 1280},
        {"width 0", {}, &S::window_width, window_size, 0, 1280},
        {"fullscreen off", {}, &S::fullscreen_mode, fullscreen, 0, 1},
        {"fullscreen exclusive wraps", {}, &S::fullscreen_mode, fullscreen, 2, 0},
        {"fullscreen above range", {}, &S::fullscreen_mode, fullscreen, 5, 0},
        {"fullscreen negative", {}, &S::fullscreen_mode, fullscreen, -1, 1},
        {"set fullscreen", {}, &S::fullscreen_mode, set_fullscreen, 0, 2},
        {"toggle fullscreen off", {}, &S::fullscreen_mode, toggle_fullscreen, 0, 1},
        {"toggle fullscreen exclusive", {}, &S::fullscreen_mode, toggle_fullscreen, 2, 0},
        {"supersampling 1", {}, &S::supersampling, supersampling, 1, 2},
        {"supersampling 4 wraps", {}, &S::supersampling, supersampling, 4, 1},
        {"supersampling 0", {}, &S::supersampling, supersampling, 0, 2},
        {"supersampling negative", {}, &S::supersampling, supersampling, -1, 2},
        {"supersampling above", {}, &S::supersampling, supersampling, 9, 1},
        {"aa off", {}, &S::msaa, aa, 0, 2},
        {"aa 8 wraps", {}, &S::msaa, aa, 8, 0},
        {"aa odd", {}, &S::msaa, aa, 3, 0},
        {"fmv 1", offer_all, &S::fmv_filter, fmv, 1, 2},
        {"fmv 4 wraps", offer_all, &S::fmv_filter, fmv, 4, 1},
        {"fmv 0", offer_all, &S::fmv_filter, fmv, 0, 1},
        {"fmv not offered", {}, &S::fmv_filter, fmv, 1, 1},
        {"interp 0", {}, &S::interp_fps, interp, 0, 90},
        {"interp 240 wraps", {}, &S::interp_fps, interp, 240, 0},
        {"interp odd", {}, &S::interp_fps, interp, 100, 90},
        {"vsync on", offer_all, &S::vsync_mode, vsync, 1, 2},
        {"vsync adaptive wraps", offer_all, &S::vsync_mode, vsync, 3, 1},
        {"vsync odd", offer_all, &S::vsync_mode, vsync, 0, 2},
        {"vsync not offered", {}, &S::vsync_mode, vsync, 1, 1},
        {"toggle vsync off", offer_all, &S::vsync_mode, toggle_vsync, 2, 1},
        {"toggle vsync adaptive", offer_all, &S::vsync_mode, toggle_vsync, 3, 2},
        {"set vsync out of range", offer_all, &S::vsync_mode, set_vsync, 1, 1},
        {"set vsync adaptive", offer_all, &S::vsync_mode, set_vsync_ok, 1, 3},
        {"rate 32000", {}, &S::audio_rate_hz, freq, 32000, 44100},
        {"rate 32040 wraps", {}, &S::audio_rate_hz, freq, 32040, 32000},
        {"rate odd", {}, &S::audio_rate_hz, freq, 22050, 32000},
        {"volume up", {}, &S::volume, volume_up, 97, 100},
        {"volume far down", {}, &S::volume, volume_down, 40, 0},
        {"depth 50", offer_all, &S::rewind_depth, depth, 50, 100},
        {"depth 200 wraps", offer_all, &S::rewind_depth, depth, 200, 50},
        {"depth odd", offer_all, &S::rewind_depth, depth, 75, 100},
        {"depth not offered", {}, &S::rewind_depth, depth, 50, 50},
        {"interval 1", offer_all, &S::rewind_interval, interval, 1, 4},
        {"interval 30 wraps", offer_all, &S::rewind_interval, interval, 30, 1},
        {"interval odd", offer_all, &S::rewind_interval, interval, 2, 30},
        {"run-ahead clamped", offer_all, &S::run_ahead, run_ahead, 0, 4},
        {"run-ahead not offered", {}, &S::run_ahead, run_ahead, 1, 1},
        {"scanline strength clamped", offer_all, &S::scanline_strength_pct, strength, 50, 1},
        {"screen kind wraps", {}, &S::screen_kind, screen_kind, 3, 0},
        {"screen kind negative", {}, &S::screen_kind, screen_kind, -1, 1},
        {"screen kind above", {}, &S::screen_kind, screen_kind, 9, 0},
        {"layout wraps", layouts, &S::display_layout_index, layout, 2, 0},
        {"layout negative", layouts, &S::display_layout_index, layout, -1, 1},
        {"layout above", layouts, &S::display_layout_index, layout, 7, 0},
        {"layout without list", {}, &S::display_layout_index, layout, 1, 1},
        {"language wraps", languages, &S::language_index, language, 2, 0},
        {"language negative", languages, &S::language_index, language, -4, 1},
        {"language without list", {}, &S::language_index, language, 1, 1},
        {"cells 0 means 8", ws_profile, &S::ws_cells, cells_up, 0, 11},
        {"cells capped", ws_profile, &S::ws_cells, cells_far, 15, 16},
        {"cells not offered", {}, &S::ws_cells, cells_up, 4, 4},
    };
    for (const StepCase& c : cases) {
        // A new model for each row keeps flags, lists and values from leaking into the next one.
        auto m = fresh_model();
        // Rows written with {} hold an empty std::function, and calling that would throw
        // std::bad_function_call.
        if (c.offer) c.offer(*m);
        m->settings.*c.field = c.from;
        c.press(m.get());
        EXPECT_EQ(m->settings.*c.field, c.to) << c.name;
    }
}

// Player one's value decides and is written to both players. It moves to the next multiple of
// five, so 7 gives 10 and 48 gives 50. From 50 upwards it restarts at 0, and a negative value
// counts as 0 and gives 5.
TEST(LauncherSettingsValues, DeadzoneStepsByFiveForTheFirstTwoPlayers) {
    const struct {
        int32_t player1;
        int32_t both;
    } cases[] = {{48, 50}, {50, 0}, {7, 10}, {0, 5}, {-5, 5}, {99, 0}};
    for (const auto& c : cases) {
        auto m = fresh_model();
        m->settings.deadzone_pct[0] = c.player1;
        // 33 is none of the expected results, so a second player left alone and a third player
        // overwritten would both be noticed.
        m->settings.deadzone_pct[1] = 33;
        m->settings.deadzone_pct[2] = 33;
        launcher_model_cycle_deadzone_pct(m.get());
        EXPECT_EQ(m->settings.deadzone_pct[0], c.both) << c.player1;
        EXPECT_EQ(m->settings.deadzone_pct[1], c.both) << c.player1;
        EXPECT_EQ(m->settings.deadzone_pct[2], 33) << c.player1;
    }
}

// One row of the label table: setup prepares the model, and label must return exactly text. An
// empty setup leaves the model as it was created.
struct LabelCase {
    const char* name;
    Setup setup;
    std::function<const char*(LauncherModel*)> label;
    const char* text;
};

TEST(LauncherSettingsValues, LabelsShowTheValueOrTheirFallback) {
    // The model stores a pointer to this profile and the profile a pointer to kKinds, so both are
    // static. kKinds would otherwise be gone once the initialising lambda returns.
    static const LauncherSystemProfile kGba = [] {
        static const char* const kKinds[] = {"Raw", "Unlit", "Frontlit", "Backlit", "Classic"};
        LauncherSystemProfile p{};
        p.id = "gba";
        p.screen_kinds = kKinds;
        p.screen_kind_count = 5;
        return p;
    }();
    // A list may contain a null entry; the label must then be empty text and not a null pointer.
    static const char* const kWithNull[] = {"English", nullptr};
    // Builds a setup that writes one field. The inner lambda captures by value because it runs
    // after this call has returned.
    auto set = [](int32_t RecompLauncherCSettings::*field, int32_t v) {
        return [field, v](LauncherModel& m) { m.settings.*field = v; };
    };
    // The label computes the height from width and aspect, so both are set together. Aspect 0 is
    // 4:3, giving 1600 * 3 / 4 = 1200. Aspect 1 is 16:9, giving 1280 * 9 / 16 = 720. For aspect 2,
    // 960 * 9 / 21 is cut to 411.
    auto size = [](int32_t width, int32_t aspect) {
        return [width, aspect](LauncherModel& m) {
            m.settings.window_width = width;
            m.settings.aspect_index = aspect;
        };
    };
    using S = RecompLauncherCSettings;
    // The fallbacks follow the cycles: vsync 0 reads "On" and then steps to off. In the size rows,
    // \xC3\x97 is the multiplication sign in UTF-8. An unset width counts as 960 and a negative
    // aspect as 4:3. The INT_MAX row needs a product wider than 32 bits, since 2147483647 * 3 does
    // not fit.
    const std::vector<LabelCase> cases = {
        {"scale 0", set(&S::window_scale, 0), launcher_model_scale_label, "1x"},
        {"scale 3", set(&S::window_scale, 3), launcher_model_scale_label, "3x"},
        {"size 0 ultrawide", size(0, 2), launcher_model_window_size_label, "960 \xC3\x97 411"},
        {"size 1280 wide", size(1280, 1), launcher_model_window_size_label, "1280 \xC3\x97 720"},
        {"size 1600 4:3", size(1600, 0), launcher_model_window_size_label, "1600 \xC3\x97 1200"},
        {"size negative aspect", size(1920, -1), launcher_model_window_size_label, "1920 \xC3\x97 1440"},
        {"size huge", size(INT_MAX, 0), launcher_model_window_size_label, "2147483647 \xC3\x97 1610612735"},
        {"fullscreen 1", set(&S::fullscreen_mode, 1), launcher_model_fullscreen_label, "Borderless"},
        {"fullscreen above", set(&S::fullscreen_mode, 9), launcher_model_fullscreen_label, "Exclusive"},
        {"fullscreen negative", set(&S::fullscreen_mode, -1), launcher_model_fullscreen_label, "Off"},
        {"supersampling 0", set(&S::supersampling, 0), launcher_model_supersampling_label, "1x"},
        {"supersampling 3", set(&S::supersampling, 3), launcher_model_supersampling_label, "3x"},
        {"supersampling 9", set(&S::supersampling, 9), launcher_model_supersampling_label, "4x"},
        {"aa 0", set(&S::msaa, 0), launcher_model_aa_label, "Off"},
        {"aa 4", set(&S::msaa, 4), launcher_model_aa_label, "4x"},
        {"aa odd", set(&S::msaa, 3), launcher_model_aa_label, "On"},
        {"texture 1", set(&S::texture_filter, 1), launcher_model_texture_filter_label, "Bilinear"},
        {"texture 0", set(&S::texture_filter, 0), launcher_model_texture_filter_label, "Nearest"},
        {"fmv 1", set(&S::fmv_filter, 1), launcher_model_fmv_filter_label, "Nearest"},
        {"fmv 3", set(&S::fmv_filter, 3), launcher_model_fmv_filter_label, "Sharp"},
        {"fmv 0", set(&S::fmv_filter, 0), launcher_model_fmv_filter_label, "Bicubic"},
        {"screen kind 2", set(&S::screen_kind, 2), launcher_model_screen_kind_label, "Composite"},
        {"screen kind above", set(&S::screen_kind, 9), launcher_model_screen_kind_label, "Trinitron"},
        {"screen kind from profile",
         [](LauncherModel& m) {
             // Index 4 lies past the four kinds used without a profile, so "Classic" can come only
             // from the profile's list.
             m.profile = &kGba;
             m.settings.screen_kind = 4;
         },
         launcher_model_screen_kind_label, "Classic"},
        {"interp 0", set(&S::interp_fps, 0), launcher_model_interp_fps_label, "Display refresh"},
        {"interp 144", set(&S::interp_fps, 144), launcher_model_interp_fps_label, "144 fps"},
        {"vsync 2", set(&S::vsync_mode, 2), launcher_model_vsync_label, "Off"},
        {"vsync 3", set(&S::vsync_mode, 3), launcher_model_vsync_label, "Adaptive"},
        {"vsync 0", set(&S::vsync_mode, 0), launcher_model_vsync_label, "On"},
        {"rate", set(&S::audio_rate_hz, 44100), launcher_model_freq_label, "44100 Hz"},
        {"depth odd", set(&S::rewind_depth, 75), launcher_model_rewind_depth_label, "50"},
        {"depth 150", set(&S::rewind_depth, 150), launcher_model_rewind_depth_label, "150"},
        {"interval odd", set(&S::rewind_interval, 7), launcher_model_rewind_interval_label, "15"},
        {"interval 30", set(&S::rewind_interval, 30), launcher_model_rewind_interval_label, "30"},
        {"deadzone above", [](LauncherModel& m) { m.settings.deadzone_pct[0] = 70; }, launcher_model_deadzone_pct_label,
         "50%"},
        {"cells 0", set(&S::ws_cells, 0), launcher_model_ws_cells_label, "8 cells"},
        {"cells above", set(&S::ws_cells, 20), launcher_model_ws_cells_label, "16 cells"},
        {"cells negative", set(&S::ws_cells, -3), launcher_model_ws_cells_label, "1 cells"},
        {"device empty", {}, launcher_model_audio_device_label, "(system default)"},
        {"device named", [](LauncherModel& m) { launcher_model_set_audio_device(&m, "USB DAC"); },
         launcher_model_audio_device_label, "USB DAC"},
        {"language without list", set(&S::language_index, 0), launcher_model_language_label, ""},
        {"language above",
         [](LauncherModel& m) {
             // Index 8 is past the three entries and is held to the last one.
             m.language_list = kThreeLanguages;
             m.language_count = 3;
             m.settings.language_index = 8;
         },
         launcher_model_language_label, "Français"},
        {"language null entry",
         [](LauncherModel& m) {
             m.language_list = kWithNull;
             m.language_count = 2;
             m.settings.language_index = 1;
         },
         launcher_model_language_label, ""},
        {"layout without list", {}, launcher_model_display_layout_label, "Default"},
        {"layout negative",
         [](LauncherModel& m) {
             // With a list, a negative index is held to the first entry. "Default" appears when
             // there is no list at all.
             m.layout_list = kThreeLayouts;
             m.layout_count = 3;
             m.settings.display_layout_index = -2;
         },
         launcher_model_display_layout_label, "Single"},
    };
    for (const LabelCase& c : cases) {
        auto m = fresh_model();
        if (c.setup) c.setup(*m);
        EXPECT_STREQ(c.label(m.get()), c.text) << c.name;
    }
}

// The three filters are kept in two settings, linear_filtering and sharp_fractional, so the
// operations that change one have to keep the other consistent with it.
TEST(LauncherSettingsValues, ScalingFilterCyclesNearestLinearSharp) {
    auto m = fresh_model();
    m->filter_offered = 1;
    std::vector<std::string> seen;
    // The label is read before each press, so the fourth entry is the state after three presses
    // and proves the wrap.
    for (int i = 0; i < 4; ++i) {
        seen.push_back(launcher_model_scaling_filter_label(m.get()));
        launcher_model_cycle_scaling_filter(m.get());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Nearest", "Linear", "Sharp fractional", "Nearest"}));

    // Turning linear filtering on clears sharp scaling only where the three-way filter exists.
    m->settings.sharp_fractional = 1;
    m->settings.linear_filtering = 0;
    // Linear goes from 0 to 1, and sharp scaling is cleared with it because the three-way filter
    // is offered at this point.
    launcher_model_toggle_filter(m.get());
    EXPECT_EQ(m->settings.linear_filtering, 1);
    EXPECT_EQ(m->settings.sharp_fractional, 0);
    m->filter_offered = 0;
    m->settings.sharp_fractional = 1;
    // The pair of toggles turns linear filtering off and on again. Without the three-way filter,
    // neither may touch sharp_fractional.
    launcher_model_toggle_filter(m.get());
    launcher_model_toggle_filter(m.get());
    EXPECT_EQ(m->settings.sharp_fractional, 1);
    // The cycle is gated by filter_offered too, so it changes nothing here.
    launcher_model_cycle_scaling_filter(m.get());
    EXPECT_EQ(m->settings.sharp_fractional, 1);
}

TEST(LauncherSettingsValues, TogglesFlipOnlyWhereTheProductOffersThem) {
    // Links an on/off operation with the setting it flips and the flag that gates it. Both are
    // pointers to members, so one loop serves them all.
    struct Toggle {
        const char* name;
        uint8_t LauncherModel::*flag;  // null: always offered
        int32_t RecompLauncherCSettings::*field;
        // A plain function pointer must match the return type exactly.
        // launcher_model_toggle_skip_fmv and launcher_model_toggle_frame_interp return a value, so
        // their rows wrap them in lambdas.
        void (*press)(LauncherModel*);
    };
    const Toggle toggles[] = {
        {"affine", &LauncherModel::affine_filter_offered, &RecompLauncherCSettings::affine_filter,
         launcher_model_toggle_affine_filter},
        {"frame blend", &LauncherModel::frame_blend_offered, &RecompLauncherCSettings::frame_blend,
         launcher_model_toggle_frame_blend},
        {"widescreen", &LauncherModel::widescreen_offered, &RecompLauncherCSettings::widescreen_fixed,
         launcher_model_toggle_widescreen},
        {"adaptive", &LauncherModel::adaptive_view_offered, &RecompLauncherCSettings::adaptive_view,
         launcher_model_toggle_adaptive_view},
        {"integer scale", &LauncherModel::integer_scale_offered, &RecompLauncherCSettings::integer_scale,
         launcher_model_toggle_integer_scale},
        {"hd pack", &LauncherModel::hdpack_offered, &RecompLauncherCSettings::hdpack_enabled,
         launcher_model_toggle_hdpack},
        {"msu1", &LauncherModel::msu1_offered, &RecompLauncherCSettings::msu1_enabled, launcher_model_toggle_msu1},
        {"rewind", &LauncherModel::rewind_offered, &RecompLauncherCSettings::rewind_enabled,
         launcher_model_toggle_rewind_enabled},
        {"scanlines", &LauncherModel::scanlines_offered, &RecompLauncherCSettings::scanlines,
         launcher_model_toggle_scanlines},
        {"texture filter", nullptr, &RecompLauncherCSettings::texture_filter, launcher_model_toggle_texture_filter},
        {"geometry", nullptr, &RecompLauncherCSettings::geometry_correction, launcher_model_toggle_geometry_correction},
        {"perspective", nullptr, &RecompLauncherCSettings::perspective_texturing,
         launcher_model_toggle_perspective_texturing},
        {"spu", nullptr, &RecompLauncherCSettings::spu_hq, launcher_model_toggle_spu_hq},
        {"turbo loads", nullptr, &RecompLauncherCSettings::turbo_loads, launcher_model_toggle_turbo_loads},
        {"skip fmv", nullptr, &RecompLauncherCSettings::skip_fmv,
         [](LauncherModel* m) { launcher_model_toggle_skip_fmv(m); }},
        {"frame interp", nullptr, &RecompLauncherCSettings::frame_interp,
         [](LauncherModel* m) { launcher_model_toggle_frame_interp(m); }},
    };
    for (const Toggle& t : toggles) {
        auto m = fresh_model();
        // For a gated toggle this press must have no effect. For one without a flag it is already
        // the press that turns the setting on.
        t.press(m.get());
        if (t.flag) {
            EXPECT_EQ(m->settings.*t.field, 0) << t.name << " not offered";
            // With the flag set, the press is repeated, so both kinds reach the next check after
            // one effective press. The raw pointer is needed because unique_ptr has no ->*
            // operator.
            m.get()->*t.flag = 1;
            t.press(m.get());
        }
        EXPECT_EQ(m->settings.*t.field, 1) << t.name;
        t.press(m.get());
        EXPECT_EQ(m->settings.*t.field, 0) << t.name;
    }
}

TEST(LauncherSettingsValues, ScanlinesTurnOnAtHalfStrengthWhenNoneIsSet) {
    auto m = fresh_model();
    m->scanlines_offered = 1;
    // Reading the strength gives 50 while the stored value is still 0.
    EXPECT_EQ(launcher_model_scanline_strength_pct(m.get()), 50);  // 0 is not a strength
    // Turning scanlines on writes that 50 into the settings, so the stored value and the shown one
    // agree from then on.
    launcher_model_toggle_scanlines(m.get());
    EXPECT_EQ(m->settings.scanline_strength_pct, 50);
    launcher_model_set_scanline_strength_pct(m.get(), 130);
    EXPECT_EQ(launcher_model_scanline_strength_pct(m.get()), 100);
    // Off and on again: the strength is no longer 0, so the chosen 100 must survive instead of
    // being reset to 50.
    launcher_model_toggle_scanlines(m.get());
    launcher_model_toggle_scanlines(m.get());
    EXPECT_EQ(m->settings.scanline_strength_pct, 100);
}

TEST(LauncherSettingsValues, TogglesThatReportReturnTheNewValue) {
    auto m = fresh_model();
    // The tables above drop return values, so they are checked here.
    EXPECT_EQ(launcher_model_toggle_skip_fmv(m.get()), 1);
    EXPECT_EQ(launcher_model_toggle_skip_fmv(m.get()), 0);
    EXPECT_EQ(launcher_model_toggle_frame_interp(m.get()), 1);
    m->settings.screen_kind = 2;
    // This return value tells whether the cycle wrapped and is not the new kind: the step from 2
    // to 3 gives 0, and the step from 3 to 0 gives 1.
    EXPECT_EQ(launcher_model_cycle_screen_kind(m.get()), 0);
    EXPECT_EQ(launcher_model_cycle_screen_kind(m.get()), 1);  // wrapped to the first kind
}

// The correction is reported as inert when it is switched on while supersampling is 1 or lower; a
// stored 0 counts as 1x. When the correction is off, the answer is false, whatever the
// supersampling row says.
TEST(LauncherSettingsValues, GeometryCorrectionIsInertWithoutSupersampling) {
    const struct {
        int32_t correction, supersampling;
        bool inert;
    } cases[] = {{1, 1, true}, {1, 0, true}, {1, 2, false}, {0, 1, false}};
    for (const auto& c : cases) {
        auto m = fresh_model();
        m->settings.geometry_correction = c.correction;
        m->settings.supersampling = c.supersampling;
        EXPECT_EQ(launcher_model_geometry_correction_inert(m.get()), c.inert) << c.correction << c.supersampling;
    }
}

TEST(LauncherSettingsValues, TextSettersCutToTheFieldAndTreatNullAsEmpty) {
    auto m = fresh_model();
    // Longer than all three fields. The two folders keep 511 characters and the device name 127,
    // with one more place for the terminator.
    const std::string long_path(700, 'p');
    launcher_model_set_hdpack_dir(m.get(), long_path.c_str());
    launcher_model_set_msu1_dir(m.get(), long_path.c_str());
    launcher_model_set_audio_device(m.get(), long_path.c_str());
    EXPECT_EQ(std::string(m->settings.hdpack_dir), long_path.substr(0, 511));
    EXPECT_EQ(std::string(m->settings.msu1_dir), long_path.substr(0, 511));
    EXPECT_EQ(std::string(m->settings.audio_device), long_path.substr(0, 127));
    // The fields hold long text at this point, so null has to empty them and not just leave them
    // alone.
    launcher_model_set_hdpack_dir(m.get(), nullptr);
    launcher_model_set_msu1_dir(m.get(), nullptr);
    launcher_model_set_audio_device(m.get(), nullptr);
    EXPECT_STREQ(m->settings.hdpack_dir, "");
    EXPECT_STREQ(m->settings.msu1_dir, "");
    // Checked through the label, which turns an empty device name into the default text.
    EXPECT_STREQ(launcher_model_audio_device_label(m.get()), "(system default)");
}

// The GUI may call any operation before the model exists; none may touch memory.
TEST(LauncherSettingsValues, NullModelIsIgnoredAndLabelsGiveTheirDefaults) {
    // Holds operations that take the model alone and return nothing; those with further arguments
    // or a result are called one by one below. The list is kept by hand, so a new operation has to
    // be added to be covered.
    void (*const presses[])(LauncherModel*) = {launcher_model_cycle_scale,
                                               launcher_model_toggle_filter,
                                               launcher_model_cycle_scaling_filter,
                                               launcher_model_toggle_affine_filter,
                                               launcher_model_toggle_frame_blend,
                                               launcher_model_toggle_widescreen,
                                               launcher_model_toggle_adaptive_view,
                                               launcher_model_cycle_view_mode,
                                               launcher_model_cycle_aspect,
                                               launcher_model_cycle_display_layout,
                                               launcher_model_cycle_window_size,
                                               launcher_model_apply_renderer_settings,
                                               launcher_model_toggle_renderer,
                                               launcher_model_clear_shader_path,
                                               launcher_model_cycle_supersampling,
                                               launcher_model_cycle_aa,
                                               launcher_model_toggle_texture_filter,
                                               launcher_model_cycle_fmv_filter,
                                               launcher_model_toggle_geometry_correction,
                                               launcher_model_toggle_perspective_texturing,
                                               launcher_model_toggle_scanlines,
                                               launcher_model_cycle_interp_fps,
                                               launcher_model_toggle_integer_scale,
                                               launcher_model_toggle_hdpack,
                                               launcher_model_cycle_vsync,
                                               launcher_model_toggle_vsync,
                                               launcher_model_cycle_fullscreen,
                                               launcher_model_toggle_fullscreen,
                                               launcher_model_cycle_freq,
                                               launcher_model_toggle_msu1,
                                               launcher_model_toggle_spu_hq,
                                               launcher_model_toggle_turbo_loads,
                                               launcher_model_toggle_rewind_enabled,
                                               launcher_model_cycle_rewind_depth,
                                               launcher_model_cycle_rewind_interval,
                                               launcher_model_cycle_language,
                                               launcher_model_cycle_deadzone_pct,
                                               launcher_model_request_restore_defaults,
                                               launcher_model_cancel_restore_defaults,
                                               launcher_model_restore_defaults,
                                               launcher_model_request_skip_toggle,
                                               launcher_model_skip_confirm,
                                               launcher_model_skip_cancel};
    // There is no result to compare: a row passes when the call returns, since a null dereference
    // would end the test program.
    for (auto press : presses) press(nullptr);
    launcher_model_set_scale(nullptr, 3);
    launcher_model_set_run_ahead(nullptr, 2);
    launcher_model_ws_cells_delta(nullptr, 1);
    launcher_model_set_renderer(nullptr, 1);
    launcher_model_set_renderer_id(nullptr, "gl");
    launcher_model_set_shader_path(nullptr, "a.glsl");
    launcher_model_set_scanline_strength_pct(nullptr, 10);
    launcher_model_set_hdpack_dir(nullptr, "d");
    launcher_model_set_vsync(nullptr, 1);
    launcher_model_set_fullscreen(nullptr, 1);
    launcher_model_volume_delta(nullptr, 1);
    launcher_model_set_audio_device(nullptr, "d");
    launcher_model_set_msu1_dir(nullptr, "d");
    launcher_model_set_view(nullptr, 1);
    launcher_model_open_config(nullptr, 1);
    // Operations that report a value give 0 without a model, the same as "off" for the toggles and
    // "not wrapped" for the screen kind.
    EXPECT_EQ(launcher_model_toggle_skip_fmv(nullptr), 0);
    EXPECT_EQ(launcher_model_toggle_frame_interp(nullptr), 0);
    EXPECT_EQ(launcher_model_cycle_screen_kind(nullptr), 0);
    EXPECT_FALSE(launcher_model_can_restore_defaults(nullptr));
    EXPECT_FALSE(launcher_model_aspect_offered(nullptr, 0));
    EXPECT_FALSE(launcher_model_geometry_correction_inert(nullptr));
    EXPECT_FALSE(launcher_model_renderer_offered(nullptr));
    EXPECT_EQ(launcher_model_renderer_count(nullptr), 0);
    // The note is a null pointer here, whereas the renderer id is empty text, so a caller must
    // test the note before printing it.
    EXPECT_EQ(launcher_model_renderer_note(nullptr), nullptr);
    EXPECT_STREQ(launcher_model_renderer_id(nullptr), "");
    // The same 50 that a model with no strength set reports.
    EXPECT_EQ(launcher_model_scanline_strength_pct(nullptr), 50);

    // Two groups of labels. The first seven return the text of their default even without a model,
    // such as "On" for vsync or "15" for the rewind interval. The rest return empty text, although
    // some have a fallback once a model exists: scale shows "1x" for 0 but "" here.
    const struct {
        const char* (*label)(LauncherModel*);
        const char* text;
    } labels[] = {
        {launcher_model_view_mode_label, "Native"},
        {launcher_model_scaling_filter_label, "Nearest"},
        {launcher_model_fmv_filter_label, "Bicubic"},
        {launcher_model_vsync_label, "On"},
        {launcher_model_display_layout_label, "Default"},
        {launcher_model_rewind_depth_label, "50"},
        {launcher_model_rewind_interval_label, "15"},
        {launcher_model_scale_label, ""},
        {launcher_model_window_size_label, ""},
        {launcher_model_aspect_label, ""},
        {launcher_model_ws_cells_label, ""},
        {launcher_model_renderer_label, ""},
        {launcher_model_supersampling_label, ""},
        {launcher_model_aa_label, ""},
        {launcher_model_texture_filter_label, ""},
        {launcher_model_screen_kind_label, ""},
        {launcher_model_interp_fps_label, ""},
        {launcher_model_fullscreen_label, ""},
        {launcher_model_freq_label, ""},
        {launcher_model_audio_device_label, ""},
        {launcher_model_language_label, ""},
        {launcher_model_deadzone_pct_label, ""},
    };
    // EXPECT_STREQ treats a null pointer and "" as different, so these labels must return real
    // empty text that the GUI can print.
    for (const auto& l : labels) EXPECT_STREQ(l.label(nullptr), l.text);
    // Takes an index as well, so it does not fit the table above.
    EXPECT_STREQ(launcher_model_renderer_label_at(nullptr, 0), "");
}

}  // namespace
