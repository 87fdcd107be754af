// The BIOS verdict and its confirmation flow, the first-run setup wizard's gates and the Play gate.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/model/model.h"
#include "launcher/model/model_ops.h"
#include "launcher/setup/setup.h"
#include "platform/regular_file.h"

namespace {

constexpr const char* kRegenMessage =
    "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use OpenBIOS).";

template <size_t N>
void clear_text(char (&field)[N]) {
    field[0] = '\0';
}

// Without a profile the product counts as a cartridge console, so the ROM checksum checks apply
// instead of the disc status.
bool is_disc_console(const LauncherModel* model) { return model->profile && model->profile->media_kind == 1; }

// Statuses 0 and 3 are the refusals; other values are good enough to play, though netplay asks for
// exactly 1.
bool disc_accepted(const LauncherModel* model) { return model->disc_info.status != 0 && model->disc_info.status != 3; }

// A size label of "--" marks a selected file with no known size. rom_chosen is weaker and asks
// only for a selected path.
bool media_readable(const LauncherModel* model) {
    return model->rom_selected && std::strcmp(model->rom_size_label, "--") != 0;
}

bool rom_chosen(const LauncherModel* model) { return model->rom_selected && model->rom_path[0]; }

bool disc_set_incomplete(LauncherModel* model) {
    // A single disc never counts as an incomplete set; two ready discs out of three do.
    return model->disc_count >= 2 && launcher_model_discs_ready_count(model) < model->disc_count;
}

// Holds only for a BIOS the player supplied: an empty path means OpenBIOS, which never leads to a
// rebuild here.
bool needs_regen_gate(const LauncherModel* model) {
    return model->build_pipeline && model->bios_used && model->settings.bios_path[0] && model->bios_needs_regen;
}

// The path a BIOS choice stands for: its absolute form when that fits the field, else as given.
std::string bios_candidate(const char* path) {
    if (!path || !*path) return {};
    std::error_code error;
    const std::string full = std::filesystem::absolute(path, error).string();
    // 511 characters plus the terminator fill a 512-byte field. A longer absolute path would be
    // cut and name another file, so the path is then used as given. Whether the file exists isn't
    // checked.
    if (error || full.size() > 511) return path;
    return full;
}

// Makes a choice final: pending path and backup are dropped, so a later lm_restore_previous_bios
// does nothing. The path is stored before the refresh, which reads it, and the sidecars are
// written last.
void adopt_bios_path(LauncherModel* model, const std::string& path) {
    launcher_copy_text(model->settings.bios_path, path.c_str());
    clear_text(model->bios_pending_path);
    model->bios_backup_valid = 0;
    clear_text(model->bios_backup_path);
    launcher_model_refresh_bios_status(model);
    lm_persist_setup_sidecars(model);
}

void open_wizard_at_build_tools(LauncherModel* model) {
    model->setup_open = 1;
    model->toolchain_step_done = 0;
    model->bios_regen_requested = 0;
}

}  // namespace

void lm_restore_previous_bios(LauncherModel* model) {
    // The flag decides, not the text: an empty backup path is a valid previous choice, namely
    // OpenBIOS. Clearing the flag below makes a second call harmless.
    if (!model || !model->bios_backup_valid) return;
    launcher_copy_text(model->settings.bios_path, model->bios_backup_path);
    clear_text(model->bios_pending_path);
    model->bios_backup_valid = 0;
    clear_text(model->bios_backup_path);
    launcher_model_refresh_bios_status(model);
    lm_persist_setup_sidecars(model);
}

