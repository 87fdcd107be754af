/*
 * Draws the launcher's mod package view and mod feature view in headless ImGui frames and checks
 * what they show and do. A test fills an in-memory mod manager with records, lets the view read
 * them through a C callback table, and then inspects the frame's logged text, the model's fields
 * and the fake's log of changes. Widgets are clicked by rebuilding their ImGui ids and sweeping
 * the mouse until one reports hover. The model, the table and the fake are linked by raw pointers,
 * so they must stay in place while a screen lives. File pickers and the link opener are global
 * state, which tests finish or reset before the next one runs.
 */
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fixture/imgui_frame.h"
#include "launcher/gui/pickers/pickers.h"
#include "launcher/gui/views.h"
#include "launcher/model/model.h"
#include "launcher/netplay/mod_views.h"
#include "launcher/netplay/url_link.h"

namespace {

// The array reference lets N be deduced, so text that is too long is cut and still ends in a null.
// Going through "%s" also keeps percent signs in the text literal, which the test with "%s%n%x" in
// its names depends on.
template <size_t N>
void put(char (&field)[N], const char* text) {
    std::snprintf(field, N, "%s", text);
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The logged text without its spaces (the log puts a space between items on one line).
std::string squash(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != ' ') out += c;
    return out;
}

// The visible characters a window drew in the last frame, in drawing order (spaces draw nothing).
// Popups end ImGui's logging, so their text is read back from the glyph quads of their draw list.
std::string drawn_text(ImGuiWindow* w) {
    // Each glyph is recognised by its texture coordinates in the font atlas. That works only for
    // text drawn with the current font, and the result has no spaces or line breaks: two rows
    // "1.0" and "1.1" read back as "1.01.1".
    ImFont* font = ImGui::GetFont();
    std::string out;
    const ImVector<ImDrawVert>& v = w->DrawList->VtxBuffer;
    // The index moves by one vertex when nothing matches, because frames, backgrounds and other
    // shapes need not come in groups of four. The bound keeps v[i + 2] inside the buffer.
    for (int i = 0; i + 2 < v.Size; ++i) {
        for (const ImFontGlyph& g : font->Glyphs) {
            // Vertices i and i + 2 are opposite corners of a quad, so comparing these two with the
            // glyph's top-left and bottom-right coordinates identifies the whole quad.
            if (!g.Visible || v[i].uv.x != g.U0 || v[i].uv.y != g.V0 || v[i + 2].uv.x != g.U1 || v[i + 2].uv.y != g.V1)
                continue;
            // A character outside ASCII is left out of the result, but its quad is still skipped
            // below.
            if (g.Codepoint < 0x80) out += static_cast<char>(g.Codepoint);
            // Together with the loop's own ++i this steps over all four vertices of the matched
            // quad, so one glyph is not read twice.
            i += 3;
            break;
        }
    }
    return out;
}

// A mod manager in memory. Every call that changes something is logged as one line; a call can
// be refused by naming it in `refuse`.
struct FakeMods {
    struct Package {
        RecompLauncherCModPackage record{};
        std::vector<RecompLauncherCModOption> options{};
        // One list serves every option of the package: package_choice_at ignores the option it is
        // given.
        std::vector<RecompLauncherCModChoice> choices{};
        std::vector<RecompLauncherCModVersion> versions{};
    };
    struct Feature {
        RecompLauncherCModFeature record{};
        std::vector<RecompLauncherCModOption> options{};
        std::vector<RecompLauncherCModFile> files{};
        std::vector<RecompLauncherCModDiagnostic> findings{};
    };
    std::vector<Package> packages;
    std::vector<Feature> features;
    std::vector<std::string> log;
    std::vector<std::string> refuse;  // call names that return 0
    std::string error;
    RecompLauncherCModCallbacks table{};

    static FakeMods& self(void* u) { return *static_cast<FakeMods*>(u); }
    // Logs the line before it looks at `refuse`, so a refused call still leaves its trace. With
    // refuse = {"enable"}, a click on the box logs "enable a 0" and the view gets 0 back. Tests
    // use this to tell "asked and refused" from "never asked".
    bool ok(const std::string& call, const std::string& line) {
        log.push_back(line);
        for (const std::string& r : refuse)
            if (r == call) return false;
        return true;
    }
    // Finds the stored package by the id in the record the view passes back, since the view holds
    // a copy and not the stored object. The pointer goes into `packages`; an unknown id gives
    // null, which the callbacks turn into 0.
    Package* package(const RecompLauncherCModPackage* p) {
        for (Package& k : packages)
            if (!std::strcmp(k.record.id, p->id)) return &k;
        return nullptr;
    }
    // Both ids must match, so two packages may each have a feature with the same id.
    Feature* feature(const char* pkg, const char* id) {
        for (Feature& f : features)
            if (!std::strcmp(f.record.package_id, pkg) && !std::strcmp(f.record.id, id)) return &f;
        return nullptr;
    }

    FakeMods() {
        // A seventeenth element would make the vector reallocate and leave those references
        // dangling, so a test that keeps one must stay within 16.
        packages.reserve(16);  // tests keep references to what they added
        features.reserve(16);
        // The callbacks are lambdas without captures, so that they convert to plain function
        // pointers; they get back to this object through user_data. A copied or moved FakeMods
        // would still point at the old object.
        table.user_data = this;
        table.package_count = [](void* u) { return static_cast<int>(self(u).packages.size()); };
        table.package_at = [](void* u, int i, RecompLauncherCModPackage* out) {
            if (i < 0 || i >= static_cast<int>(self(u).packages.size())) return 0;
            *out = self(u).packages[i].record;
            return 1;
        };
        // There is no callback that counts options. The count is in the record's option_count, so
        // a test that adds options has to set that field to match.
        table.package_option_at = [](void* u, const RecompLauncherCModPackage* p, int i,
                                     RecompLauncherCModOption* out) {
            Package* k = self(u).package(p);
            if (!k || i < 0 || i >= static_cast<int>(k->options.size())) return 0;
            *out = k->options[i];
            return 1;
        };
        table.package_choice_at = [](void* u, const RecompLauncherCModPackage* p, const RecompLauncherCModOption*,
                                     int i, RecompLauncherCModChoice* out) {
            Package* k = self(u).package(p);
            if (!k || i < 0 || i >= static_cast<int>(k->choices.size())) return 0;
            *out = k->choices[i];
            return 1;
        };
        table.version_count = [](void* u, const RecompLauncherCModPackage* p) {
            Package* k = self(u).package(p);
            return k ? static_cast<int>(k->versions.size()) : 0;
        };
        table.version_at = [](void* u, const RecompLauncherCModPackage* p, int i, RecompLauncherCModVersion* out) {
            Package* k = self(u).package(p);
            if (!k || i < 0 || i >= static_cast<int>(k->versions.size())) return 0;
            *out = k->versions[i];
            return 1;
        };
        table.install_package = [](void* u, const char* path) {
            return self(u).ok("install", std::string("install ") + path) ? 1 : 0;
        };
        // Only logs the request; the package stays in `packages`. The removal test relies on this
        // when it reads the record again after the click.
        table.remove_package = [](void* u, const RecompLauncherCModPackage* p, const char* version) {
            return self(u).ok("remove", std::string("remove ") + p->id + " " + version) ? 1 : 0;
        };
        // Leaves record.enabled as it was, unlike set_feature_enabled below, so a later frame
        // still draws the old state.
        table.set_package_enabled = [](void* u, const RecompLauncherCModPackage* p, int on) {
            return self(u).ok("enable", std::string("enable ") + p->id + " " + std::to_string(on)) ? 1 : 0;
        };
        table.select_version = [](void* u, const RecompLauncherCModPackage* p, const RecompLauncherCModVersion* v) {
            return self(u).ok("version", std::string("version ") + p->id + " " + v->version) ? 1 : 0;
        };
        table.set_package_option = [](void* u, const RecompLauncherCModPackage* p, const RecompLauncherCModOption* o,
                                      const char* value) {
            return self(u).ok("option", std::string("option ") + p->id + " " + o->key + "=" + value) ? 1 : 0;
        };
        // The pointer goes straight into `error` and holds only until that string is changed or
        // destroyed.
        table.last_error = [](void* u) { return self(u).error.c_str(); };
    }

