// Compiling one overlay into the cache and loading cached modules, with both back ends.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <unistd.h>

#include <fstream>

#include "gba/cart/crc32.h"
#include "heal_test_util.h"
#include "recompiler/overlay_cache.h"
#include "recompiler/overlay_source.h"

namespace {

using namespace heal_test;
using pelmarine::HealBackend;

class OverlayCache : public ::testing::Test {
protected:
    void SetUp() override {
        rom_ = rec_test::read_file(rec_test::guest_path("rec_heal", ".gba"));
        ASSERT_FALSE(rom_.empty());
        pelmarine::fill_overlay_callbacks(&table_);
        folder_ = dir_.path() + "/tcc/linux-x64/abi5-ram3";
    }
    pelmarine::OverlayWorkItem item(const char* symbol, bool thumb) {
        pelmarine::OverlayWorkItem it;
        it.pc = heal_symbols().at(symbol) & ~1u;
        it.thumb = thumb;
        it.image = rom_.data();
        it.size = rom_.size();
        it.base = 0x08000000u;
        return it;
    }
    bool compile(const pelmarine::OverlayWorkItem& it, HealBackend backend, bool allow,
                 pelmarine::OverlayCompiled* out, std::string* error) {
        return pelmarine::overlay_compile_one(it, folder_, &table_, allow, backend, out, error);
    }
    std::string stem(const pelmarine::OverlayCompiled& c) const {
        return folder_ + "/" + pelmarine::overlay_cache_name(c.pc, c.crc, c.thumb);
    }