namespace {

void compute_bios_verdict(LauncherModel* model) {
    // Everything starts as refused, so an early return after a failed check can't leave an older
    // verdict standing.
    model->bios_ok = 0;
    model->bios_verdict2 = 0;
    model->bios_needs_regen = 0;
    clear_text(model->bios_message);
    if (!model->bios_used) {
        model->bios_ok = 1;
        return;
    }
    RecompLauncherCBiosVerify verdict{};
    const char* path = model->settings.bios_path;
    if (!path[0]) {
        if (model->verify_bios) {
            // An empty path asks the verifier about OpenBIOS itself, so a product can refuse it.
            if (!model->verify_bios("", &verdict)) {
                launcher_copy_text(model->bios_message, "BIOS verification failed.");
                return;
            }
            // The verifier fills a fixed buffer; ending it here keeps later reads inside even if
            // the text used all of it.
            verdict.message[sizeof verdict.message - 1] = '\0';
            model->bios_ok = verdict.status != 0;
            model->bios_verdict2 = verdict.verdict2 != 0;
            if (verdict.message[0]) {
                launcher_copy_text(model->bios_message, verdict.message);
                return;
            }
            // A refusal without text leaves the message empty, so "Using OpenBIOS." isn't shown
            // for a BIOS that was turned down.
            if (!model->bios_ok) return;
        } else {
            model->bios_ok = 1;
        }
        launcher_copy_text(model->bios_message, "Using OpenBIOS.");
        return;
    }
    if (model->verify_bios) {
        if (!model->verify_bios(path, &verdict)) {
            launcher_copy_text(model->bios_message, "BIOS verification failed.");
            return;
        }
        verdict.message[sizeof verdict.message - 1] = '\0';
        model->bios_ok = verdict.status != 0;
        model->bios_verdict2 = verdict.verdict2 != 0;
        model->bios_needs_regen = verdict.needs_regen != 0;
        launcher_copy_text(model->bios_message, verdict.message);
        return;
    }
    // Without a verifier, being able to open the path as a regular file is the whole test; the
    // contents aren't looked at.
    if (FILE* file = pelmarine::platform::open_regular_file(path)) {
        std::fclose(file);
        model->bios_ok = 1;
    } else {
        launcher_copy_text(model->bios_message, "BIOS file not found.");
    }
}

}  // namespace

// Has to run after each change of `bios_path`, as the Play and setup gates read the stored
// verdict. It rewrites `bios_message`, so a caller with its own text must set it afterwards.
void launcher_model_refresh_bios_status(LauncherModel* model) {
    if (!model) return;
    compute_bios_verdict(model);
    // A message beside a BIOS that cannot be used is a refusal; the GUI shows it as a warning.
    model->bios_status_is_error = !model->bios_ok && model->bios_message[0];
}

// Stores the choice without asking, even if the verdict then refuses it.
// launcher_model_request_bios_path is the route that checks first.
void launcher_model_set_bios_path(LauncherModel* model, const char* path) {
    if (!model) return;
    adopt_bios_path(model, bios_candidate(path));
}

void launcher_model_request_bios_path(LauncherModel* model, const char* path) {
    if (!model) return;
    const std::string candidate = bios_candidate(path);
    if (candidate == model->settings.bios_path) return;  // exact: "BIOS.bin" and "bios.bin" differ
    if (!model->verify_bios) {
        adopt_bios_path(model, candidate);
        return;
    }
    RecompLauncherCBiosVerify verdict{};
    const bool checked = model->verify_bios(candidate.c_str(), &verdict) != 0;
    verdict.message[sizeof verdict.message - 1] = '\0';
    if (!checked) {
        // A failed check may have left a half-filled verdict, so it is reset. A real path then
        // goes on as a pending choice, while an empty one ends below with just the message.
        verdict = RecompLauncherCBiosVerify{};
        launcher_copy_text(verdict.message, "BIOS verification failed.");
        verdict.needs_regen = !candidate.empty();
    }
    if (candidate.empty() || !verdict.needs_regen) {
        // No rebuild is needed, so the verdict settles it: an accepted BIOS is adopted at once,
        // and a refused one shows its message while the current BIOS stays selected.
        if (verdict.status) {
            adopt_bios_path(model, candidate);
        } else if (verdict.message[0]) {
            launcher_copy_text(model->bios_message, verdict.message);
            model->bios_status_is_error = 1;
        }
        return;
    }
    launcher_copy_text(model->bios_pending_path, candidate.c_str());
    const char* message = verdict.message[0] ? verdict.message : kRegenMessage;
    launcher_copy_text(model->bios_message, message);
    // Outside the wizard the candidate only waits in `bios_pending_path`; `bios_path` changes when
    // the player accepts.
    if (!model->setup_open) {
        model->bios_confirm_open = 1;
        return;
    }
    // Inside the wizard the candidate is selected at once, so the old path is saved first. Only
    // the first change saves it: going from A to B to C keeps A as the backup, not the unbuilt B.
    if (!model->bios_backup_valid) launcher_copy_text(model->bios_backup_path, model->settings.bios_path);
    launcher_copy_text(model->settings.bios_path, candidate.c_str());
    model->bios_backup_valid = 1;
    launcher_model_refresh_bios_status(model);
    // The refresh replaced the message; if it left none, the reason for the rebuild is put back.
    if (!model->bios_message[0]) launcher_copy_text(model->bios_message, message);
}

