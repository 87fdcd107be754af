// Code a program loads into one place in turn (the guest program rec_same_place copies two
// routines to the same work-RAM address and calls each there): discovery proves both copies, and
// the translation holds a routine per copy at that address, each guarded by the bytes it was made
// from, so that the dispatcher can run the one RAM holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <unistd.h>

#include "rec_test_util.h"
#include "recompiler/copy_discovery.h"
#include "recompiler/function_finder.h"
#include "recompiler/image_translator.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kPlace = 0x03000100u;

TEST(CodeLoadedInTurn, EachCopyIsTranslatedAndGuardedByItsBytes) {
    const auto sym = rec_test::elf_symbols(rec_test::guest_path("rec_same_place", ".elf"));
    const std::vector<uint8_t> image = rec_test::read_file(rec_test::guest_path("rec_same_place", ".gba"));
    ASSERT_GT(image.size(), 0u);

    pelmarine::FunctionFinder finder(image.data(), image.size(), 0x08000000u);
    pelmarine::DiscoveredCopies found;
    std::string error;
    ASSERT_TRUE(pelmarine::discover_image(finder, pelmarine::RecompConfig{}, false, nullptr, &error, nullptr, &found))
        << error;
    std::set<uint32_t> sources;
    for (const pelmarine::ProvenCopy& c : found.variants) {
        EXPECT_EQ(c.run, kPlace);
        sources.insert(c.source);
    }
    EXPECT_EQ(sources, (std::set<uint32_t>{sym.at("square_sum_start"), sym.at("xorshift_start")}));
    for (const pelmarine::ProvenCopy& c : found.copies)
        EXPECT_FALSE(c.run <= kPlace && kPlace < c.run + c.size) << "a variant is also a plain copy";

    const fs::path dir = fs::temp_directory_path() / ("rec_variants_" + std::to_string(::getpid()));
    pelmarine::TranslateSummary summary;
    ASSERT_TRUE(pelmarine::translate_image(image, pelmarine::RecompConfig{}, pelmarine::TranslateOptions{},
                                           dir.string(), &summary, &error, nullptr))
        << error;
    std::ifstream in(dir / "cart_tables.c");
    const std::string tables((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove_all(dir);

    // Two entry rows at the place, with different guards; each guard's bytes are its copy's.
    std::set<unsigned> guards;
    const std::regex row(R"(\{0x03000100u, 0, 0, (\d+), gf_\w+\})");
    for (std::sregex_iterator it(tables.begin(), tables.end(), row), end; it != end; ++it)
        guards.insert(static_cast<unsigned>(std::stoul((*it)[1])));
    ASSERT_EQ(guards.size(), 2u) << tables;
    EXPECT_EQ(guards.count(0u), 0u) << "a routine in work RAM without a guard";
    for (unsigned g : guards) {
        const std::regex record("\\{0x03000100u, (\\d+)u, kRamGuardBytes" + std::to_string(g - 1) + "\\}");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(tables, m, record)) << g;
        const unsigned size = static_cast<unsigned>(std::stoul(m[1]));
        const std::regex bytes("kRamGuardBytes" + std::to_string(g - 1) + R"(\[\] = \{([^}]*)\})");
        std::smatch b;
        ASSERT_TRUE(std::regex_search(tables, b, bytes));
        const std::string list = b[1];
        const std::regex number(R"(\d+)");
        std::vector<uint8_t> got;
        for (std::sregex_iterator it(list.begin(), list.end(), number), end; it != end; ++it)
            got.push_back(static_cast<uint8_t>(std::stoul(it->str())));
        ASSERT_EQ(got.size(), size);
        std::set<uint32_t> matches;
        for (uint32_t s : sources)
            if (std::equal(got.begin(), got.end(), image.begin() + (s - 0x08000000u))) matches.insert(s);
        EXPECT_EQ(matches.size(), 1u) << "guard " << g << " holds neither copy's bytes";
    }
}

}  // namespace
