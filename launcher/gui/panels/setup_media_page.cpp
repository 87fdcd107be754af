// The setup wizard's media page: its header, the BIOS step, the game image or disc set step, the
// prepare step, and the buttons that finish the setup.
#include "launcher/gui/panels/setup_media_page.h"

#include <imgui.h>

#include <cctype>
#include <cstring>
#include <string>

#include "launcher/gui/panels/panel_rows.h"
#include "launcher/gui/panels/panels.h"
#include "launcher/gui/panels/setup_rows.h"
#include "session/args.h"

using namespace panel_rows;
using namespace setup_rows;

namespace {

// Rebuilds the whole page from LauncherModel on each call. draw_setup_media_page classifies the
// system, asks the model which mode applies (first setup, confirm only, or BIOS rebuild), then
// draws the header, the steps and the buttons in that order. The steps keep no state of their own:
// a click passes a request to the model or opens a picker, and the result shows when the model is
// next read. Step numbers depend on bios_used, so the media step is 2 after a BIOS step and 1
// without it. The return value tells the wizard to close its popup.
constexpr const char* kRedumperUrl = "https://github.com/superg/redumper";
// The disc slot picker is given this array with a literal count of 6 and a label that spells out
// the same extensions, so a change here has to be made in both of those places too.
const char* const kDiscPatterns[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};

// Selects wording, placeholders and file filters on this page. Generic is the fallback for a name
// that matches none of the others.
enum class SystemKind { PlayStation, GameBoyAdvance, SuperNintendo, Generic };

// Substring search that ignores case, done on lowered copies so the caller's text is untouched. A
// null text gives false, which lets system_kind pass an unset name straight in; needle must not be
// null. For example "My GBA Port" contains "gba".
bool contains_nocase(const char* text, const char* needle) {
    if (!text) return false;
    std::string t(text), n(needle);
    auto lower = [](std::string s) {
        // tolower is undefined for negative values other than EOF, and a plain char holding a
        // non-ASCII byte can be negative, hence the cast to unsigned char first.
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    return lower(t).find(lower(n)) != std::string::npos;
}

// The first match wins, and matches are substrings, so the order of the tests matters for a name
// that mentions two systems. "Super Nintendo" fails the first two tests and matches the third; a
// null name fails them all and ends as Generic.
SystemKind system_kind(const LauncherModel* m) {
    const char* name = m->system_name;
    if (contains_nocase(name, "PLAYSTATION") || contains_nocase(name, "psx") || contains_nocase(name, "ps1"))
        return SystemKind::PlayStation;
    if (contains_nocase(name, "GAME BOY ADVANCE") || contains_nocase(name, "gba")) return SystemKind::GameBoyAdvance;
    if (contains_nocase(name, "SUPER NINTENDO") || contains_nocase(name, "snes")) return SystemKind::SuperNintendo;
    return SystemKind::Generic;
}

// The size label doubles as the readability flag: "--" means no usable size was found. Both the
// image row and the prepare button depend on this exact text, so whoever writes the label must
// keep it.
bool image_unreadable(const LauncherModel* m) { return std::strcmp(m->rom_size_label, "--") == 0; }

// Picks the first-setup paragraph by system and by whether a BIOS is used. The formats take the
// title first and the noun second, an order that a reworded text must keep.
std::string setup_intro(const LauncherModel* m, SystemKind kind, const char* noun) {
    const char* title = game_title(m);
    bool bios = m->bios_used;
    // Shared by three of the cases below when no BIOS is used, so it names no system and asks for
    // one file only.
    const char* without_bios =
        "%s needs a playable %s before you can launch. Pick your file below (you must legally own this dump).";
    switch (kind) {
        // Even with a BIOS in use this text names only the disc as required, because the BIOS step
        // treats a retail dump as optional and falls back to OpenBIOS.
        case SystemKind::PlayStation:
            return bios ? format_n(512, "%s needs a %s to launch. You must legally own the dumps.", title, noun)
                        : format_n(512, without_bios, title, noun);
        case SystemKind::GameBoyAdvance:
            return bios ? format_n(512,
                                   "%s needs a Game Boy Advance BIOS dump and a playable %s before you can launch. "
                                   "Pick both below (you must legally own these dumps).",
                                   title, noun)
                        : format_n(512, without_bios, title, noun);
        case SystemKind::SuperNintendo:
            return format_n(512,
                            "%s needs a playable Super Nintendo %s before you can launch. Pick your file below (you "
                            "must legally own this dump).",
                            title, noun);
        case SystemKind::Generic:
            return bios ? format_n(512,
                                   "%s needs a BIOS image and a playable %s before you can launch. Pick both below "
                                   "(you must legally own these dumps).",
                                   title, noun)
                        : format_n(512, without_bios, title, noun);
    }
    // Each enumerator returns inside the switch, so only a value outside the enum gets here, and
    // it yields an empty paragraph.
    return {};
}

// Chooses one of three headers. A needed BIOS rebuild takes precedence over confirm only, and the
// first-setup text is what remains when neither flag is set.
void draw_media_header(LauncherModel* m, const LauncherTheme& theme, SystemKind kind, const char* noun,
                       bool confirm_only, bool regen) {
    if (regen) {
        page_title(theme, "Rebuild required for this BIOS");
        explain(theme, format_n(512,
                                "%s was built against a different BIOS. Keep your selection below and choose "
                                "Generate & rebuild to compile this one in (you need a disc image for that), or "
                                "switch back to OpenBIOS to play now.",
                                game_title(m))
                           .c_str());
    } else if (confirm_only) {
        // The string from format_n is a temporary that lives until the end of this statement, long
        // enough for page_title to draw it. Keeping the c_str() pointer in a variable for later
        // would leave it dangling.
        page_title(theme, m->bios_used ? format_n(96, "Confirm BIOS and %s", noun).c_str()
                                       : format_n(96, "Confirm %s", noun).c_str());
        std::string text;
        // The PlayStation text offers OpenBIOS and asks for a .cue with its tracks, so it is used
        // only when a BIOS step is drawn below. Other combinations fall through to the two neutral
        // texts.
        if (kind == SystemKind::PlayStation && m->bios_used)
            text = format_n(512,
                            "This build is already generated. Select a PlayStation BIOS (or keep OpenBIOS) and a "
                            "Redump-style .cue with sibling .bin tracks so %s can launch. Your previous disc/BIOS "
                            "picks were cleared from settings.",
                            game_title(m));
        else if (m->bios_used)
            text = format_n(512,
                            "This build is already ready. Confirm a BIOS image and a playable %s below — previous "
                            "picks were cleared from settings.",
                            noun);
        else
            text = format_n(512,
                            "This build is already ready. Confirm a playable %s below — the previous pick was "
                            "cleared from settings.",
                            noun);
        explain(theme, text.c_str());
    } else {
        page_title(theme, "Setup required");
        explain(theme, setup_intro(m, kind, noun).c_str());
    }
    ImGui::Dummy(ImVec2(0, 10));
}

// Starts from neutral texts and lets the Game Boy Advance and PlayStation branches replace them,
// so another system still gets a complete step. The page calls this only when bios_used is set,
// which is why the headings can carry a fixed "1.".
void draw_bios_step(LauncherModel* m, const LauncherTheme& theme, SystemKind kind) {
    const char* heading = "1. BIOS";
    std::string explanation = "Browse for a BIOS image required by this console.";
    const char* placeholder = "(none selected)";
    const char* picker_title = "Select BIOS file";
    if (kind == SystemKind::GameBoyAdvance) {
        heading = "1. GBA BIOS (required)";
        // Shows only the first eight characters of the expected digest, enough to compare by eye
        // with a dump. The text is assembled at run time, so explanation is a std::string and not
        // a literal pointer.
        explanation = std::string("Browse for your gba_bios.bin dump (16 KB, SHA-1 ") +
                      std::string(pelmarine::kRetailBiosSha1).substr(0, 8) +
                      "… — dumped from a Game Boy Advance). Setup packages do not ship a redistributable GBA BIOS.";
        picker_title = "Select GBA BIOS (gba_bios.bin)";
    } else if (kind == SystemKind::PlayStation) {
        heading = "1. PlayStation BIOS (optional)";
        explanation = "Optional — OpenBIOS is used unless you browse for a retail dump (exactly 512 KB).";
        placeholder = "OpenBIOS";
        picker_title = "Select PlayStation BIOS (SCPH1001.BIN)";
    }
    ImGui::TextUnformatted(heading);
    explain(theme, explanation.c_str());
    const char* bios = m->settings.bios_path;
    // OK or Needed comes from the model's check and not from the path being filled in. A
    // PlayStation setup can therefore read "OK" beside the "OpenBIOS" placeholder with no path
    // chosen. The row ends on the same line, ready for the button.
    status_path_row(theme, m->bios_ok != 0, bios, placeholder, 300);
    // Pushed after the status row so that only the buttons get the larger padding. The matching
    // pop must run on each path through this block, or the style leaks into the rest of the frame.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
    if (ImGui::Button("Browse BIOS##setup", ImVec2(120, 32))) request_bios_picker(m, picker_title, true);
    if (kind == SystemKind::PlayStation) {
        ImGui::SameLine();
        // An empty path in the settings stands for OpenBIOS here, so the button to switch to it is
        // enabled only while a retail path is set.
        bool has_bios = bios[0] != '\0';
        ImGui::BeginDisabled(!has_bios);
        if (ImGui::Button("Use OpenBIOS##setup", ImVec2(128, 32))) launcher_model_request_bios_path(m, "");
        ImGui::EndDisabled();
        // The helper takes no item argument, so it applies to the widget drawn just before it.
        // Drawing anything between the button and this call would move the tooltip.
        tooltip_on_hover(has_bios ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected.");
    }
    ImGui::PopStyleVar();
    if (m->bios_message[0]) {
        // A BIOS that needs a rebuild is shown in the warning colour even when its status is not
        // an error, since it still blocks finishing.
        bool bad = m->bios_status_is_error || m->bios_needs_regen;
        text_wrapped_colored(bad ? theme.warn : theme.text_dim, m->bios_message);
    }
    ImGui::Dummy(ImVec2(0, 12));
}

// Draws one row per disc slot, 0 to count - 1, then the button that looks for the missing ones.
// The page uses it only for more than one disc; a single image goes through
// draw_single_image_step.
void draw_disc_set_step(LauncherModel* m, const LauncherTheme& theme, const char* step, int count) {
    ImGui::TextUnformatted(format_n(64, "%s. Disc images (%d)", step, count).c_str());
    // Read once, before the rows are drawn, and used for both the counter and the search button,
    // so the two agree within a frame. With 1 of 3 discs located the line is in the warning
    // colour; at 3 of 3 it changes to the OK colour.
    int ready = launcher_model_discs_ready_count(m);
    text_colored(ready < count ? theme.warn : theme.ok, format_n(64, "%d of %d located", ready, count).c_str());
    ImGui::SameLine();
    text_colored(theme.text_dim, "- all discs are required.");
    ImGui::SameLine();
    text_colored(theme.text_dim, "(?)");
    // Tests only the "(?)" just drawn. The tooltip is built by hand because it holds several
    // wrapped paragraphs; the wrap width follows the font, so a 13 pixel font gives 32 * 13 = 416
    // pixels.
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(32 * ImGui::GetFontSize());
        ImGui::TextUnformatted(
            "tandewick games require a .cue + .bin dump of the disc, a .chd compressed dump, or an official "
            "re-release image (.car, e.g. from the Steam Special Edition).");
        ImGui::TextUnformatted("");
        ImGui::TextUnformatted(
            format_n(512,
                     "A single-track .bin or .iso cannot be converted to multitrack. Redump-style dumps are the usual "
                     "source; you can make your own from the original disc with redumper (%s).",
                     kRedumperUrl)
                .c_str());
        ImGui::TextUnformatted("");
        ImGui::TextUnformatted("Always point Generate at the .cue when one exists.");
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    const ImGuiStyle& style = ImGui::GetStyle();
    // Sizes the box to hold all rows, as its scrollbar is turned off: top and bottom padding plus
    // one framed row per disc. With a padding of 8, a row height of 23 and 3 discs this gives 16 +
    // 69 = 85 pixels.
    float height = 2 * style.WindowPadding.y + count * ImGui::GetFrameHeightWithSpacing();
    ImGui::BeginChild("##setup_discs", ImVec2(0, height), true, ImGuiWindowFlags_NoScrollbar);
    for (int i = 0; i < count; ++i) {
        // The rows share the same button label, so the slot index has to be part of the ID.
        // Without it the Browse buttons would collide and ImGui could not tell their clicks apart.
        ImGui::PushID(i);
        const char* label = launcher_model_disc_label(m, i);
        ImGui::AlignTextToFramePadding();
        text_colored(theme.text, label);
        ImGui::SameLine(72);
        // Leaves room for the 88 pixel button and a 12 pixel gap: with 500 pixels available after
        // the label column, the path gets 400.
        float path_w = ImGui::GetContentRegionAvail().x - 88 - 12;
        char shown[260];
        const char* suggested = launcher_model_disc_suggested_name(m, i);
        // A located disc shows its real path. A missing one shows the file name to look for,
        // dimmed so that it isn't mistaken for a selection, or a placeholder when the model
        // suggests no name.
        if (launcher_model_disc_ready(m, i)) {
            const char* path = launcher_model_disc_path(m, i);
            elide_left(path, path_w, shown, sizeof shown);
            text_colored(theme.text, shown);
            tooltip_on_hover(path, true);
        } else if (nonempty(suggested)) {
            elide_left(suggested, path_w, shown, sizeof shown);
            text_colored(theme.text_dim, shown);
            tooltip_on_hover(format_n(320, "Look for a file named:\n%s", suggested).c_str(), true);
        } else {
            text_colored(theme.text_dim, "(not selected)");
        }
        // Holds the right edge of the content in window coordinates, which pins the button to that
        // edge. At 600 the button starts at 512. It is left out when the space past column 72 is
        // 88 pixels or less, where it would overlap the label.
        float remaining = ImGui::GetWindowContentRegionMax().x;
        if (remaining - 72 > 88) {
            ImGui::SameLine(remaining - 88);
            if (ImGui::Button(launcher_i18n_text("Browse"), ImVec2(88, 0))) {
                std::string title = format_n(96, "Select %s (.cue/.bin/.car/.chd)", label);
                request_disc_slot_picker(m, i, title.c_str(), kDiscPatterns, 6,
                                         "Disc image (.cue .bin .img .iso .car .chd)", true);
            }
        }
        ImGui::PopID();
    }
    ImGui::EndChild();
    // The search starts from a disc already picked, so it needs at least one, and it has nothing
    // to do once all are located.
    bool can_find = ready >= 1 && ready < count;
    ImGui::BeginDisabled(!can_find);
    if (ImGui::Button("Find other discs", ImVec2(150, 28))) {
        // The outcome is written to job_status, whether discs were found or not, and replaces what
        // was there. draw_messages prints that field further down the page.
        int found = launcher_model_autofill_sibling_discs(m);
        if (found > 0)
            launcher_copy_text(m->job_status, format_n(256, "Located %d more disc image(s).", found).c_str());
        else
            launcher_copy_text(m->job_status,
                               "No sibling disc images found next to the one you picked -- browse for them.");
    }
    ImGui::EndDisabled();
    if (ready == 0) tooltip_on_hover("Pick one disc first, then this looks for the rest.");
}

// Recognises a bare track file by its last extension, ignoring case. On a match ext_out points
// into path and keeps the original spelling, so "Track 1.BIN" gives true and ".BIN"; the pointer
// is valid only as long as path is.
bool has_track_extension(const char* path, const char** ext_out) {
    const char* dot = std::strrchr(path, '.');
    // A slash after the last dot means the dot belongs to a folder. In "/games/v1.2/disc" the last
    // dot starts ".2/disc", so the file counts as having no extension.
    if (!dot || std::strchr(dot, '/')) return false;
    std::string ext(dot);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    *ext_out = dot;
    return ext == ".bin" || ext == ".img";
}

// Draws the step for a game with a single image: advice for the system, a status row with its
// Browse button, then what is known about the chosen file. The step number is passed in because it
// depends on whether a BIOS step came first.
void draw_single_image_step(LauncherModel* m, const LauncherTheme& theme, SystemKind kind, const char* step,
                            const char* noun) {
    ImGui::TextUnformatted(format_n(64, "%s. %s image", step, noun).c_str());
    switch (kind) {
        case SystemKind::PlayStation:
            explain(theme,
                    format_n(1024,
                             "NOTE: tandewick games require a .cue + .bin dump of the disc, a .chd compressed dump, or "
                             "an official re-release image (.car, e.g. from the Steam Special Edition). Note the "
                             "number of tracks required by this project; multitrack discs are often "
                             "Redump-formatted dumps. You can generate your own from the original disc with redumper "
                             "(%s). You cannot convert a single-track .bin or .iso to multitrack.",
                             kRedumperUrl)
                        .c_str());
            link_to("Open redumper", kRedumperUrl);
            break;
        case SystemKind::GameBoyAdvance: explain(theme, "Select your verified Game Boy Advance ROM (.gba)."); break;
        case SystemKind::SuperNintendo: explain(theme, "Select your Super Nintendo ROM (.sfc / .smc)."); break;
        case SystemKind::Generic: explain(theme, "Select your game ROM file."); break;
    }
    // Only profiles with media_kind 1 have their disc_info consulted. For others the row relies on
    // the selection and the size label alone, and no verdict block is drawn.
    bool verdict = m->profile && m->profile->media_kind == 1;
    // Any one of these keeps the row at "Needed": nothing selected, an unreadable image, or, when
    // a verdict applies, a disc status of 0 or 3. A readable image with another status reads "OK".
    bool needed =
        !m->rom_selected || image_unreadable(m) || (verdict && (m->disc_info.status == 0 || m->disc_info.status == 3));
    ImGui::AlignTextToFramePadding();
    text_colored(needed ? theme.warn : theme.ok, needed ? "Needed" : "OK");
    ImGui::SameLine();
    char shown[220];
    elide_left(m->rom_selected ? m->rom_path : "(none selected)", 360, shown, sizeof shown);
    ImGui::AlignTextToFramePadding();
    text_colored(theme.text, shown);
    ImGui::SameLine();
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
    if (ImGui::Button(format_n(96, "Browse %s##setup", noun).c_str(), ImVec2(128, 32))) {
        std::string title = kind == SystemKind::PlayStation ? format_n(96, "Select %s (.cue/.bin/.car/.chd)", noun)
                                                            : format_n(96, "Select %s", noun);
        const LauncherSystemProfile* p = m->profile;
        // Patterns, count and label are taken from the profile together or not at all, so the
        // picker never gets a label without patterns. Testing p first also keeps a null profile
        // from being dereferenced.
        bool filters = p && p->file_pattern_count > 0;
        request_rom_picker(m, title.c_str(), filters ? p->file_patterns : nullptr, filters ? p->file_pattern_count : 0,
                           filters ? p->file_filter_label : nullptr, true);
    }
    ImGui::PopStyleVar();
    if (verdict) draw_verdict_block(m, theme, ImGui::GetContentRegionAvail().x);
    const char* ext = nullptr;
    // has_track_extension sets ext before the message uses it, and the && order ensures that ext
    // is not null here. This is advice only: a .bin or .img pick isn't rejected.
    if (kind == SystemKind::PlayStation && m->rom_selected && has_track_extension(m->rom_path, &ext))
        text_wrapped_colored(theme.warn, format_n(512,
                                                  "You picked a track image (%s). Prefer the matching .cue in the "
                                                  "same folder so multitrack discs are handled correctly.",
                                                  ext)
                                             .c_str());
}

// Offers one button that works in one of two ways: on the image selected in the step above, or on
// a file asked for at that moment. The model can replace the heading, the text and the label; the
// defaults depend on the system.
void draw_prepare_step(LauncherModel* m, const LauncherTheme& theme, SystemKind kind, const char* noun) {
    ImGui::Dummy(ImVec2(0, 12));
    // Continues the page's numbering: BIOS 1 and media 2 make this 3, and without a BIOS step it
    // is 2.
    const char* step = m->bios_used ? "3" : "2";
    std::string heading;
    if (nonempty(m->prepare_step_title)) heading = format_n(160, "%s. %s", step, m->prepare_step_title);
    else
        heading = format_n(
            64, kind == SystemKind::PlayStation ? "%s. Generate from disc" : "%s. Convert raw dump (optional)", step);
    ImGui::TextUnformatted(heading.c_str());
    if (nonempty(m->prepare_step_text)) explain(theme, m->prepare_step_text);
    else if (kind == SystemKind::PlayStation)
        explain(theme,
                "Uses the selected disc image (.cue + track .bin files, or a single-file .bin/.car) with the local "
                "SDK, then verifies digests against the game identity. Always point Generate at the .cue when one "
                "exists.");
    else
        explain(theme,
                "If your disc image is a raw dump that this game cannot boot directly, convert it here. Output is "
                "written next to the game.");
    // The first rule that applies wins: the model's own title, then the rebuild label, which needs
    // both the flag and a rebuild to be set, then the default for the system.
    const char* label = nonempty(m->setup_title)                ? m->setup_title
                        : (m->prepare_is_rebuild && m->rebuild) ? "Generate & rebuild…"
                        : kind == SystemKind::PlayStation       ? "Prepare disc…"
                                                                : "Convert raw dump…";
    // In this mode the job runs on the path already selected, so no second picker opens. The
    // button stays disabled until that path is present and readable, and the return skips the
    // picker code below.
    if (m->prepare_uses_selection) {
        bool usable = m->rom_selected && m->rom_path[0] && !image_unreadable(m);
        ImGui::BeginDisabled(!usable);
        if (ImGui::Button(label, ImVec2(240, 32))) launcher_model_start_prepare_disc(m, m->rom_path);
        ImGui::EndDisabled();
        if (!usable) tooltip_on_hover(format_n(96, "Select a verified %s first", noun).c_str());
        return;
    }
    // Everything below runs only in the frame of the click, so the request is built once and not
    // on each frame.
    if (!ImGui::Button(label, ImVec2(240, 32))) return;
    PickRequest request;
    // Marks the request as coming from the wizard. The wizard shows the built-in picker inside its
    // own modal only when this flag is set on the open picker.
    request.in_wizard = true;
    if (kind == SystemKind::PlayStation) {
        request.title = "Select disc (.cue/.bin/.car)";
        request.filters = {"*.cue", "*.bin", "*.car"};
        request.filter_desc = "PlayStation disc (.cue/.bin/.car)";
    } else {
        request.title = "Select raw disc dump to convert";
        request.filters = {"*.cue", "*.iso", "*.bin", "*.img", "*.car", "*.chd", "*.*"};
        request.filter_desc = "Disc dump";
    }
    // Can run after this function has returned, so it captures the model pointer by value, and the
    // model must outlive the picker. A null path starts no job.
    request.on_pick = [m](const char* path) {
        if (path) launcher_model_start_prepare_disc(m, path);
    };
    ui_pick(m, std::move(request));
}

// Why the finish button is disabled (first that applies), or null.
const char* finish_blocker(const LauncherModel* m, const char* noun, std::string& buf) {
    // The text includes the noun, so it is stored in the caller's buffer and the returned pointer
    // is valid only while buf is alive and unchanged. The other reasons are literals.
    if (!m->rom_selected || !m->rom_path[0]) return (buf = format_n(64, "Select a %s first", noun)).c_str();
    if (m->job_running) return "Wait for the current job to finish";
    // Tested before the general BIOS check so that a BIOS needing a rebuild gets the message that
    // says how to proceed.
    if (m->bios_used && m->bios_needs_regen) return "Generate & rebuild with this BIOS first, or switch to OpenBIOS";
    if (m->bios_used && !m->bios_ok) return "BIOS check required";
    // The track layout matters here only with netplay switched on and a media_kind of 1; offline
    // play is not held up by it.
    if (m->netplay_on && m->profile && m->profile->media_kind == 1 && !m->disc_info.netplay_ok)
        return "Disc mount / track layout not accepted";
    return nullptr;
}

}  // namespace

bool draw_setup_media_page(LauncherModel* m, const LauncherTheme& theme) {
    SystemKind kind = system_kind(m);
    const char* noun = launcher_i18n_text(media_word(m));
    bool confirm_only = launcher_model_setup_media_confirm_only(m);
    bool regen = launcher_model_setup_needs_bios_regen(m);
    // A build that only needs its files confirmed is already generated, so the prepare step is
    // left out even if the model has one.
    bool prepare = !confirm_only && (m->prepare);
    draw_media_header(m, theme, kind, noun, confirm_only, regen);
    if (m->bios_used) draw_bios_step(m, theme, kind);
    const char* step = m->bios_used ? "2" : "1";
    int discs = launcher_model_disc_count(m);
    if (discs > 1) draw_disc_set_step(m, theme, step, discs);
    else draw_single_image_step(m, theme, kind, step, noun);
    if (prepare) {
        draw_prepare_step(m, theme, kind, noun);
        // Returns before the messages and buttons once a job is running, so that none of them can
        // act on a setup in progress. The wizard closes its popup and shows the progress modal
        // instead.
        if (m->job_running) return true;
    }
    draw_messages(m, theme);

    bool close = false;
    // Clearing toolchain_step_done makes the wizard draw the toolchain page again. The skipped
    // flag is reset so that an available update is offered once more, and both texts are cleared
    // so this page's messages don't appear there.
    if (m->toolchain_step) {
        if (ImGui::Button(launcher_i18n_text("Back"), ImVec2(100, 34))) {
            m->toolchain_step_done = 0;
            m->toolchain_update_skipped = 0;
            m->error_text[0] = '\0';
            m->job_status[0] = '\0';
        }
        ImGui::SameLine();
    }
    if (regen && !prepare) {
        // A null blocker means that the rebuild can start. Otherwise its text becomes the tooltip
        // of the disabled button.
        const char* blocker = launcher_model_setup_bios_regen_blocker(m);
        ImGui::BeginDisabled(blocker != nullptr);
        if (ImGui::Button("Generate & rebuild", ImVec2(220, 34))) launcher_model_setup_start_bios_regen(m);
        ImGui::EndDisabled();
        if (blocker) tooltip_on_hover(blocker);
        ImGui::SameLine();
        if (ImGui::Button(launcher_i18n_text("Use OpenBIOS"), ImVec2(130, 34))) launcher_model_request_bios_path(m, "");
        tooltip_on_hover("Play now with the bundled OpenBIOS (no rebuild).");
        ImGui::SameLine();
        // Follows the job and not the click, so a rebuild that fails to start leaves the page
        // open. Switching to OpenBIOS doesn't close it by itself either.
        close = m->job_running;
    } else if (m->build_required) {
        // There is no confirm button in this mode: setup finishes by itself as soon as the model
        // allows it. An exit code already set to relaunch holds this back.
        if (launcher_model_can_finish_setup(m) && m->exit_code != kLauncherExitRelaunch) {
            launcher_model_finish_setup(m);
            close = true;
        }
    } else {
        std::string label = confirm_only ? format_n(64, m->bios_used ? "Confirm BIOS and %s" : "Confirm %s", noun)
                                         : std::string("Continue to launcher");
        bool can_finish = launcher_model_can_finish_setup(m);
        ImGui::BeginDisabled(!can_finish);
        if (ImGui::Button(label.c_str(), ImVec2(220, 34))) {
            launcher_model_finish_setup(m);
            close = true;
        }
        ImGui::EndDisabled();
        // Declared outside the call because the reason returned may point into it and is still
        // needed for the tooltip. The reason can be null although finishing is not allowed; the
        // button is then disabled without an explanation.
        std::string buf;
        const char* why = can_finish ? nullptr : finish_blocker(m, noun, buf);
        if (why) tooltip_on_hover(why);
        ImGui::SameLine();
    }
    // Only records the wish to quit. close is unchanged, so this button does not close the popup.
    if (ImGui::Button(launcher_i18n_text("Quit"), ImVec2(100, 34))) m->exit_code = kLauncherExitQuit;
    return close;
}