    TempDir dir_;
    std::vector<uint8_t> rom_;
    GbaOverlayCallbacks table_{};
    std::string folder_;
};

TEST_F(OverlayCache, BothBackendsBuildLoadableModules) {
    for (HealBackend backend : {HealBackend::Tcc, HealBackend::Gcc}) {
        SCOPED_TRACE(pelmarine::heal_backend_name(backend));
        folder_ = dir_.path() + "/" + pelmarine::heal_backend_name(backend) + "/linux-x64/abi5-ram3";
        for (const auto& [symbol, thumb] : {std::pair{"heal_mix", true}, std::pair{"heal_scale", false}}) {
            pelmarine::OverlayCompiled c;
            std::string error;
            ASSERT_TRUE(compile(item(symbol, thumb), backend, true, &c, &error)) << error;
            EXPECT_NE(c.fn, nullptr);
            EXPECT_GT(c.end, c.pc);
            EXPECT_EQ(c.crc, gba::crc32(rom_.data() + (c.pc - 0x08000000u), c.end - c.pc));
            EXPECT_TRUE(fs::exists(stem(c) + ".so"));
            EXPECT_TRUE(fs::exists(stem(c) + ".c"));
            EXPECT_TRUE(fs::exists(stem(c) + ".log"));
            EXPECT_FALSE(fs::exists(stem(c) + ".so.tmp"));
            const auto perms = fs::status(folder_).permissions();
            EXPECT_EQ(perms & (fs::perms::group_write | fs::perms::others_write), fs::perms::none);
            // The module of the same bytes is found again, without a compiler, also load-only.
            ScopedEnv no_compiler{{"PELMARINE_HEAL_TCC", "/bin/false"}, {"PELMARINE_HEAL_CXX", "/bin/false"}};
            pelmarine::OverlayCompiled again;
            ASSERT_TRUE(compile(item(symbol, thumb), backend, false, &again, &error)) << error;
            EXPECT_EQ(again.crc, c.crc);
        }
    }
}

TEST_F(OverlayCache, RequestsThatCannotBeServed) {
    struct Case {
        uint32_t pc;
        uint64_t size;
        const char* error;
    };
    const uint32_t mix = heal_symbols().at("heal_mix") & ~1u;
    const Case cases[] = {
        {mix, 0, "no code image for the overlay function"},
        {0x07FFFFF0u, rom_.size(), "overlay PC is outside the supplied code image"},
        {0x08000000u + static_cast<uint32_t>(rom_.size()), rom_.size(), "overlay PC is outside the supplied code image"},
    };
    for (const Case& c : cases) {
        pelmarine::OverlayWorkItem it = item("heal_mix", true);
        it.pc = c.pc;
        it.size = c.size;
        pelmarine::OverlayCompiled out;
        std::string error;
        EXPECT_FALSE(compile(it, HealBackend::Tcc, true, &out, &error));
        EXPECT_EQ(error, c.error) << std::hex << c.pc;
    }
    EXPECT_FALSE(fs::exists(folder_)) << "nothing is written for a request that cannot be served";
    pelmarine::OverlayCompiled out;
    std::string error;
    EXPECT_FALSE(compile(item("heal_mix", true), HealBackend::Tcc, false, &out, &error));
    EXPECT_EQ(error, "no cached DLL (load-only)");
}

TEST_F(OverlayCache, FailingAndHangingCompilers) {
    const std::string script = dir_.path() + "/fake-cc";
    {
        std::ofstream f(script);
        f << "#!/bin/sh\necho \"fake compiler: $@\" >&2\nif [ \"$FAKE_CC_HANG\" = 1 ]; then exec sleep 30; fi\nexit 1\n";
    }
    fs::permissions(script, fs::perms::owner_all);
    ScopedEnv env{{"PELMARINE_HEAL_TCC", script.c_str()}};
    pelmarine::OverlayCompiled out;
    std::string error;
    ASSERT_FALSE(compile(item("heal_mix", true), HealBackend::Tcc, true, &out, &error));
    const uint32_t mix = heal_symbols().at("heal_mix") & ~1u;
    uint32_t end = 0;
    pelmarine::emit_overlay_c(mix, true, rom_.data(), rom_.size(), 0x08000000u, &end);
    const std::string base = folder_ + "/" + pelmarine::overlay_cache_name(mix, gba::crc32(rom_.data() + (mix - 0x08000000u), end - mix), true);
    EXPECT_EQ(error, "tcc exit 1 compiling " + base + ".c \xE2\x80\x94 see " + base + ".log");
    EXPECT_TRUE(fs::exists(base + ".c"));
    EXPECT_GT(fs::file_size(base + ".log"), 0u);
    EXPECT_FALSE(fs::exists(base + ".so.tmp"));
    EXPECT_FALSE(fs::exists(base + ".so"));

    ScopedEnv hang{{"FAKE_CC_HANG", "1"}};
    const uint32_t limit = pelmarine::overlay_compile_limit_ms();
    pelmarine::set_overlay_compile_limit_ms(500);
    EXPECT_FALSE(compile(item("heal_mix", true), HealBackend::Tcc, true, &out, &error));
    pelmarine::set_overlay_compile_limit_ms(limit);
    EXPECT_EQ(error, "tcc exit -1 compiling " + base + ".c \xE2\x80\x94 see " + base + ".log (timed out after 0.5 s)");
}

TEST_F(OverlayCache, UnsafeCorruptAndOutdatedModulesAreRefused) {
    pelmarine::OverlayCompiled c;
    std::string error;
    ASSERT_TRUE(compile(item("heal_mix", true), HealBackend::Tcc, true, &c, &error)) << error;
    const std::string module = stem(c) + ".so";

    // A folder or a module that others may write is not loaded.
    for (const std::string& path : {folder_, module}) {
        const auto old = fs::status(path).permissions();
        fs::permissions(path, fs::perms::group_write | fs::perms::others_write, fs::perm_options::add);
        pelmarine::OverlayCompiled out;
        EXPECT_FALSE(compile(item("heal_mix", true), HealBackend::Tcc, false, &out, &error));
        EXPECT_EQ(error, "unsafe cache permissions: " + module);
        fs::permissions(path, old);
    }

    // A module overwritten with other bytes does not load.
    const std::string corrupt = folder_ + "/corrupt.so";
    fs::copy_file(module, corrupt);
    {
        std::fstream f(corrupt, std::ios::in | std::ios::out | std::ios::binary);
        f.write("garbage!garbage!", 16);
    }
    void* handle = nullptr;
    pelmarine::OverlayFn fn = nullptr;
    EXPECT_FALSE(pelmarine::load_and_resolve(corrupt, c.pc, &table_, &handle, &fn, &error));
    EXPECT_EQ(error.rfind("dlopen(" + corrupt + ") failed: ", 0), 0u) << error;

    // A module of another ABI version is rejected and deleted; the next request compiles afresh.
    // (A routine not loaded before: a path the process has open would give back that module.)
    ASSERT_TRUE(compile(item("heal_scale", false), HealBackend::Tcc, true, &c, &error)) << error;
    ASSERT_EQ(::dlclose(c.module), 0);
    const std::string scale_module = stem(c) + ".so";
    const std::string old_src = dir_.path() + "/old.c";
    {
        std::ofstream f(old_src);
        f << "unsigned overlay_abi(void) { return 4u; }\nvoid overlay_init(const void* t) { (void)t; }\n";
    }
    fs::remove(scale_module);
    ASSERT_EQ(pelmarine::run_process({"tcc", "-shared", "-o", scale_module, old_src}, dir_.path() + "/old.log", 60000, nullptr), 0);
    fs::permissions(scale_module, fs::perms::owner_all);
    pelmarine::OverlayCompiled out;
    EXPECT_FALSE(compile(item("heal_scale", false), HealBackend::Tcc, false, &out, &error));
    EXPECT_EQ(error, "ABI mismatch in " + scale_module + " (dll=4 runtime=5) \xE2\x80\x94 rejecting + deleting stale cache entry");
    EXPECT_FALSE(fs::exists(scale_module));
    EXPECT_TRUE(compile(item("heal_scale", false), HealBackend::Tcc, true, &out, &error)) << error;
}

TEST(OverlayCacheNames, ModuleNamesOfTheWarmStart) {
    struct Case {
        const char* name;
        bool ok;
        uint32_t pc;
        bool thumb;
    };
    const Case cases[] = {{"0800C9A4_1A2B3C4D_t.so", true, 0x0800C9A4u, true},
                          {"00000128_00000000_a.so", true, 0x128u, false},
                          {"0800C9A4_1A2B3C4D_t.so.tmp", false, 0, false},
                          {"0800C9A4_1A2B3C4D_t.c", false, 0, false},
                          {"0800C9A4_1A2B3C4D_t.log", false, 0, false},
                          {"0800C9A4_1A2B3C4D_x.so", false, 0, false},
                          {"0800C9A4-1A2B3C4D_t.so", false, 0, false},
                          {"0800C9A4_1A2B3C4D_t.sox", false, 0, false}};
    for (const Case& c : cases) {
        uint32_t pc = 0;
        bool thumb = false;
        EXPECT_EQ(pelmarine::overlay_module_name(c.name, &pc, &thumb), c.ok) << c.name;
        if (!c.ok) continue;
        EXPECT_EQ(pc, c.pc);
        EXPECT_EQ(thumb, c.thumb);
    }
    EXPECT_EQ(pelmarine::overlay_cache_name(0x0800C9A4u, 0x1A2B3C4Du, true), "0800C9A4_1A2B3C4D_t");
    EXPECT_EQ(pelmarine::overlay_cache_dir("base", HealBackend::Gcc), "base/gcc/linux-x64/abi5-ram3");
}

}  // namespace