    // Kept out of the constructor because the package view behaves differently once these
    // functions exist: its rows lose their state tags and the detail loses its controls. A test
    // calls this to get that second form.
    void add_feature_interface() {
        table.feature_count = [](void* u) { return static_cast<int>(self(u).features.size()); };
        table.feature_at = [](void* u, int i, RecompLauncherCModFeature* out) {
            if (i < 0 || i >= static_cast<int>(self(u).features.size())) return 0;
            *out = self(u).features[i].record;
            return 1;
        };
        table.feature_option_at = [](void* u, const char* pkg, const char* id, int i, RecompLauncherCModOption* out) {
            Feature* f = self(u).feature(pkg, id);
            if (!f || i < 0 || i >= static_cast<int>(f->options.size())) return 0;
            *out = f->options[i];
            return 1;
        };
        table.set_feature_enabled = [](void* u, const char* pkg, const char* id, int on) {
            FakeMods& m = self(u);
            if (!m.ok("feature", std::string("feature ") + pkg + "/" + id + " " + std::to_string(on))) return 0;
            // The record changes only after the call was accepted, so the next frame draws the new
            // state on success and the old one after a refusal.
            if (Feature* f = m.feature(pkg, id)) f->record.enabled = on;
            return 1;
        };
        table.set_feature_option = [](void* u, const char* pkg, const char* id, const RecompLauncherCModOption* o,
                                      const char* value) {
            return self(u).ok("feature_option",
                              std::string("feature_option ") + pkg + "/" + id + " " + o->key + "=" + value)
                       ? 1
                       : 0;
        };
        table.file_count = [](void* u, const char* pkg, const char* id) {
            Feature* f = self(u).feature(pkg, id);
            return f ? static_cast<int>(f->files.size()) : 0;
        };
        table.file_at = [](void* u, const char* pkg, const char* id, int i, RecompLauncherCModFile* out) {
            Feature* f = self(u).feature(pkg, id);
            if (!f || i < 0 || i >= static_cast<int>(f->files.size())) return 0;
            *out = f->files[i];
            return 1;
        };
        table.set_file = [](void* u, const char* pkg, const char* id, const char* slot, const char* path) {
            return self(u).ok("file", std::string("file ") + pkg + "/" + id + " " + slot + "=" + path) ? 1 : 0;
        };
        table.validation_count = [](void* u, const char* pkg, const char* id) {
            Feature* f = self(u).feature(pkg, id);
            return f ? static_cast<int>(f->findings.size()) : 0;
        };
        table.validation_at = [](void* u, const char* pkg, const char* id, int i, RecompLauncherCModDiagnostic* out) {
            Feature* f = self(u).feature(pkg, id);
            if (!f || i < 0 || i >= static_cast<int>(f->findings.size())) return 0;
            *out = f->findings[i];
            return 1;
        };
    }

    // Returns the stored element, not the local copy, so a test can go on filling it in, as in
    // add_package(...).versions = {...}. Fields not set here are zero from the record's
    // initializer: not removable, no notice, no options.
    Package& add_package(const char* id, const char* name, const char* version, bool enabled = true) {
        Package k;
        put(k.record.id, id);
        put(k.record.name, name);
        put(k.record.version, version);
        k.record.enabled = enabled;
        packages.push_back(k);
        return packages.back();
    }
    Feature& add_feature(const char* pkg, const char* id, const char* group, const char* name, bool enabled = true) {
        Feature f;
        put(f.record.package_id, pkg);
        put(f.record.id, id);
        put(f.record.group, group);
        put(f.record.name, name);
        f.record.enabled = enabled;
        features.push_back(f);
        return features.back();
    }
};

// Starts from a zeroed record, so read_only and the other fields not passed in are off until a
// test sets them.
RecompLauncherCModOption option(const char* key, const char* label, const char* group, int32_t type,
                                const char* value) {
    RecompLauncherCModOption o{};
    put(o.key, key);
    put(o.label, label);
    put(o.group, group);
    put(o.value, value);
    o.type = type;
    return o;
}

// The Mods view drawn over a fake table in headless frames, with the means to find and click
// its widgets by their ImGui ids.
struct ModsScreen {
    // Declared before the model, and so destroyed after it: model->mods points into this object.
    // The constructor sets that pointer to mods.table, which is why a screen must not be copied or
    // moved.
    FakeMods mods;
    std::unique_ptr<LauncherModel> model{new LauncherModel()};
    LauncherTheme theme = launcher_theme_for_system("gba");
    ImGuiFrameFixture fx;
    bool features_view = false;

    ModsScreen() {
        // No desktop dialog: pickers open the built-in browser, which the tests answer.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        model->mods = &mods.table;
    }
    // Cancels a picker that a failed assertion may have left open. The picker is global and
    // finishing it can reach the model, so this has to happen here, while the members still exist.
    ~ModsScreen() { builtin_picker_finish(nullptr); }

    void draw() {
        if (features_view) draw_mod_features(model.get(), &theme);
        else draw_mod_packages(model.get(), &theme);
    }
    // Draws one frame and returns the text ImGui logged in it. The result is empty when the view
    // drew nothing.
    std::string frame() {
        return fx.frame([&] { draw(); });
    }