void launcher_model_bios_confirm_accept(LauncherModel* model) {
    if (!model || model->job_running) return;
    model->bios_confirm_open = 0;
    // The backup must be taken before the next line overwrites `bios_path`;
    // lm_restore_previous_bios returns to it if generation can't start.
    launcher_copy_text(model->bios_backup_path, model->settings.bios_path);
    launcher_copy_text(model->settings.bios_path, model->bios_pending_path);
    model->bios_backup_valid = 1;
    launcher_model_refresh_bios_status(model);
    if (model->build_pipeline) {
        lm_bios_kick_generate(model);
        return;
    }
    // Without a build pipeline the new BIOS cannot be compiled in: the previous one stays.
    lm_restore_previous_bios(model);
    model->bios_regen_requested = 0;
}

void launcher_model_bios_confirm_cancel(LauncherModel* model) {
    if (!model) return;
    model->bios_confirm_open = 0;
    clear_text(model->bios_pending_path);
    // The request came from the wizard, so cancelling leads back there.
    if (model->bios_regen_requested) {
        model->bios_regen_requested = 0;
        model->setup_open = 1;
    }
    // Replaces the pending BIOS's message with the verdict on the one still selected.
    launcher_model_refresh_bios_status(model);
}

// Starts the rebuild if build tools, a chosen ROM and a prepare hook are there. Otherwise it
// either sends the player to the wizard or puts the previous BIOS back, so a selection that can't
// be built isn't left without a next step.
void lm_bios_kick_generate(LauncherModel* model) {
    if (!model) return;
    model->setup_open = 0;
    model->bios_confirm_open = 0;
    model->bios_play_prompt_open = 0;
    if (model->toolchain_step) {
        // The check can only raise `toolchain_present`; a negative answer doesn't clear an earlier
        // positive one.
        if (model->toolchain_check && model->toolchain_check()) model->toolchain_present = 1;
        if (!model->toolchain_present) {
            // A rebuild asked for in the wizard, or one the product requires, keeps the new BIOS
            // and goes to the build tools step. Otherwise the attempt is dropped and the old BIOS
            // returns.
            if (model->bios_regen_requested || model->build_required) {
                open_wizard_at_build_tools(model);
            } else if (!model->setup_open) {
                lm_restore_previous_bios(model);
            }
            return;
        }
    }
    if (rom_chosen(model) && (model->prepare || model->prepare_progress)) {
        lm_persist_setup_sidecars(model);
        char image[512];
        // The job gets its own copy of the path, so the argument doesn't point into the model
        // passed beside it.
        launcher_copy_text(image, model->rom_path);
        launcher_model_start_prepare_disc(model, image);
        return;
    }
    lm_restore_previous_bios(model);
    model->setup_open = 1;
    // The tools are present or not needed at this point, so the wizard opens past that step.
    model->toolchain_step_done = 1;
    model->bios_regen_requested = 0;
}

void launcher_model_setup_start_bios_regen(LauncherModel* model) {
    if (!model || !needs_regen_gate(model) || launcher_model_setup_bios_regen_blocker(model)) return;
    // Must be set before lm_bios_kick_generate, which closes the wizard and then uses this flag to
    // decide whether missing tools lead back to it.
    if (model->setup_open) model->bios_regen_requested = 1;
    if (model->job_running) return;
    lm_bios_kick_generate(model);
}

void launcher_model_bios_play_prompt(LauncherModel* model) {
    if (model) model->bios_play_prompt_open = 1;
}

void launcher_model_bios_play_cancel(LauncherModel* model) {
    if (model) model->bios_play_prompt_open = 0;
}

void launcher_model_bios_play_use_openbios(LauncherModel* model) {
    if (!model) return;
    model->bios_play_prompt_open = 0;
    // Goes through the normal request, so the verifier can still refuse OpenBIOS.
    launcher_model_request_bios_path(model, "");
}

void launcher_model_bios_play_generate(LauncherModel* model) {
    if (!model || model->job_running) return;
    model->bios_play_prompt_open = 0;
    if (model->build_pipeline) {
        lm_bios_kick_generate(model);
        return;
    }
    lm_restore_previous_bios(model);
    model->bios_regen_requested = 0;
}

// ---- gates ----

