#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "gba/cart/save.h"
#include "gba/cart/header.h"
#include "session/args.h"
#include "session/save_config.h"
#include "session/save_file.h"

using namespace pelmarine;
namespace fs = std::filesystem;
using gba::SaveType;

TEST(SaveConfiguration, SourcesSizesAndMessages) {
    struct Case {
        const char* name;
        SaveType detected;
        std::optional<SaveType> configured;
        uint64_t size;
        const char* env;
        bool ok;
        SaveType type;
        uint64_t out_size;
        SaveTypeSource source;
        const char* error;
    };
    const Case cases[] = {
        {"environment beats the file", SaveType::sram, SaveType::sram, 0, "FLASH1M", true, SaveType::flash1m, 131072,
         SaveTypeSource::environment, ""},
        {"empty environment value", SaveType::sram, std::nullopt, 0, "", false, {}, 0, {},
         "unknown PELMARINE_SAVE_TYPE=\"\" (expected sram|eeprom|flash512|flash1m)"},
        {"file beats detection", SaveType::sram, SaveType::eeprom, 0, nullptr, true, SaveType::eeprom, 8192,
         SaveTypeSource::game_config, ""},
        {"small EEPROM", SaveType::unknown, SaveType::eeprom, 512, nullptr, true, SaveType::eeprom, 512,
         SaveTypeSource::game_config, ""},
        {"EEPROM of 4096", SaveType::unknown, SaveType::eeprom, 4096, nullptr, false, {}, 0, {},
         "save size 4096 is incompatible with EEPROM (expected 512 or 8192)"},
        {"nothing at all", SaveType::unknown, std::nullopt, 0, nullptr, true, SaveType::unknown, 0,
         SaveTypeSource::rom_signature, ""},
        {"size without a chip", SaveType::unknown, std::nullopt, 32768, nullptr, false, {}, 0, {},
         "save size 32768 is incompatible with unknown (expected 0)"},
        {"detected flash", SaveType::flash512, std::nullopt, 0, nullptr, true, SaveType::flash512, 65536,
         SaveTypeSource::rom_signature, ""},
        {"flash of the wrong size", SaveType::flash512, std::nullopt, 131072, nullptr, false, {}, 0, {},
         "save size 131072 is incompatible with Flash 64KB (512 Kbit) (expected 65536)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SaveConfiguration out{};
        std::string error;
        ASSERT_EQ(resolve_save_configuration(c.detected, c.configured, c.size, c.env, &out, &error), c.ok) << error;
        if (c.ok) {
            EXPECT_EQ(out.type, c.type);
            EXPECT_EQ(out.size, c.out_size);
            EXPECT_EQ(out.source, c.source);
        } else {
            EXPECT_EQ(error, c.error);
        }
    }
    std::string error;
    EXPECT_FALSE(resolve_save_configuration(SaveType::sram, std::nullopt, 0, nullptr, nullptr, &error));
    EXPECT_EQ(error, "save configuration output is null");

    SaveType t = SaveType::unknown;
    EXPECT_TRUE(parse_save_type("SRAM", &t));
    EXPECT_EQ(t, SaveType::sram);
    EXPECT_FALSE(parse_save_type("flash", &t));
    EXPECT_FALSE(parse_save_type("", &t));
    EXPECT_FALSE(parse_save_type("sram", nullptr));
    EXPECT_EQ(t, SaveType::sram);
    EXPECT_STREQ(save_type_source_name(static_cast<SaveTypeSource>(7)), "unknown");
    EXPECT_EQ(effective_save_path("", "roms/game.gba"), "roms/game.sav");
    EXPECT_EQ(effective_save_path("my.sav", "roms/game.gba"), "my.sav");
}

class SaveFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("PELMARINE_SAVE_TYPE");
        dir_ = fs::temp_directory_path() / ("pelmarine_savefile_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    void write(const fs::path& p, size_t n, uint8_t value) {
        std::ofstream(p, std::ios::binary) << std::string(n, static_cast<char>(value));
    }
    fs::path dir_;
};

