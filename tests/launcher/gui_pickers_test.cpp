// The launcher's pickers: requests served by the desktop dialog or the built-in browser, and the
// browser's texts and behaviour drawn headless (start folder, listing, save with overwrite
// confirmation, relative names, cancel, replaced requests).
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fixture/imgui_frame.h"
#include "fixture/stand_in_zenity.h"
#include "fixture/test_folder.h"
#include "launcher/gui/pickers/pickers.h"
#include "launcher/gui/theme.h"
#include "launcher/model/model.h"
#include "launcher/model/remembered_paths.h"

namespace {

namespace fs = std::filesystem;
using pelmarine::test::write_text;

// The environment variables the browser reads, set for one test and restored afterwards.
class ScopedEnv {
public:
    // The old value is copied into a std::string before setenv runs, because the pointer from
    // getenv may stop being valid once the environment changes. A null value means the variable is
    // absent for the test, which is not the same as set to an empty string.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* v = std::getenv(name)) old_ = v;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // An empty old_ records that the variable did not exist before, so it is removed again instead
    // of being left behind as an empty string. Two guards on one name must nest, as block scope
    // makes them do, or the outer value is lost.
    ~ScopedEnv() {
        if (old_) {
            setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }

private:
    // An owned copy, so the destructor does not depend on the caller's pointer still being valid.
    std::string name_;
    std::optional<std::string> old_;
};

// Draws the built-in browser headless and works its controls.
class BrowserTest : public ::testing::Test {
protected:
    // The picker state is a global that outlives a test, so a leftover request is finished before
    // the test starts. The folder is made canonical because tests compare it as text, in one case
    // with the working folder, and a symlink in the path would make equal folders differ.
    void SetUp() override {
        dir = fs::canonical(pelmarine::test::fresh_test_folder("gui_pickers"));
        builtin_picker_finish(nullptr);
        theme = LauncherTheme{};
    }
    // Callbacks made by request() capture this fixture. Finishing here answers a still open
    // request while the fixture is alive; left open, it would keep a dangling pointer into the
    // next test.
    void TearDown() override { builtin_picker_finish(nullptr); }

    void draw() { draw_builtin_rom_picker_contents(&theme, false); }
    std::string frame() {
        return fx.frame([&] { draw(); });
    }
    // Presses a control on the next frame through ImGui's own activation, as keyboard navigation
    // would; id_of gives the control's id while the browser's window is current.
    void activate(const std::function<ImGuiID()>& id_of) {
        ImGuiID id = 0;
        fx.frame([&] {
            draw();
            id = id_of();
        });
        ImGui::ActivateItem(id);
        fx.frame([&] { draw(); });
        fx.frame([&] { draw(); });
    }
    void press(const char* label) {
        // Works for controls placed directly in the browser's window, whose id is the label hashed
        // with the window's own seed. Listing rows sit in a child window under a pushed id and
        // need press_row.
        activate([&] { return ImGui::GetID(label); });
    }
    // A row of the listing by its full path and label.
    void press_row(const fs::path& path, const std::string& label) {
        activate([&] {
            // Re-enters the listing's child window and pushes the row's path to rebuild the id
            // stack the row was drawn under. Child name, path text and label must match the
            // browser's exactly; an id that no row has activates nothing, and the test then fails
            // at its next expectation.
            ImGui::BeginChild("##builtin_picker_entries", ImVec2(0, 300), true);
            ImGui::PushID(path.string().c_str());
            const ImGuiID id = ImGui::GetID(label.c_str());
            ImGui::PopID();
            ImGui::EndChild();
            return id;
        });
    }
    // Opens the browser and lets its first frames run; the File field takes the focus and then
    // lets it go again (an active field keeps its own copy of the text, so a test could not set it).
    void open(PickRequest r) {
        // The request is moved in, callback included. If another one is open it is dropped without
        // an answer, so tests may call this repeatedly without counting extra calls.
        open_builtin_picker(nullptr, std::move(r));
        frame();
        frame();
        ImGui::ClearActiveID();
    }
    // Types into the File field after giving it the focus the way the browser does on opening.
    void type(const char* text) {
        // The two frames before the text let the focus request take effect. ImGui drops queued
        // characters at the end of a frame, so they must be queued when the field is already
        // active, or they would be lost.
        g_picker.focus_name = true;
        frame();
        frame();
        ImGui::GetIO().AddInputCharactersUTF8(text);
        frame();
        frame();
        ImGui::ClearActiveID();
    }
    // Builds a request that starts in the test folder and reports to calls and picked. Tests
    // override single members afterwards, such as title, start_path or on_pick, before handing it
    // over.
    PickRequest request(int kind, std::vector<std::string> filters = {}, const char* desc = "") {
        PickRequest r;
        r.kind = kind;
        r.filters = std::move(filters);
        r.filter_desc = desc;
        r.start_path = dir.string();
        r.on_pick = [this](const char* path) {
            ++calls;
            // A null path is stored as nullopt, which is also the value before any answer. Telling
            // a cancelled request from one not yet answered therefore needs the calls counter as
            // well.
            picked = path ? std::optional<std::string>(path) : std::nullopt;
        };
        return r;
    }