bool launcher_model_bios_blocks_play(LauncherModel* model) {
    // Reports only trouble with the BIOS. A running job or unreadable media gives false here
    // because launcher_model_can_launch already refuses both.
    if (!model || !model->bios_used || model->job_running || !media_readable(model)) return false;
    if (is_disc_console(model) && !disc_accepted(model)) return false;
    if (!model->settings.bios_path[0]) return false;  // the open replacement never blocks
    return model->bios_needs_regen || !model->bios_ok;
}

bool launcher_model_setup_needs_bios_regen(LauncherModel* model) { return model && needs_regen_gate(model); }

// Gives the first obstacle in the order tested. Null means either no obstacle or no rebuild
// needed, so launcher_model_can_start_bios_regen also checks the need itself.
const char* launcher_model_setup_bios_regen_blocker(LauncherModel* model) {
    if (!model || !needs_regen_gate(model)) return nullptr;
    if (model->job_running) return "Wait for the current job to finish";
    if (!model->prepare_progress && !model->prepare) return "Generate is unavailable (project/SDK not found)";
    if (!rom_chosen(model) || std::strcmp(model->rom_size_label, "--") == 0) return "Select a disc image first";
    if (disc_set_incomplete(model)) return "Locate every disc of the set first";
    if (is_disc_console(model) && !disc_accepted(model)) return "Disc image not accepted";
    return nullptr;
}

bool launcher_model_can_start_bios_regen(LauncherModel* model) {
    return model && needs_regen_gate(model) && !launcher_model_setup_bios_regen_blocker(model);
}

bool launcher_model_setup_media_confirm_only(LauncherModel* model) {
    return model && model->build_pipeline && !model->build_required && (model->prepare_progress || model->prepare);
}

bool launcher_model_can_finish_setup(LauncherModel* model) {
    if (!model || model->job_running || !rom_chosen(model)) return false;
    if (model->bios_used && !model->bios_ok) return false;
    if (disc_set_incomplete(model)) return false;
    // A required build holds the wizard open until `build_done` is set.
    if (model->build_required && !model->build_done) return false;
    if (is_disc_console(model)) {
        if (!disc_accepted(model)) return false;
        // With netplay on, a disc that is fine for solo play still can't finish setup unless it is
        // also cleared for netplay.
        if (model->netplay_on && !model->disc_info.netplay_ok) return false;
    }
    return true;
}

void launcher_model_finish_setup(LauncherModel* model) {
    // Also covers a null model, for which the gate returns false.
    if (!launcher_model_can_finish_setup(model)) return;
    lm_persist_setup_sidecars(model);
    model->setup_open = 0;
    clear_text(model->job_status);
    clear_text(model->error_text);
}

bool launcher_model_medium_accepted(LauncherModel* model) {
    if (!model || !media_readable(model)) return false;
    if (is_disc_console(model)) return disc_accepted(model);
    // Each checksum counts only if the product supplies one, and all supplied ones must match: a
    // good CRC32 with a failed SHA-1 is refused. With none supplied, a readable ROM is enough.
    if (model->rom_crc32_check && !model->rom_crc32_ok) return false;
    if (model->rom_sha256_count && !model->rom_sha256_ok) return false;
    if (model->rom_sha1_count && !model->rom_sha1_ok) return false;
    return true;
}

bool launcher_model_open_bios_offered(LauncherModel* model) {
    if (!model || !model->bios_used) return false;
    // Matches compute_bios_verdict, which accepts an empty path when there is no verifier.
    if (!model->verify_bios) return true;
    RecompLauncherCBiosVerify verdict{};
    return model->verify_bios("", &verdict) && verdict.status;
}

bool launcher_model_can_launch(LauncherModel* model) {
    if (!model || model->job_running || !launcher_model_medium_accepted(model)) return false;
    // A patch that is switched on without a file blocks launching; switching it off lifts the
    // block.
    if (model->rom_patch_offered && model->settings.rom_patch_enabled && !model->settings.rom_patch_path[0])
        return false;
    // `bios_needs_regen` isn't considered here. A BIOS with both flags set passes this gate while
    // launcher_model_bios_blocks_play returns true, so callers need both answers.
    return !model->bios_used || model->bios_ok;
}

bool launcher_model_netplay_disc_ok(LauncherModel* model) {
    if (!model || !model->netplay_on) return false;
    if (!is_disc_console(model)) return true;
    // Stricter than disc_accepted: a disc with status 2 can be played but not used for netplay,
    // and a title is required as well.
    return model->rom_selected && model->disc_info.status == 1 && model->disc_info.netplay_ok &&
           model->disc_info.disc_title[0];
}
