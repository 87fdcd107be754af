// The large-cartridge mapper over a sparse synthetic image larger than 32 MB.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>

#include "gba/cart/mapper.h"

namespace {

// An anonymous mapping: untouched pages cost nothing, so a 36 MB image stays cheap.
class SparseImage {
public:
    explicit SparseImage(size_t size) : size_(size) {
        // MAP_NORESERVE keeps the kernel from setting swap aside for the whole range. Failure is
        // reported as MAP_FAILED, which is not null, so it is turned into nullptr for the tests to
        // assert on.
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        data_ = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
    }
    ~SparseImage() {
        if (data_) munmap(data_, size_);
    }
    // A copy would hold the same address, and both destructors would then unmap it.
    SparseImage(const SparseImage&) = delete;
    SparseImage& operator=(const SparseImage&) = delete;
    uint8_t* data() { return data_; }
    size_t size() const { return size_; }
    // Marks the 512-byte page at image offset off with a recognisable word.
    void mark(uint32_t off) { std::memcpy(data_ + off, &off, 4); }

private:
    uint8_t* data_ = nullptr;
    size_t size_;
};

// Reads through the mapper as the console would: the mask keeps the offset inside a 32 MB window,
// so 0x08002200 becomes 0x2200. A refused translation gives 0xDEADBEEF, which lies far beyond the
// image and so cannot equal a mark.
uint32_t read32(gba::GbaMatrixMemory& m, SparseImage& img, uint32_t address) {
    uint32_t off = 0;
    if (!m.translate(address & 0x1FFFFFF, 4, &off)) return 0xDEADBEEF;
    uint32_t v;
    std::memcpy(&v, img.data() + off, 4);
    return v;
}

constexpr size_t kBig = 0x2400000;  // 36 MB

// The mapper needs both an image above 0x2000000 bytes and the letter 'M' at 0xAC. One byte over
// the limit is enough, while exactly 32 MB is not.
TEST(MatrixMapper, ActivationRules) {
    SparseImage img(kBig);
    ASSERT_NE(img.data(), nullptr);
    img.data()[0xAC] = 'M';
    struct Case {
        uint64_t size;
        char letter;
        bool active;
    } cases[] = {{0x2000000, 'M', false}, {0x2000001, 'M', true}, {kBig, 'B', false}, {kBig, 'M', true}};
    for (const auto& c : cases) {
        img.data()[0xAC] = static_cast<uint8_t>(c.letter);
        gba::GbaMatrixMemory m;
        m.configure(img.data(), c.size);
        EXPECT_EQ(m.active, c.active) << std::hex << c.size << c.letter;
        uint32_t off = 0;
        ASSERT_TRUE(m.translate(0x1000, 2, &off));
        // The offset tells the two states apart: an active mapper starts with 0x1000 pointing at
        // image offset 0x200, an inactive one passes it through unchanged.
        EXPECT_EQ(off, c.active ? 0x200u : 0x1000u);
    }
    gba::GbaMatrixMemory none;
    none.configure(nullptr, kBig);
    EXPECT_FALSE(none.active);
}

TEST(MatrixMapper, InitialMapAndRemap) {
    SparseImage img(kBig);
    ASSERT_NE(img.data(), nullptr);
    img.data()[0xAC] = 'M';
    // Each mark stores its own image offset, so a later read reveals which page was really
    // reached.
    for (uint32_t k = 0; k < 8; ++k) img.mark(0x2000000 + k * 0x200);
    img.mark(0x100);
    img.mark(0x2000);
    img.mark(0x2200);
    gba::GbaMatrixMemory m;
    m.configure(img.data(), img.size());
    // The second half of the aperture, 0x1000 to 0x1FFF, starts out showing the 0x1000 bytes from
    // 0x200, hence the end at 0x1200. Its last page, 0x1E00, therefore lands at 0x200 + 7 * 0x200
    // = 0x1000.
    EXPECT_EQ(m.highest_physical_end, 0x1200u);
    uint32_t off = 0;
    ASSERT_TRUE(m.translate(0x0100, 4, &off));
    EXPECT_EQ(off, 0x100u);
    ASSERT_TRUE(m.translate(0x1000, 4, &off));
    EXPECT_EQ(off, 0x200u);
    ASSERT_TRUE(m.translate(0x2000, 4, &off));
    EXPECT_EQ(off, 0x2000u);
    ASSERT_TRUE(m.translate(0x1E00, 4, &off));
    EXPECT_EQ(off, 0x1000u);

    // Registers in every cartridge window; the block repeats every 64 bytes.
    m.write32(0x08800104, 0x2000000);
    m.write32(0x0A800108, 0);
    // The size register counts 512-byte units, so 8 means 0x1000 bytes, or eight pages. 0x14C is
    // 0x10C plus one 64-byte repeat.
    m.write32(0x0C80014C, 8);
    // Writing the command triggers the remap, so source, destination and size have to be set
    // beforehand.
    m.write32(0x08800100, 1);
    EXPECT_EQ(m.commands, 1);
    EXPECT_EQ(m.highest_physical_end, 0x2001000u);
    for (uint32_t k = 0; k < 8; ++k) {
        EXPECT_EQ(m.mappings[k], 0x2000000 + k * 0x200);
        EXPECT_EQ(read32(m, img, 0x08000000 + k * 0x200), 0x2000000 + k * 0x200);
    }
    EXPECT_EQ(m.mappings[8], 0x200u);                // untouched
    EXPECT_EQ(read32(m, img, 0x08002200), 0x2200u);  // past the aperture: direct
    m.write32(0x08800100, 0x11);                     // the other remap command
    EXPECT_EQ(m.commands, 2);
    m.write32(0x08800100, 0x02);  // stored, does nothing
    EXPECT_EQ(m.command, 2u);
    EXPECT_EQ(m.commands, 2);
}

// The aperture is 0x2000 bytes in sixteen 0x200-byte pages. The first case would end at 0x1000 +
// 0x10 * 0x200 = 0x3000, the second starts off a page boundary, and the third asks for 0x2200
// bytes. A refusal must leave the map, the counter and the highest end as they were.
TEST(MatrixMapper, MalformedRemapsRefused) {
    SparseImage img(kBig);
    ASSERT_NE(img.data(), nullptr);
    img.data()[0xAC] = 'M';
    struct Case {
        const char* name;
        uint32_t virt, size_units;
    } cases[] = {{"past the aperture", 0x1000, 0x10}, {"unaligned", 0x1100, 1}, {"too big", 0, 0x11}};
    for (const auto& c : cases) {
        gba::GbaMatrixMemory m;
        m.configure(img.data(), img.size());
        uint32_t before[16];
        std::memcpy(before, m.mappings, sizeof before);
        m.write32(0x08800104, 0x2000000);
        m.write32(0x08800108, c.virt);
        m.write32(0x0880010C, c.size_units);
        m.write32(0x08800100, 1);
        EXPECT_EQ(m.commands, 0) << c.name;
        EXPECT_EQ(std::memcmp(before, m.mappings, sizeof before), 0) << c.name;
        EXPECT_EQ(m.highest_physical_end, 0x1200u) << c.name;
        EXPECT_FALSE(m.remap()) << c.name;
    }
    gba::GbaMatrixMemory m;
    m.configure(img.data(), img.size());
    m.write32(0x0880010C, 0);  // size 0 is ignored
    EXPECT_EQ(m.size, 0x1000u);
    // Set directly, these are in bytes: 0x800 / 0x200 selects page 4 and 0x400 covers two pages.
    // The source is still the 0x200 left by configure, so the entries become 0x200 and 0x400.
    m.virt = 0x800;
    m.size = 0x400;
    EXPECT_TRUE(m.remap());
    EXPECT_EQ(m.commands, 0);  // remap() is not counted
    EXPECT_EQ(m.mappings[4], 0x200u);
    EXPECT_EQ(m.mappings[5], 0x400u);
}

TEST(MatrixMapper, SixteenBitWritesAndAddressing) {
    SparseImage img(kBig);
    ASSERT_NE(img.data(), nullptr);
    img.data()[0xAC] = 'M';
    gba::GbaMatrixMemory m;
    m.configure(img.data(), img.size());
    // A 16-bit write replaces only the low half of a register. That matters most for the command,
    // where a leftover high half keeps the value from matching a remap.
    m.write16(0x08800108, 0x0600);
    EXPECT_EQ(m.virt, 0x0600u);
    m.write16(0x08800148, 0x0400);
    EXPECT_EQ(m.virt, 0x0400u);
    m.write32(0x08800104, 0x03FFFFFF);
    m.write16(0x08800104, 0x1234);
    EXPECT_EQ(m.physical, 0x03FF1234u);
    m.write16(0x0880010C, 2);
    EXPECT_EQ(m.size, 0x400u);
    m.write32(0x08800100, 0xABCD0000);
    m.write16(0x08800100, 0x0001);  // keeps the high half: 0xABCD0001 is no remap
    EXPECT_EQ(m.command, 0xABCD0001u);
    EXPECT_EQ(m.commands, 0);
    m.write32(0x08800104, 0x2000000);
    m.write16(0x08800100, 0x0001);
    EXPECT_EQ(m.command, 0xABCD0001u);
    // Clearing the high half first lets the next low-half write form exactly 0x11, which runs the
    // remap. The destination 0x400 is page 2 and the size 0x400 covers pages 2 and 3.
    m.write32(0x08800100, 0);
    m.write16(0x08800100, 0x0011);
    EXPECT_EQ(m.commands, 1);
    EXPECT_EQ(m.mappings[2], 0x2000000u);
    EXPECT_EQ(m.mappings[3], 0x2000200u);

    // In each window the register block spans offsets 0x800100 to 0x8001FF, so these three
    // addresses test its last byte and the bytes just outside either end.
    EXPECT_TRUE(gba::GbaMatrixMemory::is_register_address(0x0A8001FF));
    EXPECT_FALSE(gba::GbaMatrixMemory::is_register_address(0x08800200));
    EXPECT_FALSE(gba::GbaMatrixMemory::is_register_address(0x088000FF));
    m.write32(0x08800200, 0x1800);  // outside the block
    EXPECT_EQ(m.virt, 0x400u);

    // A mapper that was never configured is inactive and ignores register writes.
    gba::GbaMatrixMemory inactive;
    inactive.write32(0x08800108, 0x1000);
    EXPECT_EQ(inactive.virt, 0u);
}

TEST(MatrixMapper, TranslationBounds) {
    SparseImage img(kBig);
    ASSERT_NE(img.data(), nullptr);
    img.data()[0xAC] = 'M';
    gba::GbaMatrixMemory m;
    m.configure(img.data(), img.size());
    uint32_t off = 0;
    EXPECT_FALSE(m.translate(0x100, 4, nullptr));
    EXPECT_FALSE(m.translate(0x100, 0, &off));
    // A page pointed past the image end fails the bound.
    m.write32(0x08800104, 0x3FFFE00);
    m.write32(0x08800108, 0);
    m.write32(0x0880010C, 1);
    // The remap itself is accepted; the bound is applied on access, where 0x3FFFE00 + 0x10 lies
    // beyond the 0x2400000-byte image.
    m.write32(0x08800100, 1);
    EXPECT_FALSE(m.translate(0x10, 1, &off));

    gba::GbaMatrixMemory small;
    small.configure(img.data(), 0x1000);
    // The whole access must fit: 0xFFE + 2 reaches exactly 0x1000, while 0xFFE + 4 runs two bytes
    // over.
    EXPECT_TRUE(small.translate(0xFFE, 2, &off));
    EXPECT_FALSE(small.translate(0xFFE, 4, &off));
    EXPECT_FALSE(small.translate(0x1000, 1, &off));
    EXPECT_FALSE(small.translate(0x1FFFFFF, 1, &off));
}

TEST(MatrixMapper, SnapshotBlock) {
    SparseImage img(kBig);
    ASSERT_NE(img.data(), nullptr);
    img.data()[0xAC] = 'M';
    gba::GbaMatrixMemory a;
    a.configure(img.data(), img.size());
    a.write32(0x08800104, 0x2100000);
    // 0x1800 / 0x200 = 12, so the four pages set here are 12 to 15. Entry 12 then differs from its
    // initial value, which the later checks rely on.
    a.write32(0x08800108, 0x1800);
    a.write32(0x0880010C, 4);
    a.write32(0x08800100, 1);
    pelmarine::debug::SnapshotWriter w;
    a.serialize(w);
    // 97 bytes in all, the 64 being sixteen 4-byte page entries. A change to the layout has to
    // change this sum too.
    EXPECT_EQ(w.buf.size(), 1u + 8 + 6 * 4 + 64);

    gba::GbaMatrixMemory b;
    b.configure(img.data(), img.size());
    pelmarine::debug::SnapshotReader r(w.buf);
    ASSERT_TRUE(b.deserialize(r));
    EXPECT_TRUE(r.at_end());
    pelmarine::debug::SnapshotWriter w2;
    b.serialize(w2);
    // Serializing again and comparing bytes covers all the saved state without naming each field.
    EXPECT_EQ(w2.buf, w.buf);

    // Another image size switches the mapper off.
    gba::GbaMatrixMemory c;
    c.configure(img.data(), img.size() - 0x200);
    pelmarine::debug::SnapshotReader r2(w.buf);
    ASSERT_TRUE(c.deserialize(r2));
    // The read still succeeds, but neither the saved map nor the initial one survives: entry 12 is
    // 0, not 0x2100000 or 0xA00.
    EXPECT_FALSE(c.active);
    EXPECT_EQ(c.size, 0x1000u);
    EXPECT_EQ(c.mappings[12], 0u);

    // A block cut short changes nothing.
    gba::GbaMatrixMemory d;
    d.configure(img.data(), img.size());
    // Only two of the 97 bytes are missing, so nearly everything can be read before the failure
    // shows. State must therefore not be replaced until the whole block has been read.
    pelmarine::debug::SnapshotReader cut(w.buf.data(), w.buf.size() - 2);
    EXPECT_FALSE(d.deserialize(cut));
    EXPECT_FALSE(cut.ok);
    EXPECT_TRUE(d.active);
    EXPECT_EQ(d.mappings[12], 0xA00u);  // still the initial map
}

}  // namespace