    ImGuiFrameFixture fx;
    LauncherTheme theme{};
    fs::path dir;
    int calls = 0;
    std::optional<std::string> picked;
};

// The browser opens at the current choice of the request's kind (or its folder when the file has
// gone), else in the program's folder (an AppImage's own folder), else in the working folder. The
// chosen game image is no start for another kind's request, and the home folder never is.
TEST_F(BrowserTest, StartFolderFollowsTheRequestElseTheProgramsFolder) {
    fs::create_directories(dir / "roms");
    fs::create_directories(dir / "app");
    write_text(dir / "roms/tovik.gba", "x");
    LauncherModel model{};
    // The chosen game image is a real file in an existing folder, so a browser that used it as a
    // start would end up in roms and fail the row that expects the program's folder.
    std::snprintf(model.rom_path, sizeof model.rom_path, "%s", (dir / "roms/tovik.gba").c_str());
    const fs::path cwd = fs::current_path();
    const std::optional<std::string> none;
    const std::string roms = (dir / "roms").string(), app = (dir / "app").string();
    const std::string program = lm_program_folder(), gone = (dir / "gone").string();
    struct Case {
        const char* what;
        int kind;
        std::string start;
        bool use_model;
        // For appimage and home an empty optional unsets the variable; for program it leaves the
        // program's folder as it is. The dir and name after them are the expected contents of the
        // Folder and File fields.
        std::optional<std::string> appimage, home, program;
        std::string dir, name;
    } cases[] = {
        {"start file", kPickOpenFile, roms + "/tovik.gba", false, none, none, none, roms, roms + "/tovik.gba"},
        {"start file, folder mode", kPickFolder, roms + "/tovik.gba", false, none, none, none, roms, ""},
        {"start folder", kPickSaveFile, app, true, none, none, none, app, ""},
        {"start file gone: its folder", kPickOpenFile, roms + "/old.gba", true, none, none, none, roms, ""},
        {"start and its folder gone", kPickOpenFile, gone + "/old.gba", true, none, none, none, program, ""},
        {"no start, a game image chosen", kPickOpenFile, "", true, none, app, none, program, ""},
        {"AppImage's folder", kPickOpenFile, "", false, "app/Tovik.AppImage", roms, none, "app", ""},
        {"AppImage without folder", kPickOpenFile, "", false, "nowhere/Tovik.AppImage", roms, none, program, ""},
        {"HOME is no start", kPickOpenFile, "", false, none, app, none, program, ""},
        {"program's folder gone: working folder", kPickOpenFile, "", false, none, app, gone, dir.string(), ""},
    };
    // The AppImage rows use relative paths, so they resolve here: "app/Tovik.AppImage" has the
    // existing folder app, while "nowhere/Tovik.AppImage" has none and falls through to the
    // program's folder. The last row expects this working folder itself.
    fs::current_path(dir);
    for (const Case& c : cases) {
        ScopedEnv appimage("RECOMP_APPIMAGE_PATH", c.appimage ? c.appimage->c_str() : nullptr);
        ScopedEnv home("HOME", c.home ? c.home->c_str() : nullptr);
        if (c.program) lm_set_program_folder(c.program->c_str());
        PickRequest r = request(c.kind);
        r.start_path = c.start;
        open_builtin_picker(c.use_model ? &model : nullptr, std::move(r));
        // Put back right after opening, since the start folder is settled by then and g_picker.dir
        // holds its own text. Later rows, and other tests in the process, rely on the real program
        // folder.
        lm_set_program_folder(program.c_str());
        EXPECT_TRUE(g_picker.open);
        EXPECT_EQ(std::string(g_picker.dir), c.dir) << c.what;
        EXPECT_EQ(std::string(g_picker.name), c.name) << c.what;
        EXPECT_TRUE(g_picker.focus_name);
        EXPECT_TRUE(ui_builtin_picker_open_outside_wizard());
    }
    // The same kind of request, now marked as coming from the wizard: the picker is open, yet the
    // query for a picker outside the wizard must say no.
    PickRequest wizard = request(kPickOpenFile);
    wizard.in_wizard = true;
    open_builtin_picker(nullptr, std::move(wizard));
    EXPECT_TRUE(g_picker.in_wizard);
    EXPECT_FALSE(ui_builtin_picker_open_outside_wizard());
    // The working folder belongs to the whole process. The checks above are EXPECTs, which do not
    // return early, so this line is reached even after a failed check.
    fs::current_path(cwd);
}

TEST_F(BrowserTest, TitlesAndTextsByKind) {
    struct Case {
        int kind;
        const char* title;
        const char* desc;
        std::vector<std::string> shown, hidden;
    } cases[] = {
        {kPickOpenFile,
         "",
         "BIOS image (.bin .rom)",
         {"Select file", "Built-in browser (no desktop file-picker service required)",
          "Showing: BIOS image (.bin .rom)", "Folder", "Up", "Home", "File", "Use selected file", "Cancel"},
         {"Save as"}},
        {kPickSaveFile, "", "", {"Save file", "Save as", "Save here"}, {"Showing:", "Use selected file"}},
        {kPickFolder, "", "", {"Select folder", "Use this folder"}, {"File", "Save as"}},
        {kPickOpenFile, "Select BIOS file", "", {"Select BIOS file"}, {"Select file"}},
    };
    for (const Case& c : cases) {
        PickRequest r = request(c.kind, {}, c.desc);
        r.title = c.title;
        open_builtin_picker(nullptr, std::move(r));
        const std::string text = frame();
        for (const std::string& s : c.shown) EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
        // The search is a case-sensitive substring match. That is why folder mode can forbid
        // "File" although the browser's fixed text contains "file-picker" in lower case.
        for (const std::string& s : c.hidden) EXPECT_EQ(text.find(s), std::string::npos) << s << "\n" << text;
    }
    // Titles are cut to 95 bytes, never inside a character.
    PickRequest r = request(kPickOpenFile);
    // 94 letters plus a two-byte character make 96 bytes. A plain cut at 95 would keep the first
    // byte of that character and leave invalid UTF-8, so the whole character has to go and 94
    // bytes remain.
    r.title = std::string(94, 'a') + "\xC3\xA9";
    open_builtin_picker(nullptr, std::move(r));
    EXPECT_EQ(std::string(g_picker.title), std::string(94, 'a'));
}

TEST_F(BrowserTest, ListingShowsFoldersFirstThenMatchingFilesByName) {
    // The mixed case tells the sort orders apart: by byte value "Zeta" would come before "alpha",
    // but the expected rows put it last among the folders.
    fs::create_directories(dir / "Zeta");
    fs::create_directories(dir / "alpha");
    for (const char* f : {"b.GBA", "a.gba", "notes.txt", "rom.cfg", "ab.gba"}) write_text(dir / f, "x");
    fs::create_directory_symlink(dir / "alpha", dir / "link_to_folder");
    // A link whose target does not exist. It matches "*.gba", yet no case lists it, not even the
    // one without filters, whereas the link to a folder is listed as a folder.
    fs::create_symlink(dir / "missing.gba", dir / "broken.gba");
    struct Case {
        int kind;
        std::vector<std::string> filters;
        std::vector<std::string> rows;
    } cases[] = {
        {kPickOpenFile,
         {"*.gba"},
         {"[Folder] alpha", "[Folder] link_to_folder", "[Folder] Zeta", "a.gba", "ab.gba", "b.GBA"}},
        {kPickOpenFile,
         {},
         {"[Folder] alpha", "[Folder] link_to_folder", "[Folder] Zeta", "a.gba", "ab.gba", "b.GBA", "notes.txt",
          "rom.cfg"}},
        {kPickSaveFile,
         {"ROM.CFG", "*.TXT"},
         {"[Folder] alpha", "[Folder] link_to_folder", "[Folder] Zeta", "notes.txt", "rom.cfg"}},
        {kPickFolder, {"*.gba"}, {"[Folder] alpha", "[Folder] link_to_folder", "[Folder] Zeta"}},
    };
    for (const Case& c : cases) {
        open_builtin_picker(nullptr, request(c.kind, c.filters));
        std::vector<PickerEntry> entries;
        // The listing call takes just a folder; the kind and filters come from the request opened
        // above. Opening first is therefore what makes the same folder give different rows from
        // case to case.
        ASSERT_TRUE(builtin_picker_list(dir, &entries));
        std::vector<std::string> rows;
        for (const PickerEntry& e : entries) rows.push_back((e.is_dir ? "[Folder] " : "") + e.path.filename().string());
        EXPECT_EQ(rows, c.rows);
        const std::string text = frame();
        size_t at = 0;
        for (const std::string& row : c.rows) {
            // Each search starts where the previous row was found, so a row drawn too early is
            // missed. After one miss the position is npos and the rows that follow fail too; the
            // first failure is the one to read.
            at = text.find(row, at);
            EXPECT_NE(at, std::string::npos) << row << " in order in\n" << text;
        }
    }
    // A folder that cannot be opened: the message and an empty list; another message stays.
    std::vector<PickerEntry> entries;
    EXPECT_FALSE(builtin_picker_list(dir / "gone", &entries));
    // Writing the Folder text directly is enough, because drawing lists whatever folder the field
    // names. The message appears while no other is set; with "earlier" in place the same failed
    // listing must not replace it.
    std::snprintf(g_picker.dir, sizeof g_picker.dir, "%s", (dir / "gone").c_str());
    EXPECT_NE(frame().find("Unable to open this folder."), std::string::npos);
    std::snprintf(g_picker.message, sizeof g_picker.message, "earlier");
    EXPECT_EQ(frame().find("Unable to open this folder."), std::string::npos);
}

// Names wider than the list are shortened on the left with an ellipsis: the end of a file name
// (its extension) and the "[Folder] " mark stay in view.
TEST_F(BrowserTest, LongNamesAreShortenedOnTheLeft) {
    // 204 bytes, and 208 with either suffix: far wider than the list, but still under the usual
    // 255-byte limit for one file name.
    const std::string long_name = std::string(200, 'n') + "_end";
    fs::create_directories(dir / (long_name + "_dir"));
    write_text(dir / (long_name + ".gba"), "x");
    write_text(dir / "short.gba", "x");
    open_builtin_picker(nullptr, request(kPickOpenFile, {"*.gba"}));
    const std::string text = frame();
    EXPECT_NE(text.find("[Folder] \xE2\x80\xA6"), std::string::npos) << text;
    EXPECT_NE(text.find("_end_dir"), std::string::npos) << text;
    EXPECT_NE(text.find("\xE2\x80\xA6n"), std::string::npos) << text;
    EXPECT_NE(text.find("_end.gba"), std::string::npos) << text;
    // The complete name must not appear anywhere in the drawn text, which shows that it was really
    // shortened and not just drawn with an ellipsis added.
    EXPECT_EQ(text.find(long_name), std::string::npos) << text;
    EXPECT_NE(text.find("short.gba"), std::string::npos) << text;
}

TEST(BuiltinPickerMatches, PatternsIgnoreCaseAndMatchEndingsOrWholeNames) {
    // "*.gba" is compared with the end of the name, so "tovik.gba.bak" fails. A pattern without a
    // star must equal the whole name, so "rom.cfg" rejects "my_rom.cfg" although that ends the
    // same way. "*.*" and an empty pattern accept names without a dot.
    struct Case {
        std::vector<std::string> filters;
        const char* path;
        bool match;
    } cases[] = {
        {{}, "/x/anything", true},         {{"*.GBA"}, "/x/tovik.gba", true},
        {{"*.gba"}, "/x/TOVIK.GBA", true}, {{"*.gba"}, "/x/tovik.gba.bak", false},
        {{"rom.cfg"}, "/x/ROM.CFG", true}, {{"rom.cfg"}, "/x/my_rom.cfg", false},
        {{"*"}, "/x/noext", true},         {{"*.*"}, "/x/noext", true},
        {{""}, "/x/noext", true},          {{"*.bin", "*.rom"}, "/x/bios.rom", true},
        {{"*.bin"}, "/x/folder/", false},  // no file name
    };
    for (const Case& c : cases) {
        g_picker.filters = c.filters;
        EXPECT_EQ(builtin_picker_matches(c.path), c.match) << c.path;
    }
    // This test has no fixture to clean up after it, so it resets the global picker whose filters
    // it overwrote.
    builtin_picker_finish(nullptr);
}

TEST_F(BrowserTest, RowsUpAndHomeMoveThroughFolders) {
    fs::create_directories(dir / "sub");
    write_text(dir / "sub/game.gba", "x");
    open(request(kPickOpenFile, {"*.gba"}));
    frame();
    press_row(dir / "sub", "[Folder] sub");
    EXPECT_EQ(std::string(g_picker.dir), (dir / "sub").string());
    // Pressing a file row puts the full path into the File field, not the bare name, and does not
    // answer the request yet.
    press_row(dir / "sub/game.gba", "game.gba");
    EXPECT_EQ(std::string(g_picker.name), (dir / "sub/game.gba").string());
    press("Up");
    EXPECT_EQ(std::string(g_picker.dir), dir.string());
    EXPECT_EQ(std::string(g_picker.name), "");
    {
        // The guard lives in its own block so that HOME is restored before the next block removes
        // it.
        ScopedEnv home("HOME", (dir / "sub").c_str());
        press("Home");
        EXPECT_EQ(std::string(g_picker.dir), (dir / "sub").string());
    }
    {
        ScopedEnv home("HOME", nullptr);
        std::snprintf(g_picker.name, sizeof g_picker.name, "kept");
        press("Home");
        EXPECT_EQ(std::string(g_picker.dir), (dir / "sub").string()) << "no HOME: nothing happens";
        EXPECT_EQ(std::string(g_picker.name), "kept");
    }
    // At the root, "Up" stays there and clears the File field; a bare relative name has no parent.
    std::snprintf(g_picker.dir, sizeof g_picker.dir, "/");
    press("Up");
    EXPECT_EQ(std::string(g_picker.dir), "/");
    EXPECT_EQ(std::string(g_picker.name), "");
    std::snprintf(g_picker.dir, sizeof g_picker.dir, "roms");
    std::snprintf(g_picker.name, sizeof g_picker.name, "kept");
    press("Up");
    EXPECT_EQ(std::string(g_picker.dir), "roms");
    EXPECT_EQ(std::string(g_picker.name), "kept");
}

TEST_F(BrowserTest, SaveAsksOnceBeforeOverwritingAndAnyFileChangeDisarms) {
    write_text(dir / "card.mcd", "old");
    fs::create_directories(dir / "sub");
    open(request(kPickSaveFile, {"*.mcd"}));
    // The File field is still empty, so this press neither answers the request nor arms the
    // overwrite; it just sets the message.
    press("Save here");
    EXPECT_NE(frame().find("Type a file name to save as."), std::string::npos);

    type("card.mcd");
    EXPECT_EQ(std::string(g_picker.name), "card.mcd");
    press("Save here");
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(g_picker.overwrite_armed);
    std::string text = frame();
    EXPECT_NE(text.find("That file already exists. Press Overwrite to replace it."), std::string::npos) << text;
    EXPECT_NE(text.find("Overwrite"), std::string::npos);

    // Each change of the File field disarms the confirmation: typing, a row, "Up", "Home".
    type("x");
    EXPECT_FALSE(g_picker.overwrite_armed);
    EXPECT_NE(frame().find("Save here"), std::string::npos);
    const std::vector<std::function<void()>> changes = {
        [&] { press_row(dir / "card.mcd", "card.mcd"); },
        [&] { press("Up"); },
        [&] {
            ScopedEnv home("HOME", dir.c_str());
            press("Home");
        },
    };
    for (const auto& change : changes) {
        // "Up" changes the folder, so both fields are put back before arming again. The row press
        // writes the very path already in the field, which shows that the action itself disarms,
        // not a difference in the text.
        std::snprintf(g_picker.dir, sizeof g_picker.dir, "%s", dir.c_str());
        std::snprintf(g_picker.name, sizeof g_picker.name, "%s", (dir / "card.mcd").c_str());
        press("Save here");
        ASSERT_TRUE(g_picker.overwrite_armed);
        change();
        EXPECT_FALSE(g_picker.overwrite_armed);
    }
    EXPECT_EQ(calls, 0);

    // Armed, the second press returns the path.
    std::snprintf(g_picker.dir, sizeof g_picker.dir, "%s", dir.c_str());
    std::snprintf(g_picker.name, sizeof g_picker.name, "card.mcd");
    // Arming changes the button's label and with it the ImGui id hashed from the label. The second
    // press must therefore name "Overwrite"; "Save here" would no longer find the button.
    press("Save here");
    press("Overwrite");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(picked, (dir / "card.mcd").string());
    EXPECT_FALSE(g_picker.open);
    EXPECT_EQ(pelmarine::test::read_text(dir / "card.mcd"), "old") << "the browser itself writes nothing";
}

TEST_F(BrowserTest, SaveJoinsRelativeNamesUnderTheFolder) {
    fs::create_directories(dir / "sub");
    struct Case {
        std::string name;
        std::optional<std::string> result;
        const char* message;
    } cases[] = {
        {"new.mcd", (dir / "new.mcd").string(), nullptr},
        {"sub/new.mcd", (dir / "sub/new.mcd").string(), nullptr},
        {(dir / "sub/abs.mcd").string(), (dir / "sub/abs.mcd").string(), nullptr},
        {"gone/new.mcd", std::nullopt, "That folder does not exist."},
        {"sub/", std::nullopt, "Type a file name to save as."},
    };
    for (const Case& c : cases) {
        // A rejected save leaves its request open, and the next open() replaces it without an
        // answer. With the counter reset, each case therefore sees its own calls alone.
        calls = 0;
        open(request(kPickSaveFile));
        std::snprintf(g_picker.name, sizeof g_picker.name, "%s", c.name.c_str());
        press("Save here");
        EXPECT_EQ(calls, c.result ? 1 : 0) << c.name;
        if (c.result) {
            EXPECT_EQ(picked, c.result) << c.name;
        }
        if (c.message) {
            EXPECT_NE(frame().find(c.message), std::string::npos) << c.name;
        }
    }
}

TEST_F(BrowserTest, OpenTakesRelativeNamesUnderTheFolderNotTheWorkingFolder) {
    fs::create_directories(dir / "roms");
    fs::create_directories(dir / "elsewhere/roms");
    write_text(dir / "roms/tovik.gba", "x");
    write_text(dir / "roms/readme.txt", "x");
    write_text(dir / "elsewhere/roms/decoy.gba", "x");
    const fs::path cwd = fs::current_path();
    // Here "roms/decoy.gba" exists relative to the working folder but not under the browser's
    // folder. Resolving names against the working folder would accept the decoy and miss
    // "roms/tovik.gba".
    fs::current_path(dir / "elsewhere");
    struct Case {
        std::string name;
        const char* desc;
        std::optional<std::string> result;
        const char* message;
    } cases[] = {
        {"roms/tovik.gba", "", (dir / "roms/tovik.gba").string(), nullptr},
        {(dir / "roms/tovik.gba").string(), "", (dir / "roms/tovik.gba").string(), nullptr},
        {"roms/decoy.gba", "Game image", std::nullopt, "Select an existing file matching: Game image"},
        {"roms/readme.txt", "", std::nullopt, "Select an existing file of the right type."},
        {"", "Game image", std::nullopt, "Select an existing file matching: Game image"},
        {"roms", "", std::nullopt, "Select an existing file of the right type."},
    };
    for (const Case& c : cases) {
        calls = 0;
        open(request(kPickOpenFile, {"*.gba"}, c.desc));
        std::snprintf(g_picker.name, sizeof g_picker.name, "%s", c.name.c_str());
        // The checks after this press cover a missing file, an existing file of the wrong type, an
        // empty field and a folder. The message names the description when the request has one,
        // and is generic otherwise.
        press("Use selected file");
        EXPECT_EQ(calls, c.result ? 1 : 0) << c.name;
        if (c.result) {
            EXPECT_EQ(picked, c.result) << c.name;
        }
        if (c.message) {
            EXPECT_NE(frame().find(c.message), std::string::npos) << c.name;
        }
    }
    fs::current_path(cwd);
}

TEST_F(BrowserTest, FolderModeUsesTheFolderFieldEvenWithoutARowPressed) {
    open(request(kPickFolder));
    press("Use this folder");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(picked, dir.string());
    open(request(kPickFolder));
    // The folder is swapped for a missing one after opening, as if typed. The count stays at 1
    // from the first request, so this press gave no answer and the browser is still there to show
    // its message.
    std::snprintf(g_picker.dir, sizeof g_picker.dir, "%s", (dir / "gone").c_str());
    press("Use this folder");
    EXPECT_EQ(calls, 1);
    EXPECT_NE(frame().find("Open an existing folder first."), std::string::npos);
}

TEST_F(BrowserTest, CancelAnswersNullAndANewRequestReplacesTheOpenOne) {
    int first_calls = 0;
    PickRequest first = request(kPickOpenFile);
    first.on_pick = [&](const char*) { ++first_calls; };
    open_builtin_picker(nullptr, std::move(first));
    open_builtin_picker(nullptr, request(kPickFolder));
    EXPECT_EQ(first_calls, 0) << "the replaced request is never answered";
    press("Cancel");
    EXPECT_EQ(first_calls, 0);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(picked.has_value());
    EXPECT_FALSE(g_picker.open);
    // The request just cancelled was for a folder, so finding the title "Select file" shows that
    // the state went back to its defaults.
    EXPECT_STREQ(g_picker.title, "Select file");

    // The state is reset before the callback runs, so a callback may open the next picker.
    PickRequest chained = request(kPickOpenFile);
    // Were the state reset after the callback, the picker opened here would be wiped at once. The
    // chained save request stays open and is answered by TearDown.
    chained.on_pick = [this](const char*) { open_builtin_picker(nullptr, request(kPickSaveFile)); };
    open_builtin_picker(nullptr, std::move(chained));
    builtin_picker_finish(nullptr);
    EXPECT_TRUE(g_picker.open);
    EXPECT_EQ(g_picker.kind, kPickSaveFile);
}

TEST_F(BrowserTest, TheDesktopDialogAnswersFirstAndItsFailureOpensTheBrowser) {
    LauncherModel model{};
    pelmarine::test::StandInZenity zenity(dir);
    // The flag is global, so it is cleared before the checks that expect it to stay false.
    g_native_picker_failed = false;
    auto pick_file = [&] {
        ui_pick_file(&model, "", {"*.gba"}, "Game image", [this](const char* path) {
            ++calls;
            picked = path ? std::optional<std::string>(path) : std::nullopt;
        });
    };
    zenity.answer("/games/tovik.gba\n", 0);
    pick_file();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(picked, "/games/tovik.gba");
    EXPECT_EQ(zenity.calls(), "--file-selection\n--title=Select file\n--file-filter=Game image | *.gba\n--\n");

    zenity.answer("", 1);  // cancelled: answered with null at once, no browser
    pick_file();
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(picked.has_value());
    EXPECT_FALSE(g_picker.open);
    EXPECT_FALSE(g_native_picker_failed);

    // Earlier calls are dropped so that the next comparison sees the folder request alone. The log
    // holds one argument per line, with "--" closing a call.
    zenity.forget_calls();
    zenity.answer("/a\n", 0);
    ui_pick_folder(&model, "Output folder", [this](const char*) { ++calls; });
    EXPECT_EQ(zenity.calls(), "--file-selection\n--title=Output folder\n--directory\n--\n");
    EXPECT_EQ(calls, 3);

    zenity.answer("", 255);  // the dialog failed: the browser serves the same request
    pick_file();
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(g_native_picker_failed);
    EXPECT_TRUE(g_picker.open);
    EXPECT_EQ(g_picker.kind, kPickOpenFile);
    EXPECT_EQ(g_picker.filter_desc, "Game image");
    // Finishing the browser reaches the callback first given to ui_pick_file, raising calls from 3
    // to 4: the failed dialog passed the request on without answering it.
    builtin_picker_finish(nullptr);
    EXPECT_EQ(calls, 4);
    g_native_picker_failed = false;

    // Without a desktop dialog the browser serves, and nothing counts as failed.
    zenity.remove();
    PickRequest save = request(kPickSaveFile);
    ui_pick(&model, std::move(save));
    EXPECT_TRUE(g_picker.open);
    EXPECT_EQ(g_picker.kind, kPickSaveFile);
    EXPECT_FALSE(g_native_picker_failed);
}

TEST_F(BrowserTest, TheListingFollowsTheFolderTextAsTypedAndEnterChecksIt) {
    fs::create_directories(dir / "sub");
    write_text(dir / "sub/inside.gba", "x");
    open(request(kPickOpenFile));
    // Keyboard navigation activates the Folder field with its text selected; typing replaces it.
    activate([&] {
        // Set during the frame that looks up the id, before the activation is queued, so that
        // ImGui treats it as coming from the keyboard and selects the old text.
        GImGui->NavInputSource = ImGuiInputSource_Keyboard;
        return ImGui::GetID("##builtin_picker_directory");
    });
    ImGui::GetIO().AddInputCharactersUTF8((dir / "sub").c_str());
    frame();
    EXPECT_EQ(std::string(g_picker.dir), (dir / "sub").string());
    EXPECT_NE(frame().find("inside.gba"), std::string::npos) << "listed before Enter";

    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Enter] = 13;
    auto press_enter = [&] {
        // Held for one frame and released for the next, so that ImGui sees a fresh press each time
        // the helper is used.
        io.KeysDown[13] = true;
        frame();
        io.KeysDown[13] = false;
        frame();
    };
    // The field is still active after the first typing, so this extends the text to the missing
    // folder "sub/gone". The complaint is checked after Enter, which also ends the editing; that
    // is why the field is activated again below.
    ImGui::GetIO().AddInputCharactersUTF8("/gone");
    frame();
    press_enter();
    EXPECT_STREQ(g_picker.message, "That folder does not exist or cannot be opened.");
    activate([&] {
        GImGui->NavInputSource = ImGuiInputSource_Keyboard;
        return ImGui::GetID("##builtin_picker_directory");
    });
    ImGui::GetIO().AddInputCharactersUTF8(dir.c_str());
    frame();
    press_enter();
    // Confirming a folder that can be opened clears the earlier complaint.
    EXPECT_STREQ(g_picker.message, "");
    EXPECT_EQ(std::string(g_picker.dir), dir.string());
}

}  // namespace
