/*
 * Checks how a selected ROM and an IPS or BPS patch become a cached image, and how the separate
 * MSU-1 patch is written beside the cartridge. The tests work on an eight-byte ROM, "ABCDEFGH", in
 * a fresh folder, so the expected bytes can be worked out by hand. Choosing a patch records it and
 * switches it on; preparing then checks the source, applies the patch, writes the cache file and
 * records its path and digests in the model. When preparing fails, the status gives the reason and
 * the earlier result stays in place.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture/test_folder.h"
#include "launcher/digest/digest.h"
#include "launcher/setup/setup.h"
#include "setup_model.h"

namespace {

using pelmarine::test::read_text;
using pelmarine::test::write_text;

// Goes through the launcher's own digest code: 20 bytes become 40 hex digits, and the 41st
// character is the terminator.
std::string sha1_of(const std::string& bytes) {
    uint8_t digest[20];
    recompui_sha1_compute(bytes.data(), bytes.size(), digest);
    char text[41];
    recompui_sha1_hex(digest, text);
    return text;
}

void le32(std::string& s, uint32_t v) {
    // Lowest byte first, the order of the checksums in a BPS file: 0x12345678 is written as 78 56
    // 34 12.
    for (int i = 0; i < 4; ++i) s.push_back(char(v >> (8 * i)));
}

// IPS patch writing "XY" at offset 2.
const std::string kIps = std::string("PATCH") + std::string("\x00\x00\x02\x00\x02", 5) + "XY" + "EOF";

// BPS patch that turns "ABCDEFGH" into "ABCDxyGH" (source read 4, target read 2, source copy 2).
std::string bps_patch(const std::string& source, const std::string& target) {
    // The sizes and actions are fixed for eight-byte images, and only the checksums depend on the
    // arguments. Passing a different source thus gives a well-formed patch that does not fit the
    // test ROM.
    std::string p = "BPS1";
    // BPS numbers carry seven bits per byte, and 0x80 marks the last byte. Values below 128 fit in
    // one byte, so the source size 8 becomes 0x88; the target size and an empty metadata length
    // follow.
    p.push_back(char(0x80 | 8));
    p.push_back(char(0x80 | 8));
    p.push_back(char(0x80 | 0));
    // An action number holds the length minus one above two bits for the kind: (4 - 1) << 2 | 0 =
    // 12, written as 0x8C. This keeps "ABCD".
    p.push_back(char(0x80 | ((4 - 1) << 2 | 0)));  // source read 4
    p.push_back(char(0x80 | ((2 - 1) << 2 | 1)));  // target read 2
    p += "xy";
    p.push_back(char(0x80 | ((2 - 1) << 2 | 2)));  // source copy 2 ...
    // The lowest bit is the sign and the rest the distance: 6 << 1 = 12 moves forward by 6. The
    // copy position starts at 0, so bytes 6 and 7, "GH", are copied.
    p.push_back(char(0x80 | (6 << 1)));            // ... from source offset 0 + 6
    le32(p, recompui_crc32_compute(source.data(), source.size()));
    le32(p, recompui_crc32_compute(target.data(), target.size()));
    // The patch's own checksum covers everything before it, including the two checksums just
    // added, so it has to be computed last.
    le32(p, recompui_crc32_compute(p.data(), p.size()));
    return p;
}

// The members are public because the table lambdas reach them through a LauncherRomPatch
// reference, which protected access would not allow from the derived test class.
class LauncherRomPatch : public ::testing::Test {
public:
    // Also called directly by the failure test to start over, so it has to rebuild the folder, the
    // ROM and the model completely.
    void SetUp() override {
        dir = pelmarine::test::fresh_test_folder("launcher_rom_patch");
        cache = (dir / "rom-patches").string();
        std::filesystem::create_directories(cache);
        rom = (dir / "game.gba").string();
        write_text(rom, kRom);
        rom_sha1 = sha1_of(kRom);
        model = setup_test::cartridge_model(rom);
        // The list and the model only point into rom_sha1 and cache. Changing those strings later
        // would leave the pointers stale, so they are assigned first and then left alone.
        sha1_list[0] = rom_sha1.c_str();
        model->rom_sha1_list = sha1_list;
        model->rom_sha1_count = 1;
        // Set by hand as the result of a successful check, since no verification runs in these
        // tests.
        model->rom_sha1_ok = 1;
        launcher_copy_text(model->rom_sha1, rom_sha1.c_str());
        model->rom_patch_offered = true;
        model->rom_patch_cache_dir = cache.c_str();
    }
    // Writing to a name already in use replaces its content, which lets a case spoil a patch after
    // the model has chosen it.
    std::string patch_file(const std::string& name, const std::string& bytes) {
        const std::string path = (dir / name).string();
        write_text(path, bytes);
        return path;
    }
    std::vector<std::string> cache_files() const {
        std::vector<std::string> names;
        // The iterator throws when the folder does not exist, so a test that may have removed the
        // cache checks for it first.
        for (const auto& entry : std::filesystem::directory_iterator(cache)) names.push_back(entry.path().filename());
        return names;
    }

    // Has to stay eight bytes long, because bps_patch writes 8 as the source size and copies up to
    // the last byte.
    const std::string kRom = "ABCDEFGH";
    std::filesystem::path dir;
    std::string cache;
    std::string rom;
    std::string rom_sha1;
    const char* sha1_list[1] = {};
    // Declared last and so destroyed first, before the strings it points into.
    std::unique_ptr<LauncherModel> model;
};

// Runs both patch formats in the same cache and checks the file, its digests and the status after
// a success.
TEST_F(LauncherRomPatch, PreparedImageIsCachedUnderBothDigests) {
    for (const bool bps : {false, true}) {
        SCOPED_TRACE(bps ? "BPS" : "IPS");
        // The IPS patch replaces "CD" at offset 2, the BPS patch "EF" at offset 4.
        const std::string target = bps ? "ABCDxyGH" : "ABXYEFGH";
        const std::string patch = bps ? bps_patch(kRom, target) : kIps;
        launcher_model_set_rom_patch(model.get(), patch_file(bps ? "p.bps" : "p.ips", patch).c_str());
        ASSERT_EQ(model->settings.rom_patch_enabled, 1);
        ASSERT_EQ(launcher_model_prepare_rom_patch(model.get()), 1) << model->rom_patch_status;
        // The name combines the digests of the source ROM and of the patch file, not of the
        // result, so it is known before patching and differs for another patch.
        const std::string name = cache + "/" + rom_sha1 + "-" + sha1_of(patch) + ".gba";
        EXPECT_EQ(std::string(model->patched_rom_path), name);
        EXPECT_EQ(read_text(name), target);
        // The scratch name beside the final file must be gone after a success.
        EXPECT_FALSE(std::filesystem::exists(name + ".tmp"));
        EXPECT_EQ(std::string(model->patched_rom_sha1), sha1_of(target));
        EXPECT_EQ(std::string(model->settings.patched_rom_sha1), sha1_of(target));
        char crc[9];
        // Eight digits with leading zeros kept, plus the terminator, fill the nine characters.
        std::snprintf(crc, sizeof crc, "%08x", recompui_crc32_compute(target.data(), target.size()));
        EXPECT_EQ(std::string(model->settings.patched_rom_crc32), crc);
        EXPECT_EQ(std::string(model->settings.patch_source_rom), rom);
        EXPECT_EQ(std::string(model->rom_patch_status), "Patch prepared and checksum-verified.");
    }
    // Preparing again rewrites the same file.
    ASSERT_EQ(launcher_model_prepare_rom_patch(model.get()), 1);
    // One file for the IPS run and one for the BPS run; the third preparation reused the BPS name.
    EXPECT_EQ(cache_files().size(), 2u);
}

// Checks how a name is put together: a separator is added only if the folder does not already end
// in one, and the ROM's extension is kept if usable.
TEST_F(LauncherRomPatch, CacheNames) {
    EXPECT_EQ(launcher_rom_patch_cache_name("C:\\cache\\", "aa", "bb", "/roms/game.gba"), "C:\\cache\\aa-bb.gba");
    EXPECT_EQ(launcher_rom_patch_cache_name("/cache/", "aa", "bb", "game.gba"), "/cache/aa-bb.gba");
    EXPECT_EQ(launcher_rom_patch_cache_name("/cache", "aa", "bb", "/roms/game"), "/cache/aa-bb.rom");
    // The dot belongs to the folder, not to the file name, so there is no extension to keep.
    EXPECT_EQ(launcher_rom_patch_cache_name("/cache", "aa", "bb", "/roms.d/game"), "/cache/aa-bb.rom");
    // The longest extension that is kept: 11 letters and the dot make 12 characters. One letter
    // more gives 13 and falls back to ".rom".
    EXPECT_EQ(launcher_rom_patch_cache_name("/cache", "aa", "bb", "/roms/game.abcdefghijk"),
              "/cache/aa-bb.abcdefghijk");
    EXPECT_EQ(launcher_rom_patch_cache_name("/cache", "aa", "bb", "/roms/game.abcdefghijkl"), "/cache/aa-bb.rom");
}

// With no patch switched on there is nothing to prepare, so the call succeeds but still has to
// drop the path and digests of an earlier patched image.
TEST_F(LauncherRomPatch, SwitchedOffPlaysThePlainImage) {
    model->rom_sha1_ok = 0;  // even an unverified image
    std::strcpy(model->patched_rom_path, "/old/patched.gba");
    std::strcpy(model->settings.patched_rom_sha1, "old");
    std::strcpy(model->settings.patched_rom_crc32, "0badf00d");
    EXPECT_EQ(launcher_model_prepare_rom_patch(model.get()), 1);
    EXPECT_EQ(std::string(model->patched_rom_path), "");
    EXPECT_EQ(std::string(model->settings.patched_rom_sha1), "");
    EXPECT_EQ(std::string(model->settings.patched_rom_crc32), "");
    // The source ROM is recorded even without a patch.
    EXPECT_EQ(std::string(model->settings.patch_source_rom), rom);
    // A null model also counts as nothing to prepare and returns 1.
    EXPECT_EQ(launcher_model_prepare_rom_patch(nullptr), 1);
}

// Spoils one condition per case and expects its own status text. In the truncated case the last
// four bytes go, the data byte "Y" and the "EOF" mark, so the record promises more data than
// follows.
TEST_F(LauncherRomPatch, FailuresSayWhyAndWriteNothing) {
    struct Case {
        const char* name;
        void (*arrange)(LauncherRomPatch&);
        const char* status;
    } cases[] = {
        {"unverified image", [](LauncherRomPatch& t) { t.model->rom_sha1_ok = 0; },
         "The source ROM must verify before applying a patch."},
        {"no image digest", [](LauncherRomPatch& t) { t.model->rom_sha1[0] = '\0'; },
         "The source ROM must verify before applying a patch."},
        {"no cache folder", [](LauncherRomPatch& t) { t.model->rom_patch_cache_dir = ""; },
         "Patch file or cache directory is unavailable."},
        {"patch missing", [](LauncherRomPatch& t) { std::filesystem::remove(t.dir / "p.ips"); },
         "Could not read the source ROM or patch file."},
        {"patch is a folder",
         [](LauncherRomPatch& t) {
             std::filesystem::remove(t.dir / "p.ips");
             // The path still exists but cannot be read as a file, so a check for existence alone
             // would not catch this.
             std::filesystem::create_directory(t.dir / "p.ips");
         },
         "Could not read the source ROM or patch file."},
        {"image missing", [](LauncherRomPatch& t) { std::filesystem::remove(t.rom); },
         "Could not read the source ROM or patch file."},
        {"patch for another image",
         [](LauncherRomPatch& t) { t.patch_file("p.ips", bps_patch("abcdefgh", "ABCDxyGH")); },
         "Patch rejected: wrong source, invalid data, or checksum failure."},
        {"truncated patch", [](LauncherRomPatch& t) { t.patch_file("p.ips", kIps.substr(0, kIps.size() - 4)); },
         "Patch rejected: wrong source, invalid data, or checksum failure."},
        {"other patch release",
         [](LauncherRomPatch& t) { t.model->rom_patch_expected_sha1 = "0000000000000000000000000000000000000000"; },
         "This executable was built for a different patch release."},
        {"cache name too long",
         [](LauncherRomPatch& t) {
             // Static because the model keeps only the pointer, and the text has to outlive this
             // lambda.
             static std::string long_dir;
             // The file name adds 40 + 1 + 40 + 4 = 85 characters, so with 460 letters the path
             // passes 545, more than the launcher accepts.
             long_dir = t.cache + "/" + std::string(460, 'd');
             t.model->rom_patch_cache_dir = long_dir.c_str();
         },
         "The patched-ROM cache path is too long."},
        {"cache folder missing", [](LauncherRomPatch& t) { std::filesystem::remove_all(t.cache); },
         "Could not write the patched-ROM cache."},
        {"cache name taken by a folder",
         [](LauncherRomPatch& t) {
             // The folder has something in it, so the finished file cannot be moved over it. This
             // reaches the last step, after patching and writing have succeeded.
             std::filesystem::create_directories(t.cache + "/" + t.rom_sha1 + "-" + sha1_of(kIps) + ".gba/x");
         },
         "Could not publish the patched-ROM cache."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases damage the folder and the model, so they start from a new set. It has to come
        // before the patch is chosen, because it replaces the model.
        SetUp();
        launcher_model_set_rom_patch(model.get(), patch_file("p.ips", kIps).c_str());
        // Stands for the result of an earlier success. It is set after the patch is chosen and
        // must come through the failed attempt unchanged.
        std::strcpy(model->patched_rom_path, "/last/good.gba");
        std::strcpy(model->settings.patched_rom_sha1, "last");
        std::strcpy(model->settings.patched_rom_crc32, "12345678");
        // Spoiled only now, after an intact patch was chosen, so it is the preparation that meets
        // the problem.
        c.arrange(*this);
        EXPECT_EQ(launcher_model_prepare_rom_patch(model.get()), 0);
        EXPECT_EQ(std::string(model->rom_patch_status), c.status);
        EXPECT_EQ(std::string(model->patched_rom_path), "/last/good.gba");
        EXPECT_EQ(std::string(model->settings.patched_rom_sha1), "last");
        EXPECT_EQ(std::string(model->settings.patched_rom_crc32), "12345678");
        // One case removes the cache folder, and listing it would then throw.
        if (std::filesystem::is_directory(cache)) {
            for (const std::string& name : cache_files()) {
                EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
                // The only entry allowed is the folder that a case put there itself; a regular
                // file would be a leftover of the failed attempt.
                EXPECT_TRUE(std::filesystem::is_directory(cache + "/" + name)) << name;
            }
        }
    }
}

TEST_F(LauncherRomPatch, ExpectedReleaseDigestIgnoresHexCase) {
    // The expected digest is that of the patched image, not of the patch file.
    std::string expected = sha1_of("ABXYEFGH");
    // The cast is needed because toupper is undefined for negative char values.
    for (char& ch : expected) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    model->rom_patch_expected_sha1 = expected.c_str();
    launcher_model_set_rom_patch(model.get(), patch_file("p.ips", kIps).c_str());
    EXPECT_EQ(launcher_model_prepare_rom_patch(model.get()), 1) << model->rom_patch_status;
}

// Walks one model through the patch controls; no step here reads a patch file.
TEST_F(LauncherRomPatch, ChoosingTogglingAndClearing) {
    // Without a chosen patch the switch stays off and the status says what is missing.
    launcher_model_toggle_rom_patch(model.get());
    EXPECT_EQ(model->settings.rom_patch_enabled, 0);
    EXPECT_EQ(std::string(model->rom_patch_status), "Select a patch file first.");
    launcher_model_set_rom_patch(model.get(), "/patches/p.bps");
    // Choosing a patch also switches it on. The file does not exist here, so its content matters
    // only when preparing.
    EXPECT_EQ(model->settings.rom_patch_enabled, 1);
    EXPECT_EQ(std::string(model->rom_patch_status), "");
    std::strcpy(model->patched_rom_path, "/cache/x.gba");
    launcher_model_toggle_rom_patch(model.get());
    EXPECT_EQ(model->settings.rom_patch_enabled, 0);
    // Switching the patch off drops the prepared image, so that it is not played any longer.
    EXPECT_EQ(std::string(model->patched_rom_path), "");
    // An empty path counts as no patch and leaves the switch off.
    launcher_model_set_rom_patch(model.get(), "");
    EXPECT_EQ(model->settings.rom_patch_enabled, 0);
    std::strcpy(model->settings.rom_patch_path, "/patches/p.bps");
    std::strcpy(model->settings.patched_rom_crc32, "12345678");
    // Clearing also forgets the recorded checksum, which described an image made with the removed
    // patch.
    launcher_model_clear_rom_patch(model.get());
    EXPECT_EQ(std::string(model->settings.rom_patch_path), "");
    EXPECT_EQ(std::string(model->settings.patched_rom_crc32), "");

    model->rom_patch_offered = false;
    launcher_model_set_rom_patch(model.get(), "/patches/p.bps");
    // The path is still empty from the clear above: when patches are not offered, choosing one is
    // ignored.
    EXPECT_EQ(std::string(model->settings.rom_patch_path), "");
}

// First tries the calls that must write no file, then the one that succeeds. Unlike the cached
// patch, this one makes a new ROM beside the original and selects it.
TEST_F(LauncherRomPatch, Msu1PatchIsWrittenBesideTheCartridgeOnce) {
    const std::string msu1 = (dir / "game.msu1.gba").string();
    const std::string ips = patch_file("msu1.ips", kIps);
    model->msu1_patch_path = ips.c_str();
    model->msu1_patch_pending = 0;
    launcher_model_apply_msu1_patch(model.get());  // no offer showing: nothing
    EXPECT_FALSE(std::filesystem::exists(msu1));

    struct Case {
        const char* name;
        void (*arrange)(LauncherRomPatch&);
        // The unreadable patch is the one failure that stays silent.
        std::string message;  // what standard error shows; empty: nothing written
    } failures[] = {
        {"patch does not apply", [](LauncherRomPatch& t) { t.patch_file("msu1.ips", "PATCH"); },
         "launcher: IPS patch failed (" + ips + ")\n"},
        {"output name taken by a folder",
         [](LauncherRomPatch& t) { std::filesystem::create_directories(t.dir / "game.msu1.gba" / "x"); },
         "launcher: cannot write " + msu1 + "\n"},
        {"patch unreadable", [](LauncherRomPatch& t) { std::filesystem::remove(t.dir / "msu1.ips"); }, ""},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.name);
        // Removes folders as well as files, since an earlier case leaves a folder at the output
        // name.
        std::filesystem::remove_all(msu1);
        std::filesystem::remove_all(msu1 + ".tmp");
        patch_file("msu1.ips", kIps);
        c.arrange(*this);
        // Set again for each case, because the call does nothing while no offer is pending.
        model->msu1_patch_pending = 1;
        ::testing::internal::CaptureStderr();
        launcher_model_apply_msu1_patch(model.get());
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
        EXPECT_FALSE(model->msu1_patch_applied);
        // After a failure the original ROM stays selected, so the launcher never points to a file
        // that was not written.
        EXPECT_EQ(std::string(model->rom_path), rom);
        // Asks for a regular file and not for mere existence, because one case puts a folder at
        // this name.
        EXPECT_FALSE(std::filesystem::is_regular_file(msu1));
    }

    // A folder that happens to stand at the old scratch name is left alone.
    std::filesystem::remove_all(msu1);
    // The folder inside keeps this one from being empty, so a plain remove or rename could not
    // clear it away.
    std::filesystem::create_directories(msu1 + ".tmp/keep");
    patch_file("msu1.ips", kIps);
    ::testing::internal::CaptureStderr();
    launcher_model_apply_msu1_patch(model.get());
    EXPECT_TRUE(std::filesystem::is_directory(msu1 + ".tmp/keep"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "launcher: wrote MSU-1 patched ROM: " + msu1 + "\n");
    EXPECT_EQ(read_text(msu1), "ABXYEFGH");
    // The source ROM is only read; the patched bytes go to the new file.
    EXPECT_EQ(read_text(rom), kRom);
    EXPECT_TRUE(model->msu1_patch_applied);
    EXPECT_EQ(std::string(model->rom_path), msu1);  // the patched copy is selected
    EXPECT_FALSE(model->msu1_patch_pending);
}

TEST_F(LauncherRomPatch, SkippingTheMsu1PatchCountsAsTheChoiceMade) {
    // With no offer pending, skipping changes nothing.
    launcher_model_skip_msu1_patch(model.get());
    EXPECT_FALSE(model->msu1_patch_applied);
    model->msu1_patch_pending = 1;
    launcher_model_skip_msu1_patch(model.get());
    EXPECT_FALSE(model->msu1_patch_pending);
    // The flag is set although no file was written. It means that the offer has been dealt with,
    // so it does not prove that a patched ROM exists.
    EXPECT_TRUE(model->msu1_patch_applied);
}

}  // namespace