TEST_F(SaveFileTest, LoadingAtStart) {
    struct Case {
        const char* name;
        SaveType type;
        size_t file_size;  // 0: no file
        bool folder;       // the save path names a folder
        bool ok;
        const char* message;
    };
    const Case cases[] = {
        {"short SRAM image", SaveType::sram, 16, false, true, "save_loaded path=\"%s\" size=16/32768\n"},
        {"no file", SaveType::sram, 0, false, true, ""},
        {"flash too large", SaveType::flash512, 65537, false, false,
         "[pelmarine:runtime] save file too large: %s (65537 bytes, flash is 65536 bytes)\n"},
        {"EEPROM too large", SaveType::eeprom, 8193, false, false,
         "[pelmarine:runtime] save file too large: %s (8193 bytes, EEPROM is 8192 bytes)\n"},
        {"a folder", SaveType::sram, 0, true, false, "[pelmarine:runtime] could not open %s\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path sav = dir_ / (std::string(c.name) + ".sav");
        if (c.file_size) write(sav, c.file_size, 0x11);
        if (c.folder) fs::create_directories(sav);
        gba::GbaSave save;
        gba::RomHeader header;
        header.save_type = c.type;
        Args args;
        args.save_path = sav.string();
        SaveConfiguration config{};
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(load_save_at_start(save, header, args, "", &config), c.ok);
        const std::string printed = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
        char expect[512];
        std::snprintf(expect, sizeof expect, c.message, sav.c_str());
        EXPECT_EQ(printed, expect);
        if (c.ok && c.file_size) {
            const std::vector<uint8_t> bytes = save.sram_bytes();
            ASSERT_EQ(bytes.size(), 32768u);
            EXPECT_EQ(bytes[15], 0x11);
            EXPECT_EQ(bytes[16], 0xFF);
            EXPECT_FALSE(save.dirty);
        }
    }
}

// An EEPROM with no configured size waits for the game's first request; a configured size holds.
TEST_F(SaveFileTest, EepromSizeComesFromTheGameUnlessConfigured) {
    struct Case {
        uint64_t configured_size;
        bool waits;
        uint64_t size_after_request;
    } cases[] = {{0, true, 512}, {512, false, 512}, {8192, false, 8192}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configured_size);
        gba::GbaSave save;
        gba::RomHeader header;
        header.save_type = SaveType::eeprom;
        Args args;
        args.save_size = c.configured_size;
        args.save_path = (dir_ / "none.sav").string();
        SaveConfiguration config{};
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(load_save_at_start(save, header, args, "", &config));
        save.eeprom_request_stream(9);  // a read request with 6 address bits
        ::testing::internal::GetCapturedStdout();
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.empty(), !c.waits) << said;
        EXPECT_EQ(save.eeprom_size, c.size_after_request);
    }
}

TEST_F(SaveFileTest, FlushWritesOnlyChangesAndKeepsTheOldFileOnFailure) {
    gba::GbaSave save;
    save.configure_sram(32768);
    const fs::path sav = dir_ / "sub" / "game.sav";
    std::string error;

    // Unchanged chip: nothing written.
    EXPECT_TRUE(flush_save(save, sav.string(), false, &error));
    EXPECT_FALSE(fs::exists(sav));

    save.sram_write(3, 0x5A);
    ASSERT_TRUE(save.dirty);
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(flush_save(save, sav.string(), false, &error));
    EXPECT_TRUE(flush_save(save, sav.string(), false, &error));  // nothing changed since
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "save_flushed path=\"" + sav.string() + "\" size=32768\n");
    ASSERT_EQ(fs::file_size(sav), 32768u);
    EXPECT_FALSE(fs::exists(sav.string() + ".tmp"));

    // The folder cannot be created.
    save.sram_write(4, 0x5B);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(flush_save(save, "/dev/null/saves/game.sav", true, &error));
    EXPECT_EQ(error.rfind("could not create save directory /dev/null/saves: ", 0), 0u) << error;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[pelmarine:runtime] " + error + "\n");
    EXPECT_TRUE(save.dirty);

    // The rename fails (a folder stands where the save goes): both the old entry and the new
    // ".tmp" stay, and the flush reports failure.
    const fs::path blocked = dir_ / "blocked.sav";
    fs::create_directories(blocked / "keep");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(flush_save(save, blocked.string(), true, &error));
    EXPECT_EQ(::testing::internal::GetCapturedStderr().rfind("[pelmarine:runtime] save rename failed: ", 0), 0u);
    EXPECT_TRUE(fs::is_directory(blocked / "keep"));
    EXPECT_EQ(fs::file_size(blocked.string() + ".tmp"), 32768u);
    EXPECT_TRUE(save.dirty);

    // The old file is still the one written before.
    std::ifstream in(sav, std::ios::binary);
    std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(static_cast<uint8_t>(old[3]), 0x5A);
    EXPECT_EQ(static_cast<uint8_t>(old[4]), 0xFF);
}
