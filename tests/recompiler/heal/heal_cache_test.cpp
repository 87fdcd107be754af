// Compiling one overlay into the cache and loading cached modules, with both back ends.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <unistd.h>

#include <fstream>

#include "gba/cart/crc32.h"
#include "heal_test_util.h"
#include "fixture/test_folder.h"
#include "recompiler/overlay_cache.h"
#include "recompiler/overlay_module_file.h"
#include "recompiler/overlay_source.h"

namespace {

using namespace heal_test;
using pelmarine::HealBackend;
using pelmarine::test::read_text;

class OverlayCache : public ::testing::Test {
protected:
    void SetUp() override {
        rom_ = rec_test::read_file(rec_test::guest_path("rec_heal", ".gba"));
        ASSERT_FALSE(rom_.empty());
        pelmarine::fill_overlay_callbacks(&table_);
        folder_ = dir_.path() + "/tcc/linux-x64/abi6-ram3";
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
    bool compile(const pelmarine::OverlayWorkItem& it, HealBackend backend, bool allow, pelmarine::OverlayCompiled* out,
                 std::string* error) {
        return pelmarine::overlay_compile_one(it, {dir_.path(), folder_}, &table_, allow, backend, out, error);
    }
    std::string stem(const pelmarine::OverlayCompiled& c) const {
        return folder_ + "/" + pelmarine::overlay_cache_name(c.pc, c.crc, c.thumb);
    }

    TempDir dir_;
    std::string error_;
    std::vector<uint8_t> rom_;
    GbaOverlayCallbacks table_{};
    std::string folder_;
};

TEST_F(OverlayCache, BothBackendsBuildLoadableModules) {
    for (HealBackend backend : {HealBackend::Tcc, HealBackend::Gcc}) {
        SCOPED_TRACE(pelmarine::heal_backend_name(backend));
        folder_ = dir_.path() + "/" + pelmarine::heal_backend_name(backend) + "/linux-x64/abi6-ram3";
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
            EXPECT_EQ(scratch_files(folder_), std::vector<std::string>{});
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
        {0x08000000u + static_cast<uint32_t>(rom_.size()), rom_.size(),
         "overlay PC is outside the supplied code image"},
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
    const std::string script = write_fake_compiler(dir_.path());
    const std::string pids = dir_.path() + "/fake-cc.pid";
    ScopedEnv env{{"PELMARINE_HEAL_TCC", script.c_str()}, {"FAKE_CC_PIDS", pids.c_str()}};
    const uint32_t mix = heal_symbols().at("heal_mix") & ~1u;
    uint32_t end = 0;
    pelmarine::emit_overlay_c(mix, true, rom_.data(), rom_.size(), 0x08000000u, &end);
    const std::string base =
        folder_ + "/" +
        pelmarine::overlay_cache_name(mix, gba::crc32(rom_.data() + (mix - 0x08000000u), end - mix), true);
    const std::string compiling = " compiling " + base + ".c \xE2\x80\x94 see " + base + ".log";
    char entry[32];
    std::snprintf(entry, sizeof entry, "func_%08X", mix);
    struct Case {
        const char* behaviour;
        std::string error;
    };
    // Exit code 0 is not trusted: whatever the compiler left that is not a whole module with the
    // overlay's exports is refused and removed.
    const Case cases[] = {
        {"fail", "tcc exit 1" + compiling},
        {"empty", "tcc exit 0" + compiling + " (no module: empty file)"},
        {"missing", "tcc exit 0" + compiling + " (no module: no output file)"},
        {"garbage", "tcc exit 0" + compiling + " (no module: not an ELF file)"},
        {"full-disk", "tcc exit 0" + compiling + " (no module: section header table outside the file)"},
        {"no-entry", "tcc exit 0" + compiling + " (no module: no overlay_interface export)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        ScopedEnv behaviour{{"FAKE_CC", c.behaviour}};
        pelmarine::OverlayCompiled out;
        std::string error;
        EXPECT_FALSE(compile(item("heal_mix", true), HealBackend::Tcc, true, &out, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(fs::exists(base + ".c"));
        EXPECT_NE(read_text(base + ".log").find(std::string("fake compiler (") + c.behaviour), std::string::npos);
        EXPECT_FALSE(fs::exists(base + ".so"));
        EXPECT_EQ(scratch_files(folder_), std::vector<std::string>{});
    }

    // A compiler that starts a child and never ends: at the limit its whole group is killed.
    ScopedEnv hang{{"FAKE_CC", "hang"}};
    const uint32_t limit = pelmarine::overlay_compile_limit_ms();
    pelmarine::set_overlay_compile_limit_ms(500);
    pelmarine::OverlayCompiled out;
    std::string error;
    EXPECT_FALSE(compile(item("heal_mix", true), HealBackend::Tcc, true, &out, &error));
    pelmarine::set_overlay_compile_limit_ms(limit);
    EXPECT_EQ(error, "tcc exit -1" + compiling + " (timed out after 0.5 s)");
    const pid_t group = std::stoi(read_text(pids));
    EXPECT_TRUE(group_ends(group)) << "the compiler's children outlived the time limit";
    EXPECT_EQ(scratch_files(folder_), std::vector<std::string>{});

    // The failures left nothing in the way: the real compiler heals the routine.
    ScopedEnv real{{"PELMARINE_HEAL_TCC", nullptr}};
    EXPECT_TRUE(compile(item("heal_mix", true), HealBackend::Tcc, true, &out, &error)) << error;
}

// What a cached module may be found as. Damaged modules are this user's and are removed, and
// built again when compiling is allowed; modules in places that are not private stay and are
// refused. None reaches the dynamic loader.
TEST_F(OverlayCache, DamagedAndUnsafeModulesAreNeverLoaded) {
    pelmarine::OverlayCompiled c;
    std::string error;
    ASSERT_TRUE(compile(item("heal_mix", true), HealBackend::Tcc, true, &c, &error)) << error;
    const std::string module = stem(c) + ".so";
    const std::string good = dir_.path() + "/good.so";
    fs::copy_file(module, good);
    const std::string cart_folder = dir_.path() + "/tcc";
    struct Case {
        const char* name;
        std::function<void()> damage;
        std::function<void()> undo;
        std::string error;  // a prefix
        bool removed;
    };
    auto truncate_to = [&](uintmax_t size) { return [&module, size] { fs::resize_file(module, size); }; };
    auto make_writable = [](const std::string& path) {
        return [path] { fs::permissions(path, fs::perms::group_write, fs::perm_options::add); };
    };
    auto make_private = [](const std::string& path) {
        return [path] {
            fs::permissions(path, fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);
        };
    };
    const std::string damaged = "damaged module " + module + ": ";
    const std::string unsafe = "unsafe cache permissions: " + module;
    const Case cases[] = {
        {"truncated", truncate_to(1000), {}, damaged + "seal does not match its bytes", true},
        {"empty", truncate_to(0), {}, damaged + "0 bytes", true},
        {"overwritten inside",
         [&] {
             std::fstream f(module, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(200);
             f.write("garbage!garbage!", 16);
         },
         {},
         damaged + "seal does not match its bytes",
         true},
        {"garbage",
         [&] {
             const std::string bytes(4096, 'Z');
             std::ofstream(module, std::ios::binary | std::ios::trunc) << bytes;
         },
         {},
         damaged + "seal does not match its bytes",
         true},
        {"symlinked module",
         [&] {
             fs::remove(module);
             fs::create_symlink(good, module);
         },
         [&] { fs::remove(module); }, unsafe, false},
        {"group-writable module folder", make_writable(folder_), make_private(folder_), unsafe, false},
        {"group-writable folder above", make_writable(cart_folder), make_private(cart_folder), unsafe, false},
        {"module of another user", [&] { ASSERT_EQ(::chown(module.c_str(), 4242, 4242), 0); },
         [&] { ASSERT_EQ(::chown(module.c_str(), ::geteuid(), ::getegid()), 0); }, unsafe, false},
        {"folder of another user", [&] { ASSERT_EQ(::chown(folder_.c_str(), 4242, 4242), 0); },
         [&] { ASSERT_EQ(::chown(folder_.c_str(), ::geteuid(), ::getegid()), 0); }, unsafe, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A fresh module of the same routine, under a name this process has not loaded.
        fs::remove(module);
        fs::copy_file(good, module);
        k.damage();
        pelmarine::OverlayCompiled out;
        EXPECT_FALSE(compile(item("heal_mix", true), HealBackend::Tcc, false, &out, &error));
        EXPECT_EQ(error.rfind(k.error, 0), 0u) << error;
        EXPECT_EQ(fs::exists(fs::symlink_status(module)), !k.removed);
        EXPECT_EQ(compile(item("heal_mix", true), HealBackend::Tcc, true, &out, &error), k.removed) << error;
        if (k.undo) k.undo();
    }
}

// Modules of another build of the program: another ABI version or other overlay headers. Each is
// refused and deleted, and the routine is compiled afresh.
TEST_F(OverlayCache, ModulesOfAnotherBuildAreReplaced) {
    const uint32_t scale = heal_symbols().at("heal_scale") & ~1u;
    uint32_t end = 0;
    const std::string unit = pelmarine::emit_overlay_c(scale, false, rom_.data(), rom_.size(), 0x08000000u, &end);
    const std::string module =
        folder_ + "/" +
        pelmarine::overlay_cache_name(scale, gba::crc32(rom_.data() + (scale - 0x08000000u), end - scale), false) +
        ".so";
    char ours[32];
    std::snprintf(ours, sizeof ours, "%016llx", static_cast<unsigned long long>(pelmarine::overlay_interface_id()));
    struct Case {
        const char* name;
        std::string from, to;  // the other build's difference in its unit or its compile
        std::string error;
    };
    const std::string stale = " \xE2\x80\x94 rejecting + deleting stale cache entry";
    const Case cases[] = {
        // The version before undefined instructions took their exception in modules.
        {"older ABI", "return 6u;", "return 5u;", "ABI mismatch in " + module + " (dll=5 runtime=6)" + stale},
        {"other overlay headers", std::string("0x") + ours, "0x0123456789abcdef",
         "interface mismatch in " + module + " (dll=0123456789abcdef runtime=" + ours + ")" + stale},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(folder_);
        const std::string src = dir_.path() + "/other.c";
        std::string other = unit;
        std::vector<std::string> argv = pelmarine::overlay_compile_argv(HealBackend::Tcc, module, src);
        int changed = 0;
        for (std::string* text : {&other, &argv[argv.size() - 4]}) {
            if (const size_t at = text->find(c.from); at != std::string::npos) {
                text->replace(at, c.from.size(), c.to);
                ++changed;
            }
        }
        ASSERT_EQ(changed, 1);
        std::ofstream(src) << other;
        ASSERT_EQ(pelmarine::run_process(argv, dir_.path() + "/other.log", 60000, nullptr), 0);
        ASSERT_TRUE(pelmarine::seal_overlay_module(module, pelmarine::overlay_module_exports(scale), &error_))
            << error_;
        pelmarine::OverlayCompiled out;
        std::string error;
        EXPECT_FALSE(compile(item("heal_scale", false), HealBackend::Tcc, false, &out, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(fs::exists(module));
        EXPECT_TRUE(compile(item("heal_scale", false), HealBackend::Tcc, true, &out, &error)) << error;
        ASSERT_EQ(::dlclose(out.module), 0);
        fs::remove(module);
    }
}

TEST(OverlayCacheNames, ModuleNamesOfTheWarmStart) {
    struct Case {
        const char* name;
        bool ok;
        uint32_t pc;
        bool thumb;
    };
    const Case cases[] = {
        {"0800C9A4_1A2B3C4D_t.so", true, 0x0800C9A4u, true}, {"00000128_00000000_a.so", true, 0x128u, false},
        {"0800C9A4_1A2B3C4D_t.so.tmp", false, 0, false},     {"0800C9A4_1A2B3C4D_t.c", false, 0, false},
        {"0800C9A4_1A2B3C4D_t.log", false, 0, false},        {"0800C9A4_1A2B3C4D_x.so", false, 0, false},
        {"0800C9A4-1A2B3C4D_t.so", false, 0, false},         {"0800C9A4_1A2B3C4D_t.sox", false, 0, false}};
    for (const Case& c : cases) {
        uint32_t pc = 0;
        bool thumb = false;
        EXPECT_EQ(pelmarine::overlay_module_name(c.name, &pc, &thumb), c.ok) << c.name;
        if (!c.ok) continue;
        EXPECT_EQ(pc, c.pc);
        EXPECT_EQ(thumb, c.thumb);
    }
    EXPECT_EQ(pelmarine::overlay_cache_name(0x0800C9A4u, 0x1A2B3C4Du, true), "0800C9A4_1A2B3C4D_t");
    EXPECT_EQ(pelmarine::overlay_cache_dir("base", HealBackend::Gcc), "base/gcc/linux-x64/abi6-ram3");
}

}  // namespace
