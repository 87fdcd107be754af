/*
 * Checks how the launcher model judges a BIOS choice and which states let the player start a game,
 * finish setup or regenerate code. The tests build a model with cartridge_model(), set its fields
 * directly, call a launcher_model function and read the fields back. Small check functions with
 * known verdicts take the place of the product's BIOS check, so their return value and output
 * struct can be followed into bios_ok, bios_needs_regen, bios_message and the stored path. The
 * gate tests skip that check and set the resulting flags by hand, which means a flag keeps the
 * value given to it until the function under test reads it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "fixture/test_folder.h"
#include "fixture/testdata.h"
#include "launcher/seam/seam_config.h"
#include "setup_model.h"

namespace {

using setup_test::cartridge_model;

// GoogleTest builds a new fixture object for each test, so folders_ is set up before a test body
// runs and torn down after it. Setting a BIOS path writes bios.cfg into the current folder, so
// tests that set one belong on this fixture; otherwise one test's choice could be left for the
// next.
class LauncherBios : public ::testing::Test {
    setup_test::PrivateSidecarFolders folders_;
};
class LauncherGates : public LauncherBios {};

// Product BIOS checks with fixed verdicts.
int verify_fails(const char*, RecompLauncherCBiosVerify*) { return 0; }
// Returning 1 means the check ran, and status 1 means the BIOS is usable. The message stays as the
// caller passed it, so the "Using OpenBIOS." row also relies on the model handing over an empty
// message and then supplying its own text.
int verify_accepts_quietly(const char*, RecompLauncherCBiosVerify* out) {
    out->status = 1;
    return 1;
}
int verify_accepts_with_text(const char*, RecompLauncherCBiosVerify* out) {
    out->status = 1;
    // The value is 7 rather than 1 so that a plain copy would be noticed:
    // AcceptedBiosIsAdoptedAndTheOpenBiosCanBeChosenAgain expects bios_verdict2 to be 1, a yes/no
    // flag.
    out->verdict2 = 7;
    std::strcpy(out->message, "Retail BIOS ok.");
    return 1;
}
// Runs but leaves status alone, which the model must read as a refusal without text. That differs
// from verify_fails, whose return value 0 makes the model report "BIOS verification failed."
int verify_rejects_quietly(const char*, RecompLauncherCBiosVerify*) { return 1; }
int verify_rejects_with_text(const char*, RecompLauncherCBiosVerify* out) {
    std::strcpy(out->message, "Not a BIOS.");
    return 1;
}
int verify_needs_regen(const char* path, RecompLauncherCBiosVerify* out) {
    out->status = 1;
    // An empty or null path stands for OpenBIOS, which needs no rebuild, so the flag is raised
    // just for a real path. The null test has to come first because *path would otherwise read
    // through a null pointer.
    out->needs_regen = path && *path;
    return 1;
}
int verify_needs_regen_with_text(const char* path, RecompLauncherCBiosVerify* out) {
    out->status = 1;
    out->needs_regen = path && *path;
    if (out->needs_regen) std::strcpy(out->message, "Rebuild for this BIOS.");
    return 1;
}

// Runs one table through launcher_model_refresh_bios_status. An empty path selects OpenBIOS. The
// first row pairs a failing check with a missing file and still expects success, so it breaks if
// either is consulted while no BIOS is used. In the regeneration row ok and needs_regen are both
// true: a BIOS can be usable and still have to be compiled in.
TEST_F(LauncherBios, VerdictTexts) {
    const std::filesystem::path dir = pelmarine::test::fresh_test_folder("launcher_bios");
    const std::string present = (dir / "bios.bin").string();
    // 16384 bytes is 16 KB. The contents do not matter here, because the rows using this file have
    // either no check or one with a known verdict; what counts is that the file exists.
    pelmarine::test::write_text(present, std::string(16384, '\0'));
    const std::string missing = (dir / "missing.bin").string();
    struct Case {
        const char* name;
        bool bios_used;
        LauncherVerifyBiosFn verify;
        std::string path;
        bool ok;
        bool needs_regen;
        std::string message;
    } cases[] = {
        {"no BIOS used", false, verify_fails, missing, true, false, ""},
        {"open BIOS without check", true, nullptr, "", true, false, "Using OpenBIOS."},
        {"open BIOS, check accepts", true, verify_accepts_quietly, "", true, false, "Using OpenBIOS."},
        {"open BIOS, check with text", true, verify_accepts_with_text, "", true, false, "Retail BIOS ok."},
        {"open BIOS, check refuses", true, verify_rejects_quietly, "", false, false, ""},
        {"open BIOS, check fails", true, verify_fails, "", false, false, "BIOS verification failed."},
        {"file without check", true, nullptr, present, true, false, ""},
        {"missing file without check", true, nullptr, missing, false, false, "BIOS file not found."},
        {"file, check refuses", true, verify_rejects_with_text, present, false, false, "Not a BIOS."},
        {"file, check fails", true, verify_fails, present, false, false, "BIOS verification failed."},
        {"file needs regeneration", true, verify_needs_regen, present, true, true, ""},
        {"retail check, no file", true, pelmarine_seam::verify_retail_gba_bios, "", false, false,
         "Retail Game Boy Advance BIOS required (16 KB)."},
    };
    for (const Case& c : cases) {
        // Adds the row's name to any failure message inside the loop, since the line number alone
        // would not tell which case broke.
        SCOPED_TRACE(c.name);
        auto model = cartridge_model();
        model->bios_used = c.bios_used;
        model->verify_bios = c.verify;
        launcher_copy_text(model->settings.bios_path, c.path.c_str());
        model->bios_needs_regen = 1;  // stale values are cleared
        // Rows expecting an empty message would still show "stale" if the refresh wrote the
        // message only when it had something to say.
        std::strcpy(model->bios_message, "stale");
        launcher_model_refresh_bios_status(model.get());
        EXPECT_EQ(model->bios_ok, c.ok);
        EXPECT_EQ(model->bios_needs_regen, c.needs_regen);
        EXPECT_EQ(std::string(model->bios_message), c.message);
        // Only a refusal is shown as a warning ("Using OpenBIOS." or a verdict of a usable BIOS is not).
        EXPECT_EQ(bool(model->bios_status_is_error), !c.ok && !c.message.empty());
    }
}

// Uses the real retail check instead of a canned verdict. launcher_model_set_bios_path updates the
// status itself, so no refresh call is needed, and the refusal must then reach both the BIOS gate
// and the launch gate. The message is only required to be non-empty, which leaves its wording
// open.
TEST_F(LauncherBios, FreeBiosIsNotTheRetailBios) {
    auto model = cartridge_model();
    model->bios_used = 1;
    model->verify_bios = pelmarine_seam::verify_retail_gba_bios;
    launcher_model_set_bios_path(model.get(), pelmarine::test::testdata_path("bios/free_bios.bin").c_str());
    EXPECT_FALSE(model->bios_ok);
    EXPECT_NE(std::string(model->bios_message), "");
    EXPECT_TRUE(launcher_model_bios_blocks_play(model.get()));
    EXPECT_FALSE(launcher_model_can_launch(model.get()));
}

TEST_F(LauncherBios, SetPathStoresTheFullPathAndEmptyMeansOpenBios) {
    auto model = cartridge_model();
    model->bios_used = 1;
    // The relative path is resolved against the current folder before it is stored. The assertion
    // on bios.cfg expects the path at position 0, so the file must begin with it, while anything
    // after it, such as a line end, is accepted.
    launcher_model_set_bios_path(model.get(), "relative/bios.bin");
    EXPECT_EQ(std::string(model->settings.bios_path), (std::filesystem::current_path() / "relative/bios.bin").string());
    EXPECT_EQ(std::string(model->bios_message), "BIOS file not found.");
    // The choice is remembered (the working folder is this test's own).
    EXPECT_EQ(pelmarine::test::read_text(std::filesystem::current_path() / "bios.cfg").find(model->settings.bios_path),
              0u);
    // Null is taken as an empty path, so it selects OpenBIOS and replaces the earlier "not found"
    // refusal with a usable status.
    launcher_model_set_bios_path(model.get(), nullptr);
    EXPECT_EQ(std::string(model->settings.bios_path), "");
    EXPECT_TRUE(model->bios_ok);
    EXPECT_EQ(std::string(model->bios_message), "Using OpenBIOS.");
}

TEST_F(LauncherBios, ChoosingTheSameBiosChangesNothingButLetterCaseCounts) {
    auto model = cartridge_model();
    model->bios_used = 1;
    model->verify_bios = verify_rejects_with_text;
    // Copying the path straight into the settings bypasses the setter, so no check has run yet.
    // "untouched" then works as a marker: the check would overwrite it with "Not a BIOS.", so its
    // survival shows that requesting the same path returned early.
    std::strcpy(model->settings.bios_path, "/bios/bios.bin");
    std::strcpy(model->bios_message, "untouched");
    launcher_model_request_bios_path(model.get(), "/bios/bios.bin");
    EXPECT_EQ(std::string(model->bios_message), "untouched");
    // "BIOS.bin" is another file on this system: it is checked (and refused, keeping the old path).
    launcher_model_request_bios_path(model.get(), "/bios/BIOS.bin");
    EXPECT_EQ(std::string(model->bios_message), "Not a BIOS.");
    EXPECT_TRUE(model->bios_status_is_error);
    EXPECT_EQ(std::string(model->settings.bios_path), "/bios/bios.bin");
}

TEST_F(LauncherBios, AcceptedBiosIsAdoptedAndTheOpenBiosCanBeChosenAgain) {
    auto model = cartridge_model();
    model->bios_used = 1;
    model->verify_bios = verify_accepts_with_text;
    // No such file has to exist, because the installed check accepts whatever path it gets. Unlike
    // launcher_model_set_bios_path, a request stores the path only after the verdict allows it.
    launcher_model_request_bios_path(model.get(), "/bios/retail.bin");
    EXPECT_EQ(std::string(model->settings.bios_path), "/bios/retail.bin");
    EXPECT_TRUE(model->bios_ok);
    EXPECT_EQ(model->bios_verdict2, 1);
    // Opened by hand so that the next call can be seen to close the prompt as well as clear the
    // path.
    model->bios_play_prompt_open = 1;
    launcher_model_bios_play_use_openbios(model.get());
    EXPECT_FALSE(model->bios_play_prompt_open);
    EXPECT_EQ(std::string(model->settings.bios_path), "");
}

TEST_F(LauncherBios, BiosNeedingRegenerationAsksOutsideTheWizardAndIsAdoptedInsideIt) {
    // verify_needs_regen gives no message, so the model has to supply this one. The second half
    // uses the variant with text and expects the check's own wording to win.
    const char* regen_text =
        "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use OpenBIOS).";
    auto outside = cartridge_model();
    outside->bios_used = 1;
    outside->verify_bios = verify_needs_regen;
    std::strcpy(outside->settings.bios_path, "/bios/old.bin");
    // Outside the wizard the new path is only parked in bios_pending_path and a confirmation
    // opens; the settings keep the old path until the player answers.
    launcher_model_request_bios_path(outside.get(), "/bios/new.bin");
    EXPECT_TRUE(outside->bios_confirm_open);
    EXPECT_EQ(std::string(outside->bios_pending_path), "/bios/new.bin");
    EXPECT_EQ(std::string(outside->settings.bios_path), "/bios/old.bin");
    EXPECT_EQ(std::string(outside->bios_message), regen_text);

    // Accepting without a build pipeline cannot compile it in: the previous BIOS stays.
    launcher_model_bios_confirm_accept(outside.get());
    EXPECT_FALSE(outside->bios_confirm_open);
    EXPECT_EQ(std::string(outside->settings.bios_path), "/bios/old.bin");
    // Nothing was adopted, so no backup may remain that a later step could restore.
    EXPECT_FALSE(outside->bios_backup_valid);
    EXPECT_EQ(std::string(outside->bios_pending_path), "");

    auto inside = cartridge_model();
    inside->bios_used = 1;
    inside->verify_bios = verify_needs_regen_with_text;
    // This flag is what makes the same request behave differently: the new path is adopted at
    // once, without a confirmation, and the previous one moves to bios_backup_path.
    inside->setup_open = 1;
    std::strcpy(inside->settings.bios_path, "/bios/old.bin");
    launcher_model_request_bios_path(inside.get(), "/bios/new.bin");
    EXPECT_FALSE(inside->bios_confirm_open);
    EXPECT_EQ(std::string(inside->settings.bios_path), "/bios/new.bin");
    EXPECT_TRUE(inside->bios_backup_valid);
    EXPECT_EQ(std::string(inside->bios_backup_path), "/bios/old.bin");
    EXPECT_TRUE(inside->bios_needs_regen);
    EXPECT_EQ(std::string(inside->bios_message), "Rebuild for this BIOS.");
    // A second choice keeps the first way back.
    launcher_model_request_bios_path(inside.get(), "/bios/newer.bin");
    // The settings went from old.bin to new.bin to newer.bin. Had the second request overwritten
    // the backup, undoing it would lead to new.bin, which also needs a rebuild, instead of the
    // BIOS in use before.
    EXPECT_EQ(std::string(inside->bios_backup_path), "/bios/old.bin");
    // Without a build pipeline the play prompt's generate puts the old BIOS back.
    launcher_model_bios_play_generate(inside.get());
    EXPECT_EQ(std::string(inside->settings.bios_path), "/bios/old.bin");
    // Restoring uses up the backup, so a later choice can record a new one.
    EXPECT_FALSE(inside->bios_backup_valid);
}

TEST_F(LauncherBios, CancellingTheConfirmationFromTheWizardReopensIt) {
    auto model = cartridge_model();
    model->bios_used = 1;
    model->bios_confirm_open = 1;
    // With this flag set, cancelling must return to the wizard: setup_open becomes true although
    // the test never set it, and the flag is cleared along with the pending path.
    model->bios_regen_requested = 1;
    std::strcpy(model->bios_pending_path, "/bios/new.bin");
    launcher_model_bios_confirm_cancel(model.get());
    EXPECT_FALSE(model->bios_confirm_open);
    EXPECT_EQ(std::string(model->bios_pending_path), "");
    EXPECT_TRUE(model->setup_open);
    EXPECT_FALSE(model->bios_regen_requested);
}

// The starting state is a chosen BIOS that is not usable, which blocks, and each row changes it
// from there. False does not mean the game can start: with no game or a running job another
// condition already stops it, as PlayGate shows, so the BIOS is not named as the obstacle.
TEST_F(LauncherBios, BlocksPlayOnlyForAChosenBiosThatIsNotUsable) {
    struct Case {
        const char* name;
        void (*arrange)(LauncherModel*);
        bool blocks;
    } cases[] = {
        {"refused BIOS", [](LauncherModel*) {}, true},
        {"usable BIOS", [](LauncherModel* m) { m->bios_ok = 1; }, false},
        {"usable but needs regeneration", [](LauncherModel* m) { m->bios_ok = 1, m->bios_needs_regen = 1; }, true},
        {"open BIOS never blocks", [](LauncherModel* m) { m->settings.bios_path[0] = '\0'; }, false},
        {"no BIOS used", [](LauncherModel* m) { m->bios_used = 0; }, false},
        {"job running", [](LauncherModel* m) { m->job_running = 1; }, false},
        {"no game", [](LauncherModel* m) { m->rom_selected = false; }, false},
        {"unreadable game", [](LauncherModel* m) { std::strcpy(m->rom_size_label, "--"); }, false},
        {"disc not accepted", [](LauncherModel* m) { m->profile = &setup_test::kDiscProfile; }, false},
        {"disc accepted", [](LauncherModel* m) { m->profile = &setup_test::kDiscProfile, m->disc_info.status = 1; },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = cartridge_model();
        model->bios_used = 1;
        std::strcpy(model->settings.bios_path, "/bios/bios.bin");
        // Runs after the common setup so that a row can undo part of it, such as clearing the path
        // to select OpenBIOS.
        c.arrange(model.get());
        EXPECT_EQ(launcher_model_bios_blocks_play(model.get()), c.blocks);
    }
    EXPECT_FALSE(launcher_model_bios_blocks_play(nullptr));
}

// Starts from a model that passes every condition, so a row expecting false shows that its own
// change is enough to stop the launch. The digest flag counts only while a digest is configured:
// with rom_sha1_count 0 an unset rom_sha1_ok does no harm. Disc status 2 passes and 3 does not.
TEST_F(LauncherGates, PlayGate) {
    // The model is given a pointer to this list, so the list must outlive it; being static, it
    // does. The match itself is set through rom_sha1_ok below, and no ROM is hashed.
    static const char* const kSha1[] = {"0123456789abcdef0123456789abcdef01234567"};
    struct Case {
        const char* name;
        void (*arrange)(LauncherModel*);
        bool can_launch;
    } cases[] = {
        {"verified cartridge", [](LauncherModel*) {}, true},
        {"no game", [](LauncherModel* m) { m->rom_selected = false; }, false},
        {"unreadable game", [](LauncherModel* m) { std::strcpy(m->rom_size_label, "--"); }, false},
        {"digest not matched", [](LauncherModel* m) { m->rom_sha1_ok = 0; }, false},
        {"CRC check failed", [](LauncherModel* m) { m->rom_crc32_check = 1; }, false},
        {"CRC check passed", [](LauncherModel* m) { m->rom_crc32_check = 1, m->rom_crc32_ok = 1; }, true},
        {"no check configured", [](LauncherModel* m) { m->rom_sha1_count = 0, m->rom_sha1_ok = 0; }, true},
        {"patch on without file",
         [](LauncherModel* m) { m->rom_patch_offered = true, m->settings.rom_patch_enabled = 1; }, false},
        {"patch on with file",
         [](LauncherModel* m) {
             m->rom_patch_offered = true, m->settings.rom_patch_enabled = 1;
             std::strcpy(m->settings.rom_patch_path, "/p.bps");
         },
         true},
        {"BIOS refused", [](LauncherModel* m) { m->bios_ok = 0; }, false},
        {"BIOS not used", [](LauncherModel* m) { m->bios_ok = 0, m->bios_used = 0; }, true},
        {"job running", [](LauncherModel* m) { m->job_running = 1; }, false},
        {"disc console, disc rejected",
         [](LauncherModel* m) { m->profile = &setup_test::kDiscProfile, m->disc_info.status = 3; }, false},
        {"disc console, disc accepted",
         [](LauncherModel* m) { m->profile = &setup_test::kDiscProfile, m->disc_info.status = 2; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = cartridge_model();
        model->rom_sha1_list = kSha1;
        model->rom_sha1_count = 1;
        model->rom_sha1_ok = 1;
        model->bios_used = 1;
        model->bios_ok = 1;
        c.arrange(model.get());
        EXPECT_EQ(launcher_model_can_launch(model.get()), c.can_launch);
    }
    EXPECT_FALSE(launcher_model_can_launch(nullptr));
}

// Checks that the question and the action agree. launcher_model_finish_setup is also called in
// rows that may not finish, where it must leave the wizard open and both texts as they were.
TEST_F(LauncherGates, FinishingSetup) {
    struct Case {
        const char* name;
        void (*arrange)(LauncherModel*);
        bool can_finish;
    } cases[] = {
        {"ready", [](LauncherModel*) {}, true},
        {"no game path", [](LauncherModel* m) { m->rom_path[0] = '\0'; }, false},
        {"BIOS refused", [](LauncherModel* m) { m->bios_ok = 0; }, false},
        {"build required, not built", [](LauncherModel* m) { m->build_required = 1; }, false},
        {"build required and built", [](LauncherModel* m) { m->build_required = 1, m->build_done = 1; }, true},
        {"job running", [](LauncherModel* m) { m->job_running = 1; }, false},
        {"disc without netplay check",
         [](LauncherModel* m) { m->profile = &setup_test::kDiscProfile, m->disc_info.status = 1, m->netplay_on = 1; },
         false},
        {"disc with netplay check",
         [](LauncherModel* m) {
             // Netplay adds its own condition for discs: with netplay_on set, netplay_ok is needed
             // as well. A disc title is not needed here, though launcher_model_netplay_disc_ok
             // asks for one in the next test.
             m->profile = &setup_test::kDiscProfile, m->disc_info.status = 1, m->netplay_on = 1,
             m->disc_info.netplay_ok = 1;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = cartridge_model();
        model->bios_used = 1;
        model->bios_ok = 1;
        model->setup_open = 1;
        // Both texts are filled beforehand so that a successful finish can be seen to clear them
        // and a refused one to keep them.
        std::strcpy(model->job_status, "Disc ready.");
        std::strcpy(model->error_text, "old error");
        c.arrange(model.get());
        EXPECT_EQ(launcher_model_can_finish_setup(model.get()), c.can_finish);
        launcher_model_finish_setup(model.get());
        EXPECT_EQ(model->setup_open, c.can_finish ? 0 : 1);
        EXPECT_EQ(std::string(model->job_status), c.can_finish ? "" : "Disc ready.");
        EXPECT_EQ(std::string(model->error_text), c.can_finish ? "" : "old error");
    }
}

TEST_F(LauncherGates, NetplayMediaAndRegenerationBlockers) {
    auto cartridge = cartridge_model();
    // Even a cartridge, which has no disc to check, is refused until netplay is switched on.
    EXPECT_FALSE(launcher_model_netplay_disc_ok(cartridge.get()));
    cartridge->netplay_on = 1;
    EXPECT_TRUE(launcher_model_netplay_disc_ok(cartridge.get()));
    cartridge->profile = &setup_test::kDiscProfile;
    cartridge->disc_info.status = 1;
    cartridge->disc_info.netplay_ok = 1;
    EXPECT_FALSE(launcher_model_netplay_disc_ok(cartridge.get()));  // no disc title
    std::strcpy(cartridge->disc_info.disc_title, "Game");
    EXPECT_TRUE(launcher_model_netplay_disc_ok(cartridge.get()));

    // This product has no build pipeline: nothing to regenerate, nothing blocks it.
    auto model = cartridge_model();
    model->bios_used = 1;
    model->bios_needs_regen = 1;
    std::strcpy(model->settings.bios_path, "/bios/bios.bin");
    EXPECT_FALSE(launcher_model_setup_needs_bios_regen(model.get()));
    EXPECT_EQ(launcher_model_setup_bios_regen_blocker(model.get()), nullptr);
    EXPECT_FALSE(launcher_model_can_start_bios_regen(model.get()));
    EXPECT_FALSE(launcher_model_setup_media_confirm_only(model.get()));
    // Only this flag changes, so it alone turns the same BIOS state into a pending regeneration.
    // The blocker function now returns a reason as text, where nullptr meant that nothing blocked.
    model->build_pipeline = 1;
    EXPECT_TRUE(launcher_model_setup_needs_bios_regen(model.get()));
    EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(model.get()),
                 "Generate is unavailable (project/SDK not found)");
    // The missing project still applies at this point, so the expected text also fixes the order:
    // a running job is reported first.
    model->job_running = 1;
    EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(model.get()), "Wait for the current job to finish");
}

}  // namespace
