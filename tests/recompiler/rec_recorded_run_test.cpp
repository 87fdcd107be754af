// The build's recorded run: what the interpreter ran from work RAM, placed in the image. Blocks are
// placed at the longest stretch of the image their RAM matches (code put together from fragments
// gives a copy per fragment), bytes the image does not hold stay out, and a block is an entry unless
// the instruction before it ran with the same bytes and can fall through. The run itself plays a
// guest program that puts its RAM code together by paths no look at its code follows.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fixture/testdata.h"
#include "rec_test_util.h"
#include "recompiler/recorded_run.h"

namespace {

using pelmarine::CopiedEntry;
using pelmarine::CpuMode;
using pelmarine::ProvenCopy;
using pelmarine::RecordedBlock;

constexpr uint32_t kBase = 0x08000000u;
constexpr uint32_t kRam = 0x03000100u;
constexpr uint32_t kBxLr = 0xE12FFF1Eu;

// An image of words no stretch of which repeats, with code put at given word offsets.
std::vector<uint8_t> noise_image(size_t words) {
    std::vector<uint8_t> image(words * 4);
    uint32_t x = 0x12345678u;
    for (size_t i = 0; i < words; ++i) {
        x = x * 1664525u + 1013904223u;
        std::memcpy(&image[i * 4], &x, 4);
    }
    return image;
}

std::vector<uint8_t> words_of(const std::vector<uint8_t>& image, uint32_t offset, uint32_t count) {
    return {image.begin() + offset, image.begin() + offset + count * 4};
}

void put_word(std::vector<uint8_t>& bytes, size_t at, uint32_t w) { std::memcpy(&bytes[at], &w, 4); }

// A block of ARM code at `address` in a window of RAM starting at kRam.
RecordedBlock block(const std::vector<uint8_t>& window, uint32_t address, uint32_t insns) {
    RecordedBlock b;
    b.address = address;
    b.mode = CpuMode::Arm;
    b.size = insns * 4;
    b.window_start = kRam;
    b.window = window;
    return b;
}

std::vector<uint8_t> concat(std::vector<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(RecordedRun, BlocksArePlacedWhereTheImageHoldsTheirBytes) {
    std::vector<uint8_t> image = noise_image(4096);
    put_word(image, 0x400 + 5 * 4, kBxLr);  // fragment one ends in a return
    const std::vector<uint8_t> one = words_of(image, 0x400, 12), two = words_of(image, 0x2000, 10);
    const std::vector<uint8_t> foreign = words_of(noise_image(8192), 0x7000, 12);  // not in the image

    const struct Case {
        const char* what;
        std::vector<uint8_t> window;
        std::vector<std::pair<uint32_t, uint32_t>> blocks;  // address, instructions
        std::vector<ProvenCopy> copies;
        size_t left;
    } cases[] = {
        {"copied whole", one, {{kRam, 4}}, {{kRam, kBase + 0x400, 48}}, 0},
        {"a short block placed by its neighbours", one, {{kRam + 16, 1}}, {{kRam, kBase + 0x400, 48}}, 0},
        {"put together from two fragments",
         concat({one, two}),
         {{kRam + 40, 4}},
         {{kRam, kBase + 0x400, 48}, {kRam + 48, kBase + 0x2000, 40}},
         0},
        {"bytes the image does not hold", foreign, {{kRam + 8, 3}}, {}, 1},
        {"copied in part", concat({foreign, two}), {{kRam + 40, 4}}, {{kRam + 48, kBase + 0x2000, 40}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<RecordedBlock> blocks;
        for (const auto& [address, insns] : c.blocks) blocks.push_back(block(c.window, address, insns));
        const pelmarine::RecordedCode code = pelmarine::place_recorded_code(image.data(), image.size(), kBase, blocks);
        EXPECT_EQ(code.copies, c.copies);
        EXPECT_EQ(code.blocks_left, c.left);
        EXPECT_EQ(code.blocks_placed, c.blocks.size() - c.left);
    }
}

TEST(RecordedRun, ABlockIsAnEntryUnlessItsPreviousInstructionFellIntoIt) {
    std::vector<uint8_t> image = noise_image(4096);
    put_word(image, 0x400 + 5 * 4, kBxLr);
    const std::vector<uint8_t> window = words_of(image, 0x400, 12);
    // Blocks at kRam (2 instructions), kRam + 8 (after them: fallen into), kRam + 24 (after the
    // return at kRam + 20, which ran: entered), kRam + 40 (after an instruction that never ran).
    const std::vector<RecordedBlock> blocks = {block(window, kRam, 2), block(window, kRam + 8, 4),
                                               block(window, kRam + 24, 2), block(window, kRam + 40, 2)};
    const pelmarine::RecordedCode code = pelmarine::place_recorded_code(image.data(), image.size(), kBase, blocks);
    EXPECT_EQ(code.entries,
              (std::vector<CopiedEntry>{{kRam, CpuMode::Arm}, {kRam + 24, CpuMode::Arm}, {kRam + 40, CpuMode::Arm}}));
    EXPECT_EQ(code.resumes, (std::vector<CopiedEntry>{{kRam + 8, CpuMode::Arm}}));
}

TEST(RecordedRun, RecordsCodePutTogetherInRamByPathsNoLookFollows) {
    PELMARINE_NEEDS_TESTDATA();
    const auto sym = rec_test::elf_symbols(rec_test::guest_path("rec_ram_fragments", ".elf"));
    const std::vector<uint8_t> image = rec_test::read_file(rec_test::guest_path("rec_ram_fragments", ".gba"));
    ASSERT_GT(image.size(), 0u);
    pelmarine::RecordedRunOptions options;
    options.frames = 30;
    options.bios_path = pelmarine::test::testdata_path("bios/free_bios.bin");
    pelmarine::RecordedRun run;
    std::string error;
    ASSERT_TRUE(pelmarine::record_ram_code(image, options, &run, &error)) << error;
    EXPECT_EQ(run.frames, 30u);
    EXPECT_FALSE(run.timed_out);

    const pelmarine::RecordedCode code = pelmarine::place_recorded_code(image.data(), image.size(), kBase, run.blocks);
    EXPECT_EQ(code.blocks_left, 0u);
    // The ARM fragment, the Thumb fragment after it (by DMA) and the interrupt handler, each from where
    // the cartridge keeps it.
    std::set<uint32_t> sources;
    for (const ProvenCopy& c : code.copies) sources.insert(c.source);
    for (const char* fragment : {"fragment_arm", "fragment_thumb", "fragment_irq"}) {
        const uint32_t at = sym.at(fragment);
        bool held = false;
        for (const ProvenCopy& c : code.copies) held = held || (c.source <= at && at < c.source + c.size);
        EXPECT_TRUE(held) << fragment;
    }
    std::set<std::pair<uint32_t, CpuMode>> entries;
    for (const CopiedEntry& e : code.entries) entries.insert({e.address, e.mode});
    const uint32_t ram_code = sym.at("ram_code");
    const uint32_t arm_bytes = sym.at("fragment_arm_end") - sym.at("fragment_arm");
    EXPECT_TRUE(entries.count({ram_code, CpuMode::Arm}));
    EXPECT_TRUE(entries.count({ram_code + arm_bytes, CpuMode::Thumb}));
    EXPECT_TRUE(entries.count({sym.at("ram_irq"), CpuMode::Arm}));

    // No run asked for: nothing played, nothing recorded.
    options.frames = 0;
    ASSERT_TRUE(pelmarine::record_ram_code(image, options, &run, &error));
    EXPECT_TRUE(run.blocks.empty());
    EXPECT_EQ(run.frames, 0u);
}

}  // namespace