    // The window drawn in the last frame whose name is name_part, else the first that contains it.
    static ImGuiWindow* window(const char* name_part) {
        // The exact name goes first because ImGui builds a child window's name from its parent's.
        // A search for "##fixture" by content alone could stop at a child such as the package
        // list.
        for (ImGuiWindow* w : GImGui->Windows)
            if (w->Active && std::strcmp(w->Name, name_part) == 0) return w;
        for (ImGuiWindow* w : GImGui->Windows)
            if (w->Active && has(w->Name, name_part)) return w;
        return nullptr;
    }
    // The id of a widget in the window, under the given id scopes (texts, or "#<n>" for an index).
    static ImGuiID id_in(ImGuiWindow* w, std::initializer_list<std::string> path) {
        // Repeats how ImGui derives an id: the window's id is the first seed, and each scope is
        // hashed with the result so far. The path must therefore list the same scopes, in the same
        // order, as the view pushes them.
        ImGuiID seed = w->ID;
        for (const std::string& part : path) {
            // "#1" stands for the integer 1 and is hashed as the bytes of an int, as PushID(int)
            // does. "##package" is an ordinary label, which the test of the second character keeps
            // apart.
            if (part.size() > 1 && part[0] == '#' && part[1] != '#') {
                int n = std::atoi(part.c_str() + 1);
                seed = ImHashData(&n, sizeof n, seed);
            } else {
                seed = ImHashStr(part.c_str(), 0, seed);
            }
        }
        return seed;
    }
    // Moves the mouse over the window until the widget reports hover; its position, if found.
    std::optional<ImVec2> locate(const char* window_part, std::initializer_list<std::string> path) {
        // A frame is needed before the lookup, because windows and their rectangles exist only
        // after the view has drawn its present state.
        frame();
        ImGuiWindow* w = window(window_part);
        if (!w) return std::nullopt;
        ImGuiID id = id_in(w, path);
        ImRect r = w->Rect();
        // Steps 14 pixels across and 8 down and draws a frame at each point, since ImGui works out
        // the hovered id while drawing. A widget smaller than a step can be missed, and one
        // scrolled out of the window is not reached. An empty result therefore means "not found in
        // the visible part", which the tests take as absent.
        for (float y = r.Min.y + 3; y < r.Max.y; y += 8)
            for (float x = r.Min.x + 4; x < r.Max.x; x += 14) {
                ImGui::GetIO().MousePos = ImVec2(x, y);
                frame();
                if (GImGui->HoveredId == id) return ImVec2(x, y);
            }
        return std::nullopt;
    }
    bool click(const char* window_part, std::initializer_list<std::string> path) {
        std::optional<ImVec2> at = locate(window_part, path);
        if (!at) return false;
        click_at(*at);
        return true;
    }
    void click_at(ImVec2 at) {
        fx.click(at.x, at.y, [&] { draw(); });
        // Moves the mouse away and draws again, so that the click's effects are on screen and no
        // hover or tooltip from it reaches the next check.
        ImGui::GetIO().MousePos = ImVec2(-1000, -1000);
        frame();
    }
    std::string status() const { return model->status_text; }
};

// Parts of child window names. ImGui joins parent and child with a slash and adds an underscore
// and the id in hex, so the slash and the final underscore keep one list from matching another.
constexpr const char* kList = "/##mod_list_";
constexpr const char* kDetail = "/##mod_detail_";
constexpr const char* kFeatureList = "/##mod_feature_list_";
constexpr const char* kFeatureDetail = "/##mod_feature_detail_";

// ---- Packages ----

TEST(ModPackagesView, DrawsNothingWithoutTheTableOrItsListingFunctions) {
    struct Case {
        const char* what;
        std::function<void(ModsScreen&)> setup;
    } cases[] = {
        {"no table", [](ModsScreen& s) { s.model->mods = nullptr; }},
        {"no package_count", [](ModsScreen& s) { s.mods.table.package_count = nullptr; }},
        {"no package_at", [](ModsScreen& s) { s.mods.table.package_at = nullptr; }},
    };
    for (const Case& c : cases) {
        ModsScreen s;
        s.mods.add_package("a", "Alpha", "1.0");
        c.setup(s);
        EXPECT_EQ(s.frame(), "") << c.what;
    }
    // Called with no model and no theme, outside a frame: it has to return before it reads the
    // model or draws.
    draw_mod_packages(nullptr, nullptr);
}

TEST(ModPackagesView, RowsCarryTheStateTagAndTheDetailItsControlsOnlyWithoutFeatures) {
    for (bool features : {false, true}) {
        ModsScreen s;
        if (features) s.mods.add_feature_interface();
        s.mods.add_package("a", "Alpha", "1.0", true);
        auto& beta = s.mods.add_package("b", "Beta", "2.5", false);
        beta.options.push_back(option("speed", "Speed boost", "", kModOptionBool, "false"));
        beta.record.option_count = 1;
        // The detail pane shows this package, so "Speed boost" can only come from Beta's options.
        s.model->selected_package = 1;
        std::string text = s.frame();
        EXPECT_TRUE(has(text, "Alpha")) << text;
        EXPECT_EQ(has(text, "1.0  [enabled]"), !features) << text;
        EXPECT_EQ(has(text, "2.5  [disabled]"), !features) << text;
        // The search is case-sensitive: "Enabled" finds the checkbox label in the detail but not
        // the row tags "[enabled]" and "[disabled]".
        EXPECT_EQ(has(text, "Enabled"), !features) << text;
        EXPECT_EQ(has(text, "Speed boost"), !features) << text;
        EXPECT_TRUE(has(text, "Install .tandemod")) << text;
    }
}

TEST(ModPackagesView, InstallPicksAPackageFileAndReportsTheOutcome) {
    // A null or empty package_extension falls back to ".tandemod", while ".zipmod" changes both
    // the button and the file pattern. When the install fails, the status is the table's last
    // error, or a general sentence if that error is empty. A cancelled pick leaves the status
    // empty.
    struct Case {
        const char* extension;
        const char* pick;  // null: cancelled
        bool refuse;
        const char* error;
        bool no_slot;
        const char* button;
        const char* pattern;
        const char* status;
    } cases[] = {
        {nullptr, "/tmp/x.tandemod", false, "", false, "Install .tandemod", "*.tandemod",
         "Package installed. Changes apply when you press PLAY."},
        {".zipmod", "/tmp/y.zipmod", false, "", false, "Install .zipmod", "*.zipmod",
         "Package installed. Changes apply when you press PLAY."},
        {"", "/tmp/x.tandemod", true, "manifest is broken", false, "Install .tandemod", "*.tandemod",
         "manifest is broken"},
        {nullptr, "/tmp/x.tandemod", true, "", false, "Install .tandemod", "*.tandemod", "The mod operation failed."},
        {nullptr, "/tmp/x.tandemod", false, "", true, "Install .tandemod", "*.tandemod", "The mod operation failed."},
        {nullptr, nullptr, false, "", false, "Install .tandemod", "*.tandemod", ""},
    };
    // Both views offer the install button, so each case runs once in each.
    for (bool features : {false, true}) {
        for (const Case& c : cases) {
            ModsScreen s;
            s.features_view = features;
            if (features) s.mods.add_feature_interface();
            s.mods.table.package_extension = c.extension;
            if (c.refuse) s.mods.refuse = {"install"};
            if (c.no_slot) s.mods.table.install_package = nullptr;
            s.mods.error = c.error;
            s.mods.add_package("a", "Alpha", "1.0");
            EXPECT_TRUE(has(s.frame(), c.button)) << c.button;
            // Also holds for the case without install_package: the button is there and the picker
            // opens, and the failure is reported only once a path comes back.
            ASSERT_TRUE(s.click("##fixture", {c.button})) << c.button;
            ASSERT_TRUE(g_picker.open) << c.button;
            EXPECT_STREQ(g_picker.title, "Install Mod Package");
            EXPECT_EQ(g_picker.filters, std::vector<std::string>{c.pattern});
            EXPECT_EQ(g_picker.filter_desc, "TandewickRecomp mod package (.tandemod)");
            builtin_picker_finish(c.pick);
            EXPECT_EQ(s.status(), c.status) << c.button << " " << (c.pick ? c.pick : "cancel");
            std::vector<std::string> expected;
            // A refused install is still expected in the log, because the fake logs before it
            // refuses. Nothing is logged after a cancel or when the table has no install function.
            if (c.pick && !c.no_slot) expected.push_back(std::string("install ") + c.pick);
            EXPECT_EQ(s.mods.log, expected);
        }
    }
}

TEST(ModPackagesView, SelectionMovesToTheFirstListedPackageButStaysWhenOnlyTheSearchHidesIt) {
    // With three packages, 7 and -3 are both out of range and become 0. In the release case "a" is
    // left out, so the first listed index is 1. In the last case the search shows only Alpha, yet
    // index 2 is kept: a search narrows the rows but does not change what is selected.
    struct Case {
        const char* what;
        int selected;
        bool release;  // package "a" has only developer features and so is not listed
        const char* search;
        int expected;
    } cases[] = {
        {"beyond the end", 7, false, "", 0},
        {"negative", -3, false, "", 0},
        {"unlisted package", 0, true, "", 1},
        {"hidden by the search", 2, false, "alpha", 2},
    };
    for (const Case& c : cases) {
        ModsScreen s;
        s.mods.add_feature_interface();
        s.mods.add_package("a", "Alpha", "1.0");
        s.mods.add_package("b", "Beta", "1.0");
        s.mods.add_package("c", "Gamma", "1.0");
        // "a" has this developer feature in every case, but only a release build conceals it and,
        // with it, the package.
        s.mods.add_feature("a", "probe", "", "Probe").record.dev_only = 1;
        s.mods.table.release_build = c.release;
        s.model->selected_package = c.selected;
        put(s.model->mod_search, c.search);
        std::string text = s.frame();
        EXPECT_EQ(s.model->selected_package, c.expected) << c.what;
        EXPECT_EQ(has(text, "Alpha"), !c.release) << c.what << "\n" << text;
    }
}

TEST(ModPackagesView, ASearchMatchingNothingKeepsTheDetailOnTheSelectedPackage) {
    ModsScreen s;
    s.mods.add_package("a", "Alpha", "1.0");
    s.mods.add_package("b", "Beta", "1.0");
    s.model->selected_package = 1;
    put(s.model->mod_search, "zzz");
    std::string text = s.frame();
    EXPECT_TRUE(has(text, "No matching packages.")) << text;
    // No row is left in the list, so "Beta" can only come from the detail pane.
    EXPECT_TRUE(has(text, "Beta")) << text;
    EXPECT_EQ(s.model->selected_package, 1);

    put(s.model->mod_search, "BET");  // ASCII letters fold
    text = s.frame();
    EXPECT_FALSE(has(text, "No matching packages.")) << text;
    EXPECT_FALSE(has(text, "Alpha")) << text;

    ModsScreen empty;
    text = empty.frame();
    EXPECT_TRUE(has(text, "No matching packages.")) << text;
    EXPECT_TRUE(has(text, "Install or select a package to configure it.")) << text;
}

TEST(ModPackagesView, ClickingARowSelectsItsPackage) {
    ModsScreen s;
    s.mods.add_package("a", "Alpha", "1.0");
    s.mods.add_package("b", "Beta", "1.0");
    // Rows are scoped by the package's index as an integer, so "#1" is the second package.
    ASSERT_TRUE(s.click(kList, {"#1", "##package"}));
    EXPECT_EQ(s.model->selected_package, 1);
    EXPECT_TRUE(has(s.frame(), "Beta"));
}

TEST(ModPackagesView, TheEnabledBoxAsksTheTableAndReportsARefusal) {
    struct Case {
        bool refuse;
        bool no_slot;
        const char* error;
        const char* status;
    } cases[] = {
        {false, false, "", ""},
        {true, false, "package is locked", "package is locked"},
        {false, true, "", "The mod operation failed."},
    };
    for (const Case& c : cases) {
        ModsScreen s;
        s.mods.add_package("a", "Alpha", "1.0", true);
        if (c.refuse) s.mods.refuse = {"enable"};
        if (c.no_slot) s.mods.table.set_package_enabled = nullptr;
        s.mods.error = c.error;
        ASSERT_TRUE(s.click(kDetail, {"Enabled"}));
        // The box is on at first, so a click asks for 0. A missing function gives the same kind of
        // failure report as a refusal, but there is no call to log.
        EXPECT_EQ(s.mods.log, c.no_slot ? std::vector<std::string>{} : std::vector<std::string>{"enable a 0"});
        EXPECT_EQ(s.status(), c.status);
    }
}

TEST(ModPackagesView, VersionsOfferARollbackWhenMoreThanOneIsInstalled) {
    auto version = [](const char* v, bool current) {
        RecompLauncherCModVersion r{};
        put(r.version, v);
        r.current = current;
        return r;
    };
    {
        ModsScreen s;
        // With a single version there is nothing to go back to, so the version box is not drawn at
        // all.
        s.mods.add_package("a", "Alpha", "1.0").versions = {version("1.0", true)};
        EXPECT_FALSE(s.locate(kDetail, {"##mod_version"}));
    }
    for (bool refuse : {false, true}) {
        ModsScreen s;
        s.mods.add_package("a", "Alpha", "1.1").versions = {version("1.0", false), version("1.1", true)};
        if (refuse) s.mods.refuse = {"version"};
        s.mods.error = "rollback failed";
        // The first click only opens the list. ImGui shows it in a popup window of its own, named
        // "##Combo_00" for the outermost combo, so the entries have to be looked up there and not
        // in the detail pane.
        ASSERT_TRUE(s.click(kDetail, {"##mod_version"}));
        s.frame();
        ImGuiWindow* list = ModsScreen::window("##Combo_00");
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(drawn_text(list), "1.01.1");
        ASSERT_TRUE(s.click("##Combo_00", {"#0", "##version"}));
        EXPECT_EQ(s.mods.log, std::vector<std::string>{"version a 1.0"});
        // The fake's error is set in both runs, so this also checks that a successful change does
        // not report an old error.
        EXPECT_EQ(s.status(), refuse ? "rollback failed" : "");
    }
}

TEST(ModPackagesView, RemovalAsksFirstAndMovesTheSelectionUp) {
    // Removing index 3 moves the selection to 2, while removing index 0 keeps it at 0 instead of
    // going to -1. After a refusal or a cancel the selection stays where it was.
    struct Case {
        int selected;
        bool confirm;
        bool refuse;
        int selected_after;
        const char* status;
    } cases[] = {
        {3, true, false, 2, ""},
        {0, true, false, 0, ""},
        {3, true, true, 3, "The mod operation failed."},
        {3, false, false, 3, ""},
    };
    for (const Case& c : cases) {
        ModsScreen s;
        for (const char* id : {"a", "b", "c", "d"}) s.mods.add_package(id, id, "1.0").record.removable = 1;
        put(s.mods.packages[c.selected].record.name, "Doomed");
        put(s.mods.packages[c.selected].record.version, "3.2");
        if (c.refuse) s.mods.refuse = {"remove"};
        s.model->selected_package = c.selected;
        ASSERT_TRUE(s.click(kDetail, {"Remove"}));
        s.frame();
        ImGuiWindow* modal = ModsScreen::window("Remove mod package?");
        ASSERT_NE(modal, nullptr);
        // Read from the popup's glyphs, so the title, the question and the two buttons run
        // together without spaces.
        EXPECT_EQ(drawn_text(modal), "Removemodpackage?RemoveDoomed3.2fromthisinstallation?CancelRemove");
        // The label "Remove" also belongs to the button in the detail pane. The ids differ because
        // each starts from its own window's id.
        ASSERT_TRUE(s.click("Remove mod package?", {c.confirm ? "Remove" : "Cancel"}));
        std::string id = s.mods.packages[c.selected].record.id;
        EXPECT_EQ(s.mods.log,
                  c.confirm ? std::vector<std::string>{"remove " + id + " 3.2"} : std::vector<std::string>{});
        EXPECT_EQ(s.model->selected_package, c.selected_after);
        EXPECT_EQ(s.status(), c.status);
        s.frame();
        // The popup closes after every outcome, also when the table refused the removal.
        EXPECT_EQ(ModsScreen::window("Remove mod package?"), nullptr);
    }
    ModsScreen fixed;
    fixed.mods.add_package("a", "Alpha", "1.0");
    EXPECT_FALSE(fixed.locate(kDetail, {"Remove"})) << "a package that cannot be removed has no button";
}

TEST(ModPackagesView, DetailShowsAuthorDescriptionSourceAndLicense) {
    ModsScreen s;
    auto& k = s.mods.add_package("a", "Alpha", "1.0");
    put(k.record.author, "Ann");
    put(k.record.description, "First line\nSecond line");
    put(k.record.source_url, "https://example.org/alpha");
    put(k.record.license, "MIT");
    put(k.record.notice, "Needs a restart");
    k.record.has_notice = 1;
    std::string text = s.frame();
    for (const char* part :
         {"by: ", "Ann", "First line", "Second line", "Source: ", "Project page", "License: MIT", "Needs a restart"})
        EXPECT_TRUE(has(text, part)) << part << "\n" << text;
    // Until now source_label was empty and the link read "Project page". The new label shows up in
    // the next frame because `k` refers to the stored record, which package_at hands out again
    // each time.
    put(k.record.source_label, "Code");
    EXPECT_TRUE(has(s.frame(), "Code"));
}

TEST(ModPackagesView, OptionsAreGroupedFilteredByTheSearchAndStoredThroughTheTable) {
    ModsScreen s;
    auto& k = s.mods.add_package("pkg", "Alpha", "1.0");
    // The groups run "", "Video", "Video", "". The last option comes back to the empty group after
    // a named one, which is what makes the "General" heading appear.
    k.options = {option("hud", "Show HUD", "", kModOptionBool, "false"),
                 option("res", "Resolution", "Video", kModOptionBool, "true"),
                 option("lock", "Locked", "Video", kModOptionBool, "false"),
                 option("mute", "Mute", "", kModOptionBool, "false")};
    k.options[2].read_only = 1;
    k.record.option_count = 4;
    std::string text = s.frame();
    // No heading before the first (empty) group; the empty group after a named one is "General".
    size_t video = text.find("Video"), general = text.find("General"), hud = text.find("Show HUD");
    ASSERT_NE(video, std::string::npos) << text;
    ASSERT_NE(general, std::string::npos) << text;
    EXPECT_LT(hud, video);
    EXPECT_LT(video, general);

    // "video" matches the group and so finds both of its options, though neither label contains
    // the word. "MUTE" finds one option whatever its case.
    struct Search {
        const char* query;
        std::vector<const char*> shown, hidden;
    } searches[] = {
        {"video", {"Resolution", "Locked"}, {"Show HUD", "Mute"}},
        {"MUTE", {"Mute"}, {"Show HUD", "Resolution"}},
        {"pkg", {"Show HUD", "Resolution", "Mute"}, {}},  // the package id finds every option
    };
    for (const Search& q : searches) {
        put(s.model->mod_search, q.query);
        text = s.frame();
        for (const char* l : q.shown) EXPECT_TRUE(has(text, l)) << q.query << ": " << l;
        for (const char* l : q.hidden) EXPECT_FALSE(has(text, l)) << q.query << ": " << l;
    }
    // The search has to be cleared first: a hidden option is not drawn, so the clicks below could
    // not find it.
    s.model->mod_search[0] = '\0';

    ASSERT_TRUE(s.click(kDetail, {"lock", "Locked"}));  // read-only is editable here
    // The option's key is the id scope and its label the widget, which keeps two options with
    // equal labels apart. The value was "false", so the click stores "true".
    ASSERT_TRUE(s.click(kDetail, {"hud", "Show HUD"}));
    EXPECT_EQ(s.mods.log, (std::vector<std::string>{"option pkg lock=true", "option pkg hud=true"}));
    s.mods.refuse = {"option"};
    s.mods.error = "value out of range";
    ASSERT_TRUE(s.click(kDetail, {"mute", "Mute"}));
    EXPECT_EQ(s.status(), "value out of range");
}

// ---- Text from packages, and links ----

TEST(ModViews, PackageTextIsShownAsPlainTextWithControlAndSpriteCodePointsMadeHarmless) {
    // A format directive, a control character, and a code point of the emoji sprite range.
    const char* raw = "Boss %s%n%x \x01 \xEE\x80\x85 end";
    // The directives stay as typed. The control character becomes a space, which with the spaces
    // on both sides of it makes three, and the sprite code point becomes U+FFFD.
    const char* shown = "Boss %s%n%x   \xEF\xBF\xBD end";
    {
        ModsScreen s;
        auto& k = s.mods.add_package("a", raw, "1.0");
        put(k.record.author, raw);
        put(k.record.description, raw);
        std::string text = s.frame();
        EXPECT_FALSE(has(text, "\x01")) << text;
        EXPECT_FALSE(has(text, "\xEE\x80\x85")) << text;
        size_t count = 0;
        for (size_t at = text.find(shown); at != std::string::npos; at = text.find(shown, at + 1)) ++count;
        EXPECT_EQ(count, 4u) << text;  // row, title, author, description
    }
    {
        ModsScreen s;
        s.features_view = true;
        s.mods.add_feature_interface();
        auto& f = s.mods.add_feature("p", "f", raw, raw);
        put(f.record.warning, raw);
        f.record.has_warning = 1;
        put(f.record.package_name, raw);
        std::string text = s.frame();
        EXPECT_FALSE(has(text, "\x01")) << text;
        EXPECT_FALSE(has(text, "\xEE\x80\x85")) << text;
        EXPECT_TRUE(has(text, shown)) << text;
    }
    {
        // A field filled to its last byte is cut there, not read on into the next field.
        ModsScreen s;
        auto& k = s.mods.add_package("a", "", "1.0");
        // Leaves the field without a terminating null, so the view has to stop at the field's size
        // by itself.
        std::memset(k.record.name, 'N', sizeof k.record.name);
        put(k.record.author, "Zed");
        std::string text = s.frame();
        // The line breaks on both sides make the check exact: a line of 127 letters, no more and
        // no fewer.
        EXPECT_TRUE(has(text, "\n" + std::string(127, 'N') + "\n")) << text;
        EXPECT_FALSE(has(text, "NZed")) << text;
    }
    // A status text from the product is shown the same way.
    ModsScreen s;
    s.mods.add_package("a", "Alpha", "1.0");
    // One match is enough here, because the package is plain "Alpha" and only the status holds
    // this text.
    put(s.model->status_text, raw);
    EXPECT_TRUE(has(s.frame(), shown));
}

// At namespace scope so that the opener, a lambda without captures, can write to it. It is cleared
// before each click, so each case sees only its own addresses.
std::vector<std::string> g_opened;

TEST(ModViews, AuthorLinksAndSourceLinksOpenOnlyWebAddresses) {
    launcher_set_url_opener([](const char* url) {
        g_opened.push_back(url);
        return true;
    });
    // One link for each outcome: a web address, a file address, a name without an address, and a
    // name that the author text does not contain.
    RecompLauncherCModAuthorLink links[4]{};
    put(links[0].name, "Ann");
    put(links[0].url, "https://ann.example");
    put(links[1].name, "Bob");
    put(links[1].url, "file:///etc/passwd");
    put(links[2].name, "Cy");   // no address: plain text
    put(links[3].name, "Dee");  // not in the text
    put(links[3].url, "https://dee.example");
    const char* author = "Ann, Bob and Cy";
    ImGuiFrameFixture fx;
    LauncherTheme theme = launcher_theme_for_system("gba");
    ImVec2 top;
    auto draw = [&] {
        // Noted before anything is drawn, so the click positions below can be worked out from
        // where the text starts.
        top = ImGui::GetCursorScreenPos();
        draw_linkified_mod_author(author, links, 4, &theme);
        draw_mod_source_link("", "javascript:alert(1)", &theme);
    };
    std::string text = fx.frame(draw);
    EXPECT_TRUE(has(squash(text), "by:Ann,BobandCy")) << text;
    EXPECT_TRUE(has(squash(text), "Source:Projectpage")) << text;
    float line = ImGui::GetTextLineHeightWithSpacing();
    // Measures the text before a word and adds 3 pixels to land inside that word: "by: Ann, "
    // gives a point on "Bob". The source link is on the next line, hence the added line height in
    // its case.
    auto x_of = [&](const char* before) { return top.x + ImGui::CalcTextSize(before).x + 3; };
    struct Case {
        float x, y;
        std::vector<std::string> opened;
    } cases[] = {
        {x_of("by: "), top.y + 4, {"https://ann.example"}},
        {x_of("by: Ann, "), top.y + 4, {}},
        {x_of("by: Ann, Bob and "), top.y + 4, {}},
        {x_of("Source: "), top.y + line + 4, {}},
    };
    for (const Case& c : cases) {
        g_opened.clear();
        fx.click(c.x, c.y, draw);
        EXPECT_EQ(g_opened, c.opened) << c.x;
    }
    // The opener is global, so it is reset here; otherwise later tests would go on writing to
    // g_opened.
    launcher_set_url_opener(nullptr);
}

// ---- Features ----

struct FeatureScreen : ModsScreen {
    FeatureScreen() {
        // The base constructor has already linked the model to the table, and nothing is drawn
        // before the first frame(), so adding the feature functions here is early enough.
        features_view = true;
        mods.add_feature_interface();
    }
};

TEST(ModFeaturesView, DrawsNothingWithoutTheWholeFeatureInterface) {
    // Each case takes away one function from a table that is otherwise filled. The view needs
    // these five together: with any one of them missing it draws nothing, even though a feature is
    // there to list.
    struct Case {
        const char* what;
        std::function<void(RecompLauncherCModCallbacks&)> drop;
    } cases[] = {
        {"feature_count", [](RecompLauncherCModCallbacks& t) { t.feature_count = nullptr; }},
        {"feature_at", [](RecompLauncherCModCallbacks& t) { t.feature_at = nullptr; }},
        {"feature_option_at", [](RecompLauncherCModCallbacks& t) { t.feature_option_at = nullptr; }},
        {"set_feature_enabled", [](RecompLauncherCModCallbacks& t) { t.set_feature_enabled = nullptr; }},
        {"set_feature_option", [](RecompLauncherCModCallbacks& t) { t.set_feature_option = nullptr; }},
    };
    for (const Case& c : cases) {
        FeatureScreen s;
        s.mods.add_feature("p", "f", "", "Feature");
        c.drop(s.mods.table);
        EXPECT_EQ(s.frame(), "") << c.what;
    }
    FeatureScreen none;
    none.model->mods = nullptr;
    EXPECT_EQ(none.frame(), "");
}

TEST(ModFeaturesView, ListsGroupsGeneralFirstWithMarkersTagsAndPackageLines) {
    FeatureScreen s;
    // Added in the order B, no group, A, while the view is expected to show General, A, B. The
    // headings therefore follow a sort and not the table.
    auto& b = s.mods.add_feature("pb", "fb", "B", "Bravo");
    put(b.record.package_name, "Pack B");
    put(b.record.package_version, "2.0");
    s.mods.add_feature("pe", "fe", "", "Echo").record.tier = 1;
    auto& a = s.mods.add_feature("pa", "fa", "A", "Alfa");
    a.record.tier = 2;
    a.record.has_warning = 1;
    std::string text = s.frame();
    // The ### marks belong to the logged heading. A search for a bare "A" would also match "Alfa".
    size_t general = text.find("### General ###"), ga = text.find("### A ###"), gb = text.find("### B ###");
    ASSERT_NE(general, std::string::npos) << text;
    ASSERT_NE(ga, std::string::npos) << text;
    ASSERT_NE(gb, std::string::npos) << text;
    EXPECT_LT(general, ga);
    EXPECT_LT(ga, gb);
    EXPECT_TRUE(has(text, "EXP")) << text;
    EXPECT_TRUE(has(text, "DEV")) << text;
    EXPECT_TRUE(has(text, "!")) << text;
    EXPECT_TRUE(has(text, "Pack B  2.0")) << text;
    EXPECT_TRUE(has(text, "\npa\n")) << "package id when the name is empty\n" << text;

    ASSERT_TRUE(s.click(kFeatureList, {"pb", "fb", "##feature"}));
    // selected_feature is the index in the table and not the row on screen: Bravo is drawn last
    // but is 0, and Alfa is 2.
    EXPECT_EQ(s.model->selected_feature, 0);
    ASSERT_TRUE(s.click(kFeatureList, {"pa", "fa", "##feature"}));
    EXPECT_EQ(s.model->selected_feature, 2);
    text = s.frame();
    EXPECT_TRUE(has(text, "DEVELOPER")) << text;
    EXPECT_TRUE(has(text, "Released builds do not include it")) << text;
}

TEST(ModFeaturesView, TheRowSwitchAsksTheTableAndReportsARefusal) {
    for (bool refuse : {false, true}) {
        FeatureScreen s;
        s.mods.add_feature("p", "f", "", "Feature", true);
        if (refuse) s.mods.refuse = {"feature"};
        s.mods.error = refuse ? "feature is required by another" : "";
        ASSERT_TRUE(s.click(kFeatureList, {"p", "f", "##enabled"}));
        // The switch starts on, so one click asks for 0. A refused request is logged in the same
        // way.
        EXPECT_EQ(s.mods.log, std::vector<std::string>{"feature p/f 0"});
        EXPECT_EQ(s.status(), refuse ? "feature is required by another" : "");
    }
}

// Only features that are not yet in the wanted state are changed, so "Disable all" skips "c" and
// "Enable all" touches nothing else. In the third case "a" is switched off, "b" is refused, and
// "a" is switched on again, which gives the third log line. The status is then the table's error.
TEST(ModFeaturesView, EnableAndDisableAllReportAndUndoARefusal) {
    struct Case {
        const char* button;
        int refuse_at;  // -1: none
        std::vector<std::string> log;
        const char* status;
    } cases[] = {
        {"Disable all", -1, {"feature p/a 0", "feature p/b 0"}, "All mod features disabled. Changes apply on PLAY."},
        {"Enable all", -1, {"feature p/c 1"}, "All mod features enabled. Changes apply on PLAY."},
        {"Disable all", 1, {"feature p/a 0", "feature p/b 0", "feature p/a 1"}, "busy"},
    };
    for (const Case& c : cases) {
        FeatureScreen s;
        s.mods.add_feature("p", "a", "", "A", true);
        s.mods.add_feature("p", "b", "", "B", true);
        s.mods.add_feature("p", "c", "", "C", false);
        s.mods.error = "busy";
        if (c.refuse_at >= 0) {
            // The second change is refused: wrap the switch to count calls.
            static int calls;
            // The counters are static so that the lambda can use them without a capture. They
            // outlive one pass of the loop, so each case has to set them again.
            calls = 0;
            static int refuse_at;
            refuse_at = c.refuse_at;
            // Logs in the same form as the fake's own function, but leaves record.enabled alone.
            s.mods.table.set_feature_enabled = [](void* u, const char* pkg, const char* id, int on) {
                FakeMods& m = FakeMods::self(u);
                m.log.push_back(std::string("feature ") + pkg + "/" + id + " " + std::to_string(on));
                return calls++ == refuse_at ? 0 : 1;
            };
        }
        ASSERT_TRUE(s.click("##fixture", {c.button})) << c.button;
        EXPECT_EQ(s.mods.log, c.log) << c.button;
        EXPECT_EQ(s.status(), c.status);
    }
}

TEST(ModFeaturesView, SearchAndEmptyListTexts) {
    FeatureScreen s;
    // The word searched for below is not in the name "Alpha"; the match comes from tier 1, which
    // the view calls experimental.
    s.mods.add_feature("p", "a", "", "Alpha").record.tier = 1;
    s.mods.add_feature("p", "b", "", "Beta");
    s.model->selected_feature = 1;
    put(s.model->mod_search, "experimental");
    std::string text = s.frame();
    EXPECT_TRUE(has(text, "Alpha")) << text;
    EXPECT_EQ(s.model->selected_feature, 1) << "a listed selection stays while the search hides it";
    put(s.model->mod_search, "nothing like it");
    text = s.frame();
    EXPECT_TRUE(has(text, "No matching features.")) << text;
    // No package name was set, so the detail falls back to the package id "p".
    EXPECT_TRUE(has(text, "From p")) << "the detail stays on the selection\n" << text;

    FeatureScreen none;
    text = none.frame();
    EXPECT_TRUE(has(text, "No mod features installed.")) << text;
    EXPECT_TRUE(has(text, "Install or select a feature to configure it.")) << text;

    FeatureScreen released;  // only a developer feature, concealed
    released.mods.add_feature("p", "dev", "", "Probe").record.dev_only = 1;
    released.mods.table.release_build = 1;
    text = released.frame();
    // A concealed feature counts as not installed: the text is the one for an empty list and not
    // the one for a search without matches.
    EXPECT_TRUE(has(text, "No mod features installed.")) << text;
    EXPECT_FALSE(has(text, "Probe")) << text;
}

TEST(ModFeaturesView, DetailShowsOriginTierCameraWarningAndValidation) {
    FeatureScreen s;
    auto& f = s.mods.add_feature("p", "cam", "Camera", "Free Look", true);
    put(f.record.package_name, "Looker");
    put(f.record.package_version, "0.3");
    f.record.tier = 1;
    f.record.camera_input = 1;
    // has_warning stays 0 here, and the detail is still expected to show the text.
    put(f.record.warning, "Heavy on slow machines");
    RecompLauncherCModDiagnostic d1{}, d2{};
    d1.severity = 2;
    put(d1.message, "Hook clashes");
    put(d1.resource, "maps/a.bin");
    put(d1.related_a, "one");
    put(d1.related_b, "two");
    put(d2.message, "Only a note");
    // With only the second related name set, the line reads "Also involved: three", without the
    // slash that joins two names.
    put(d2.related_b, "three");
    f.findings = {d1, d2};
    std::string text = s.frame();
    for (const char* part :
         {"From Looker 0.3", "EXPERIMENTAL", "Works, but has not been validated", "3D camera controls",
          "This mod adds live camera input.", "Review Camera Bindings", "Heavy on slow machines", "Validation",
          "Hook clashes", "Resource: maps/a.bin", "Also involved: one / two", "Only a note", "Also involved: three"})
        EXPECT_TRUE(has(text, part)) << part << "\n" << text;

    // The button leads away from this view by changing the model: view becomes 2 and the first
    // player is selected.
    ASSERT_TRUE(s.click(kFeatureDetail, {"Review Camera Bindings"}));
    EXPECT_EQ(s.model->view, 2);
    EXPECT_EQ(s.model->selected_player, 0);

    // Once the feature is off, a hint to enable it takes the place of the button. The record is
    // changed directly, so the next frame picks it up.
    s.mods.features[0].record.enabled = 0;
    s.mods.features[0].record.dev_only = 0;
    text = s.frame();
    EXPECT_TRUE(has(text, "Enable this feature to expose its camera bindings on the Controller page.")) << text;
    EXPECT_FALSE(has(text, "Review Camera Bindings")) << text;
}

TEST(ModFeaturesView, FileSlotsPickFilesOrFoldersAndClearOptionalChoices) {
    auto slot = [](const char* id, const char* label, const char* kind, bool required, const char* path) {
        RecompLauncherCModFile f{};
        put(f.id, id);
        put(f.label, label);
        put(f.kind, kind);
        put(f.path, path);
        // The empty piece between the two commas is dropped, so the file cases expect exactly
        // "*.bin" and "*.img". Folder slots carry the same patterns but pass none to the picker.
        put(f.patterns, "*.bin,,*.img");
        put(f.filter_description, "Disc images");
        f.required = required;
        return f;
    };
    // The button says "Select" while the path is empty and "Change" once there is one. The kinds
    // "folder" and "directory" both open a folder picker, while "file" and an empty kind open a
    // file picker.
    struct Case {
        const char* what;
        RecompLauncherCModFile file;
        const char* button;
        int kind;
        std::vector<std::string> filters;
        bool refuse;
        const char* status;
    } cases[] = {
        {"folder",
         slot("dir", "Music folder", "folder", true, ""),
         "Select folder",
         kPickFolder,
         {},
         false,
         "Music folder verified. Changes apply on PLAY."},
        {"directory",
         slot("dir", "Textures", "directory", false, "/a/b"),
         "Change folder",
         kPickFolder,
         {},
         false,
         "Textures verified. Changes apply on PLAY."},
        {"file",
         slot("img", "Disc image", "", true, ""),
         "Select file",
         kPickOpenFile,
         {"*.bin", "*.img"},
         false,
         "Disc image verified. Changes apply on PLAY."},
        {"refused",
         slot("img", "Disc image", "file", true, "/x/y.bin"),
         "Change file",
         kPickOpenFile,
         {"*.bin", "*.img"},
         true,
         "checksum mismatch"},
    };
    for (const Case& c : cases) {
        FeatureScreen s;
        s.mods.add_feature("p", "f", "", "F").files = {c.file};
        if (c.refuse) s.mods.refuse = {"file"};
        s.mods.error = "checksum mismatch";
        std::string text = s.frame();
        EXPECT_TRUE(has(text, "Files")) << text;
        EXPECT_TRUE(has(text, c.button)) << c.what << "\n" << text;
        // The slot's id is the scope and the button text the widget, so several slots can each
        // have a button with the same text.
        ASSERT_TRUE(s.click(kFeatureDetail, {c.file.id, c.button})) << c.what;
        ASSERT_TRUE(g_picker.open) << c.what;
        EXPECT_EQ(g_picker.kind, c.kind) << c.what;
        EXPECT_STREQ(g_picker.title, c.file.label);
        EXPECT_EQ(g_picker.filters, c.filters) << c.what;
        builtin_picker_finish("/chosen/thing");
        EXPECT_EQ(s.mods.log, std::vector<std::string>{std::string("file p/f ") + c.file.id + "=/chosen/thing"});
        EXPECT_EQ(s.status(), c.status) << c.what;
    }

    FeatureScreen s;
    auto optional_slot = slot("opt", "Soundtrack", "", false, "/music/track.ogg");
    optional_slot.verified = 1;
    put(optional_slot.display, "Verified OST");
    s.mods.add_feature("p", "f", "", "F").files = {optional_slot, slot("req", "Base", "", true, "/x/base.bin"),
                                                   slot("empty", "Extra", "", false, "")};
    std::string text = s.frame();
    for (const char* part :
         {"Soundtrack (optional)", "Verified OST", "track.ogg", "Base", "base.bin", "Extra (optional)", "Not selected"})
        EXPECT_TRUE(has(text, part)) << part << "\n" << text;
    // "Clear selection" needs both an optional slot and a path. "req" has a path but is required,
    // and "empty" is optional but has no path.
    EXPECT_FALSE(s.locate(kFeatureDetail, {"req", "Clear selection"})) << "a required slot is never cleared";
    EXPECT_FALSE(s.locate(kFeatureDetail, {"empty", "Clear selection"})) << "nothing to clear";
    ASSERT_TRUE(s.click(kFeatureDetail, {"opt", "Clear selection"}));
    // Clearing goes through the same set_file call as choosing, with an empty path, so the log
    // line ends right after "opt=".
    EXPECT_EQ(s.mods.log, std::vector<std::string>{"file p/f opt="});
    EXPECT_EQ(s.status(), "Soundtrack selection cleared. Changes apply on PLAY.");
}

TEST(ModFeaturesView, OptionsAreGroupedAndReadOnlyOnesNeverStored) {
    FeatureScreen s;
    auto& f = s.mods.add_feature("p", "f", "", "F");
    f.options = {option("fast", "Fast mode", "", kModOptionBool, "false"),
                 option("fixed", "Fixed", "Rules", kModOptionBool, "false"),
                 option("late", "Late", "", kModOptionBool, "false")};
    f.options[1].read_only = 1;
    f.record.option_count = 3;
    std::string text = s.frame();
    // No heading before the first (empty) group; the empty group after a named one is "Configuration".
    size_t fast = text.find("Fast mode"), rules = text.find("Rules"), conf = text.find("Configuration");
    ASSERT_NE(rules, std::string::npos) << text;
    ASSERT_NE(conf, std::string::npos) << text;
    EXPECT_LT(fast, rules);
    EXPECT_LT(rules, conf);

    // The click returning true shows that the widget was found and pressed, so the empty log below
    // means the press was ignored. In the package view the same flag does not stop an edit.
    ASSERT_TRUE(s.click(kFeatureDetail, {"fixed", "Fixed"}));
    EXPECT_TRUE(s.mods.log.empty());
    ASSERT_TRUE(s.click(kFeatureDetail, {"fast", "Fast mode"}));
    EXPECT_EQ(s.mods.log, std::vector<std::string>{"feature_option p/f fast=true"});
    s.mods.refuse = {"feature_option"};
    // With no error text from the table, the general failure sentence is expected instead.
    s.mods.error = "";
    ASSERT_TRUE(s.click(kFeatureDetail, {"late", "Late"}));
    EXPECT_EQ(s.status(), "The mod operation failed.");
}

}  // namespace
