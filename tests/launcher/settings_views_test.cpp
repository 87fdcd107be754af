// The view switch, the restore-defaults and skip-launcher confirmations, the view mode and aspect
// ratio choices, and the renderer and shader choice of the settings pages.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/model/model_ops.h"

namespace {

// The tests drive the launcher model's free functions directly: a test takes a fresh heap model,
// writes the offer flags, tables and saved settings straight into its fields, calls an operation
// and reads the fields or labels back. They lean on the starting state of a new model, where
// offers are off, tables are absent and indices are zero, so a test sets only what differs from
// that. The label and id tables at namespace scope are shared between tests and handed over as
// plain pointers, so they have to outlive the models. Order matters inside a test, because later
// steps often continue from the index, id or view that earlier steps left behind.
std::unique_ptr<LauncherModel> fresh_model() { return std::make_unique<LauncherModel>(); }

TEST(LauncherSettingsViews, SetViewIgnoresUnknownViewsAndRelistsTheBrowserOnLeaving) {
    auto m = fresh_model();
    launcher_model_set_view(m.get(), 3);
    // The flag is planted by hand as a marker: the rejected view 10 and the repeated view 3 must
    // both leave it at 1, and only the real change from 3 to 7 clears it.
    m->np_browser_listing = 1;
    launcher_model_set_view(m.get(), 10);
    EXPECT_EQ(m->view, 3);
    launcher_model_set_view(m.get(), 3);
    EXPECT_EQ(m->np_browser_listing, 1);
    launcher_model_set_view(m.get(), 7);
    EXPECT_EQ(m->view, 7);
    EXPECT_EQ(m->np_browser_listing, 0);
    launcher_model_set_view(m.get(), 9);
    EXPECT_EQ(m->view, 9);

    // Opening the config page clamps the player slot to 0..7, so 12 becomes 7 and -1 becomes 0,
    // and it also moves the view from 9 to 2.
    launcher_model_open_config(m.get(), 12);
    EXPECT_EQ(m->view, 2);
    EXPECT_EQ(m->selected_player, 7);
    launcher_model_open_config(m.get(), -1);
    EXPECT_EQ(m->selected_player, 0);

    // The last two entries show that 8 and 9 have no name of their own, although 9 is a view the
    // switch above accepted.
    const char* const names[] = {"Dashboard",    "Settings", "Controller", "Netplay", "Mods",
                                 "Assist Tools", "Credits",  "Lobby",      "?",       "?"};
    for (unsigned i = 0; i < 10; ++i) EXPECT_STREQ(launcher_view_name(i), names[i]) << i;
    // The largest unsigned value checks that the name lookup is bounded far beyond the table, not
    // just one step past it.
    EXPECT_STREQ(launcher_view_name(~0u), "?");
}

TEST(LauncherSettingsViews, RestoreDefaultsCopiesTheDefaultsAndRepairsRewindAndRunAhead) {
    // The first row holds accepted values that pass through unchanged. In the second, depth 75 and
    // interval 7 are replaced by 50 and 15, while run-ahead -1 rises to 0. In the third, depth 200
    // and interval 1 are kept and run-ahead 9 is cut to 4. Since interval 1 is valid, 7 is not
    // rejected for being too small.
    const struct {
        int32_t depth, interval, run_ahead;
        int32_t want_depth, want_interval, want_run_ahead;
    } cases[] = {
        {100, 30, 2, 100, 30, 2},
        {75, 7, -1, 50, 15, 0},
        {200, 1, 9, 200, 1, 4},
    };
    for (const auto& c : cases) {
        auto m = fresh_model();
        // Restoring is gated on this flag, so filling in the defaults struct alone would not be
        // enough.
        m->has_defaults = 1;
        m->defaults.window_scale = 4;
        m->defaults.rewind_depth = c.depth;
        m->defaults.rewind_interval = c.interval;
        m->defaults.run_ahead = c.run_ahead;
        // The current scale must differ from the default of 4, otherwise the check after the
        // restore would pass without any copy.
        m->settings.window_scale = 2;
        EXPECT_TRUE(launcher_model_can_restore_defaults(m.get()));
        launcher_model_request_restore_defaults(m.get());
        EXPECT_EQ(m->restore_confirm_open, 1);
        launcher_model_restore_defaults(m.get());
        EXPECT_EQ(m->restore_confirm_open, 0);
        EXPECT_EQ(m->settings.window_scale, 4);
        EXPECT_EQ(m->settings.rewind_depth, c.want_depth);
        EXPECT_EQ(m->settings.rewind_interval, c.want_interval);
        EXPECT_EQ(m->settings.run_ahead, c.want_run_ahead);
    }
}

TEST(LauncherSettingsViews, WithoutDefaultsRestoreDoesNothing) {
    auto m = fresh_model();
    m->settings.window_scale = 2;
    launcher_model_request_restore_defaults(m.get());
    EXPECT_EQ(m->restore_confirm_open, 0);
    // Opening the prompt by hand is the only way to reach the next call in this state, because the
    // request above refuses to open it without defaults.
    m->restore_confirm_open = 1;  // left as it was
    launcher_model_restore_defaults(m.get());
    EXPECT_EQ(m->restore_confirm_open, 1);
    EXPECT_EQ(m->settings.window_scale, 2);
    EXPECT_FALSE(launcher_model_can_restore_defaults(m.get()));
    // Cancelling does not depend on defaults being present, so a prompt that is open can still be
    // closed.
    launcher_model_cancel_restore_defaults(m.get());
    EXPECT_EQ(m->restore_confirm_open, 0);
}

TEST(LauncherSettingsViews, SkippingTheLauncherAsksFirstAndUnskippingDoesNot) {
    auto m = fresh_model();
    // Turning the setting on takes two steps: the request only opens the prompt, and the value
    // changes on confirmation. Cancelling closes the prompt with the setting still 0.
    launcher_model_request_skip_toggle(m.get());
    EXPECT_EQ(m->skip_confirm_open, 1);
    EXPECT_EQ(m->settings.skip_launcher, 0);
    launcher_model_skip_cancel(m.get());
    EXPECT_EQ(m->skip_confirm_open, 0);
    EXPECT_EQ(m->settings.skip_launcher, 0);
    launcher_model_request_skip_toggle(m.get());
    launcher_model_skip_confirm(m.get());
    EXPECT_EQ(m->skip_confirm_open, 0);
    EXPECT_EQ(m->settings.skip_launcher, 1);
    // With the setting now 1, the same request turns it off at once and opens no prompt.
    launcher_model_request_skip_toggle(m.get());
    EXPECT_EQ(m->settings.skip_launcher, 0);
    EXPECT_EQ(m->skip_confirm_open, 0);
}

// Presses a cycle operation and records the label before each press.
std::vector<std::string> labels_while_pressing(LauncherModel* m, void (*press)(LauncherModel*),
                                               const char* (*label)(LauncherModel*), int presses) {
    std::vector<std::string> seen;
    // The loop runs once more than the number of presses, so the label after the final press is
    // recorded too: 3 presses give 4 labels.
    for (int i = 0; i <= presses; ++i) {
        seen.push_back(label(m));
        if (i < presses) press(m);
    }
    return seen;
}

// The array has no terminator, so the cases that use it must set the count to 2 alongside the
// pointer.
const char* const kTwoAspects[] = {"Original", "Full"};

// The labels hold the starting label followed by one for each press, so the list length also
// decides how often the test presses. An empty setup stands for an untouched model.
struct ModeCase {
    const char* name;
    std::function<void(LauncherModel&)> setup;
    std::vector<std::string> labels;
};

TEST(LauncherSettingsViews, ViewModeWalksTheOfferedViewsAndWraps) {
    // Each list runs until the walk has come round to a label already seen, which checks the wrap
    // as well as the order. Adaptive comes last where it is offered, after the fixed views, the
    // product's list or the masked ratios.
    const std::vector<ModeCase> cases = {
        {"builtin: widescreen and adaptive",
         [](LauncherModel& m) {
             m.widescreen_offered = 1;
             m.adaptive_view_offered = 1;
         },
         {"Native", "16:9 fixed", "Adaptive", "Native"}},
        {"builtin: widescreen only",
         [](LauncherModel& m) { m.widescreen_offered = 1; },
         {"Native", "16:9 fixed", "Native"}},
        {"builtin: adaptive only",
         [](LauncherModel& m) { m.adaptive_view_offered = 1; },
         {"Native", "Adaptive", "Native"}},
        {"builtin: nothing offered", {}, {"Native", "Native"}},
        {"product list with adaptive",
         [](LauncherModel& m) {
             m.aspect_list = kTwoAspects;
             m.aspect_count = 2;
             m.adaptive_view_offered = 1;
         },
         {"Original", "Full", "Adaptive", "Original"}},
        {"product list without adaptive",
         [](LauncherModel& m) {
             m.aspect_list = kTwoAspects;
             m.aspect_count = 2;
         },
         {"Original", "Full", "Original"}},
        {"mask 16:9 and 21:9 with adaptive",
         [](LauncherModel& m) {
             // Bits 1 and 2 offer 16:9 and 21:9. Bit 0 is clear, yet 4:3 still appears, because
             // the native ratio does not need its bit.
             m.aspect_mask = 0b110;
             m.adaptive_view_offered = 1;
         },
         {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)", "Adaptive", "4:3 (Native)"}},
        {"mask 21:9 only",
         [](LauncherModel& m) { m.aspect_mask = 0b100; },
         {"4:3 (Native)", "21:9 (Ultrawide)", "4:3 (Native)"}},
        {"mask: negative index climbs to 4:3",
         [](LauncherModel& m) {
             m.aspect_mask = 0b010;
             // The label for -4 already reads 4:3, and the first press still shows 4:3. Only the
             // second press reaches 16:9, hence the repeated label.
             m.settings.aspect_index = -4;
         },
         {"4:3 (Native)", "4:3 (Native)", "16:9 (Widescreen)"}},
    };
    for (const ModeCase& c : cases) {
        auto m = fresh_model();
        // Calling an empty std::function throws, so the case without a setup has to be skipped
        // here.
        if (c.setup) c.setup(*m);
        EXPECT_EQ(labels_while_pressing(m.get(), launcher_model_cycle_view_mode, launcher_model_view_mode_label,
                                        int(c.labels.size()) - 1),
                  c.labels)
            << c.name;
    }
}

TEST(LauncherSettingsViews, AspectCycleSkipsRatiosTheProductDoesNotOffer) {
    // Bit n of the mask offers index n, and index 0 is reachable whatever the mask. With 0b100 the
    // walk goes from 0 past the missing 1 to 2, then back to 0; with mask 0 a press stays on 0.
    const struct {
        int32_t mask;
        std::vector<int32_t> indices;
    } cases[] = {
        {0b110, {0, 1, 2, 0}},
        {0b100, {0, 2, 0}},
        {0b010, {0, 1, 0}},
        {0, {0, 0}},
    };
    for (const auto& c : cases) {
        auto m = fresh_model();
        m->aspect_mask = c.mask;
        std::vector<int32_t> seen;
        for (size_t i = 0; i < c.indices.size(); ++i) {
            // The index is recorded before the press, so the first entry is the starting index and
            // the result of the last press is not compared.
            seen.push_back(m->settings.aspect_index);
            launcher_model_cycle_aspect(m.get());
        }
        EXPECT_EQ(seen, c.indices) << c.mask;
    }
    auto m = fresh_model();
    m->aspect_mask = 0b110;
    EXPECT_TRUE(launcher_model_aspect_offered(m.get(), 0));
    EXPECT_TRUE(launcher_model_aspect_offered(m.get(), 2));
    // Indices outside the known ratios, above or below, are answered with false and not clamped to
    // a neighbour.
    EXPECT_FALSE(launcher_model_aspect_offered(m.get(), 3));
    EXPECT_FALSE(launcher_model_aspect_offered(m.get(), -1));
    m->aspect_mask = 0b001;
    EXPECT_TRUE(launcher_model_aspect_offered(m.get(), 0));
    EXPECT_FALSE(launcher_model_aspect_offered(m.get(), 1));
}

TEST(LauncherSettingsViews, AspectWithAProductListAndInAdaptiveFullscreen) {
    auto m = fresh_model();
    m->aspect_list = kTwoAspects;
    m->aspect_count = 2;
    // With a product list a negative index counts as the first entry: the label is Original, and
    // one press lands on 1. The masked walk differs, since there the first press from a negative
    // index still shows 4:3.
    m->settings.aspect_index = -3;
    EXPECT_STREQ(launcher_model_aspect_label(m.get()), "Original");
    launcher_model_cycle_aspect(m.get());
    EXPECT_EQ(m->settings.aspect_index, 1);
    launcher_model_cycle_aspect(m.get());
    EXPECT_EQ(m->settings.aspect_index, 0);

    // The adaptive view in fullscreen follows the screen: the aspect stays.
    m->adaptive_view_offered = 1;
    m->settings.adaptive_view = 1;
    m->settings.fullscreen_mode = 1;
    launcher_model_cycle_aspect(m.get());
    EXPECT_EQ(m->settings.aspect_index, 0);
    // Leaving fullscreen is enough to release the aspect, even though the adaptive view stays
    // switched on.
    m->settings.fullscreen_mode = 0;
    launcher_model_cycle_aspect(m.get());
    EXPECT_EQ(m->settings.aspect_index, 1);

    auto builtin = fresh_model();
    // Without a product list, an index above the range is labelled as the last built-in ratio.
    builtin->settings.aspect_index = 7;
    EXPECT_STREQ(launcher_model_aspect_label(builtin.get()), "21:9 (Ultrawide)");
}

// The null entry stands for a renderer that has a label but no id, so code reading this table must
// cope with a null pointer.
const char* const kIds[] = {"soft", "gl", nullptr};
// This table runs parallel to the ids. The empty label in the middle exercises the fallback to the
// id, which gives "gl" for index 1.
const char* const kIdLabels[] = {"Software", "", "Vulkan"};
const char* const kLabelsOnly[] = {"Direct", "OpenGL 3.3", "Metal"};

void with_ids(LauncherModel& m) {
    m.renderer_offered = 1;
    m.renderer_ids = kIds;
    m.renderer_labels = kIdLabels;
    m.renderer_count = 3;
}

// The id table stays unset here, so the index alone identifies the choice and the saved id ends up
// empty.
void with_labels(LauncherModel& m) {
    m.renderer_offered = 1;
    m.renderer_labels = kLabelsOnly;
    m.renderer_count = 3;
}

TEST(LauncherSettingsViews, SavedRendererIsMatchedAgainstTheProductTable) {
    // With an id table the saved id decides and the saved index is ignored: "gl" with index 0
    // gives 1, while "dx" with index 2 falls back to entry 0 and its id "soft". Without ids the
    // index decides: 2 is kept, 5 becomes 1, and with no table at all 7 becomes 1. When no
    // renderer is offered, both saved values are left alone.
    const struct {
        const char* name;
        // A plain function pointer takes both the named helpers and the lambdas in the table, as
        // long as the lambdas capture nothing.
        void (*offer)(LauncherModel&);
        const char* saved_id;
        int32_t saved_index;
        int32_t index;
        const char* id;
    } cases[] = {
        {"id found", with_ids, "gl", 0, 1, "gl"},
        {"id unknown", with_ids, "dx", 2, 0, "soft"},
        {"no saved id", with_ids, "", 1, 0, "soft"},
        {"labels: index kept", with_labels, "", 2, 2, ""},
        {"labels: index out of range picks OpenGL", with_labels, "", 5, 1, ""},
        {"no table: non-zero is OpenGL", [](LauncherModel& m) { m.renderer_offered = 1; }, "", 7, 1, ""},
        {"no table: zero stays", [](LauncherModel& m) { m.renderer_offered = 1; }, "", 0, 0, ""},
        {"not offered", [](LauncherModel&) {}, "gl", 7, 7, "gl"},
    };
    for (const auto& c : cases) {
        auto m = fresh_model();
        c.offer(*m);
        launcher_copy_text(m->settings.renderer_id, c.saved_id);
        m->settings.renderer_index = c.saved_index;
        launcher_model_apply_renderer_settings(m.get());
        EXPECT_EQ(m->settings.renderer_index, c.index) << c.name;
        EXPECT_STREQ(m->settings.renderer_id, c.id) << c.name;
    }
    auto empty = fresh_model();
    with_ids(*empty);
    // Tables with a count of zero must not be read: the index drops to 0 and the id is cleared,
    // not filled with "soft". The choice also stops counting as offered, even with the offer flag
    // set.
    empty->renderer_count = 0;
    launcher_copy_text(empty->settings.renderer_id, "gl");
    empty->settings.renderer_index = 2;
    launcher_model_apply_renderer_settings(empty.get());
    EXPECT_EQ(empty->settings.renderer_index, 0);
    EXPECT_STREQ(empty->settings.renderer_id, "");
    EXPECT_FALSE(launcher_model_renderer_offered(empty.get()));
    EXPECT_EQ(launcher_model_renderer_count(empty.get()), 0);
}

TEST(LauncherSettingsViews, RendererToggleAndSetKeepIndexAndIdTogether) {
    auto m = fresh_model();
    with_ids(*m);
    launcher_model_toggle_renderer(m.get());
    EXPECT_EQ(m->settings.renderer_index, 1);
    EXPECT_STREQ(m->settings.renderer_id, "gl");
    launcher_model_toggle_renderer(m.get());
    EXPECT_EQ(m->settings.renderer_index, 2);
    EXPECT_STREQ(m->settings.renderer_id, "");  // null id
    launcher_model_toggle_renderer(m.get());
    EXPECT_EQ(m->settings.renderer_index, 0);
    EXPECT_STREQ(m->settings.renderer_id, "soft");
    // Setting by index clamps where toggling wraps: 9 becomes the last entry, 2, and -4 becomes 0.
    launcher_model_set_renderer(m.get(), 9);
    EXPECT_EQ(m->settings.renderer_index, 2);
    launcher_model_set_renderer(m.get(), -4);
    EXPECT_EQ(m->settings.renderer_index, 0);
    launcher_model_set_renderer_id(m.get(), "gl");
    EXPECT_EQ(m->settings.renderer_index, 1);
    // An id that is unknown or empty changes nothing, so the choice stays on "gl" from the call
    // before.
    launcher_model_set_renderer_id(m.get(), "dx");
    launcher_model_set_renderer_id(m.get(), "");
    EXPECT_EQ(m->settings.renderer_index, 1);
    EXPECT_STREQ(launcher_model_renderer_id(m.get()), "gl");

    auto labels = fresh_model();
    with_labels(*labels);
    // A leftover id must be cleared when the table has no ids, or it would disagree with the
    // chosen index.
    launcher_copy_text(labels->settings.renderer_id, "stale");
    launcher_model_set_renderer(labels.get(), 8);
    EXPECT_EQ(labels->settings.renderer_index, 2);
    EXPECT_STREQ(labels->settings.renderer_id, "");
    launcher_model_toggle_renderer(labels.get());
    EXPECT_EQ(labels->settings.renderer_index, 0);
    launcher_model_set_renderer_id(labels.get(), "gl");  // no id table: nothing to match
    EXPECT_EQ(labels->settings.renderer_index, 0);

    auto plain = fresh_model();
    plain->renderer_offered = 1;
    // Without any table there are two choices, so 5 is clamped to 1 and the toggle alternates
    // between 0 and 1.
    launcher_model_set_renderer(plain.get(), 5);
    EXPECT_EQ(plain->settings.renderer_index, 1);
    launcher_model_toggle_renderer(plain.get());
    EXPECT_EQ(plain->settings.renderer_index, 0);
    launcher_model_toggle_renderer(plain.get());
    EXPECT_EQ(plain->settings.renderer_index, 1);
    // Once the offer is withdrawn, a set request is ignored and the index keeps its last value of
    // 1.
    plain->renderer_offered = 0;
    launcher_model_set_renderer(plain.get(), 0);
    EXPECT_EQ(plain->settings.renderer_index, 1);
}

TEST(LauncherSettingsViews, RendererLabelsComeFromTheTableTheProfileOrTheBuiltInPair) {
    // Static storage lets the lambda below use the pair without a capture and keeps the pointer
    // stored in the profile valid.
    static const char* const kPair[] = {"Pixels", "Shaders"};
    static const LauncherSystemProfile kProfile = [] {
        LauncherSystemProfile p{};
        p.id = "snes";
        p.renderer_labels = kPair;
        return p;
    }();
    auto ids = fresh_model();
    with_ids(*ids);
    EXPECT_STREQ(launcher_model_renderer_label_at(ids.get(), 0), "Software");
    EXPECT_STREQ(launcher_model_renderer_label_at(ids.get(), 1), "gl");  // empty label: the id
    EXPECT_STREQ(launcher_model_renderer_label_at(ids.get(), 2), "Vulkan");
    EXPECT_STREQ(launcher_model_renderer_label_at(ids.get(), 3), "");
    // With an id table, a current index outside the range gives an empty label and no fallback
    // entry.
    ids->settings.renderer_index = -1;
    EXPECT_STREQ(launcher_model_renderer_label(ids.get()), "");
    EXPECT_EQ(launcher_model_renderer_count(ids.get()), 3);

    auto labels = fresh_model();
    with_labels(*labels);
    EXPECT_STREQ(launcher_model_renderer_label_at(labels.get(), 3), "");
    // For a table of labels only, the current index is clamped, so 9 reads as Metal, whereas
    // asking for entry 3 explicitly gives an empty string.
    labels->settings.renderer_index = 9;
    EXPECT_STREQ(launcher_model_renderer_label(labels.get()), "Metal");
    // A label table with no entries falls back to the built-in pair, hence a count of 2. With an
    // id table, a zero count stays 0.
    labels->renderer_count = 0;
    EXPECT_EQ(launcher_model_renderer_count(labels.get()), 2);

    auto profile = fresh_model();
    // The profile's pair takes effect without a renderer table on the model. Any non-zero index is
    // read as its second entry, so 5 gives Shaders.
    profile->profile = &kProfile;
    EXPECT_STREQ(launcher_model_renderer_label_at(profile.get(), 5), "Shaders");
    EXPECT_STREQ(launcher_model_renderer_label(profile.get()), "Pixels");

    auto builtin = fresh_model();
    EXPECT_STREQ(launcher_model_renderer_label_at(builtin.get(), 0), "Software");
    builtin->settings.renderer_index = 1;
    EXPECT_STREQ(launcher_model_renderer_label(builtin.get()), "OpenGL");
    EXPECT_EQ(launcher_model_renderer_count(builtin.get()), 2);
    EXPECT_FALSE(launcher_model_renderer_offered(builtin.get()));
    // The flag alone makes the choice offered, because the built-in pair needs no table.
    builtin->renderer_offered = 1;
    EXPECT_TRUE(launcher_model_renderer_offered(builtin.get()));
}

TEST(LauncherSettingsViews, AShaderSwitchesToOpenGlAndAnEmptyPathLeavesTheRenderer) {
    auto m = fresh_model();
    with_ids(*m);
    launcher_model_set_shader_path(m.get(), "crt.glsl");
    EXPECT_STREQ(m->settings.shader_path, "");  // not offered
    m->shader_offered = 1;
    // An empty path is accepted now that shaders are offered, but it must not touch the output
    // method or the renderer.
    launcher_model_set_shader_path(m.get(), "");
    EXPECT_STREQ(m->settings.shader_path, "");
    EXPECT_EQ(m->settings.output_method, 0);
    EXPECT_EQ(m->settings.renderer_index, 0);
    // A real path changes several settings together: the path is stored, the output method becomes
    // 2, and the renderer moves to the "gl" entry with index and id in step.
    launcher_model_set_shader_path(m.get(), "crt.glsl");
    EXPECT_STREQ(m->settings.shader_path, "crt.glsl");
    EXPECT_EQ(m->settings.output_method, 2);
    EXPECT_EQ(m->settings.renderer_index, 1);
    EXPECT_STREQ(m->settings.renderer_id, "gl");
    // Clearing the path does not undo the switch, so the renderer stays at index 1.
    launcher_model_clear_shader_path(m.get());
    EXPECT_STREQ(m->settings.shader_path, "");
    EXPECT_EQ(m->settings.renderer_index, 1);

    auto plain = fresh_model();
    plain->shader_offered = 1;
    // This model has no id table, so switching the renderer for the shader must also drop the
    // leftover id.
    launcher_copy_text(plain->settings.renderer_id, "stale");
    // The path is longer than the field can hold: the first 511 of its 600 characters are kept,
    // followed by a terminator, which the string built from the field below relies on.
    const std::string long_path(600, 's');
    launcher_model_set_shader_path(plain.get(), long_path.c_str());
    EXPECT_EQ(std::string(plain->settings.shader_path), long_path.substr(0, 511));
    EXPECT_STREQ(plain->settings.renderer_id, "");
}

}  // namespace
