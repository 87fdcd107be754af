/*
 * Redirects reads in the low 8 KB of the cartridge window through a table of page addresses that
 * the game rewrites through registers. configure decides whether the mapper is active, and reset
 * loads the matching start state. Register writes collect physical, virt and size; a write to the
 * command register then makes do_remap copy them into mappings, which translate consults. The
 * parameters must therefore be written before the command.
 */
#include "gba/cart/mapper.h"

#include <algorithm>

namespace gba {

void GbaMatrixMemory::set_inactive_state() {
    std::fill(std::begin(mappings), std::end(mappings), 0u);
    command = 0;
    physical = 0;
    virt = 0;
    size = 0x1000;
    commands = 0;
    highest_physical_end = 0;
}

void GbaMatrixMemory::set_initial_active_state() {
    // The identity map of the first 4 KB, then one remap of 0x1000 bytes from 0x200 to 0x1000.
    for (int k = 0; k < 8; ++k) {
        mappings[k] = static_cast<uint32_t>(k) * kPageSize;
        // Pages 8 to 15 begin at image offset 0x200, so window offset 0x1000 reads image byte
        // 0x200. The register values below describe this same remap, which ends at 0x1200.
        mappings[8 + k] = 0x200u + static_cast<uint32_t>(k) * kPageSize;
    }
    command = 0;
    physical = 0x200;
    virt = 0x1000;
    size = 0x1000;
    commands = 0;
    highest_physical_end = 0x1200;
}

void GbaMatrixMemory::configure(const uint8_t* rom, uint64_t image_bytes) {
    image_size = image_bytes;
    // The size test stands before the read at 0xAC, so that byte is known to lie inside the image.
    active = rom != nullptr && image_bytes > kWindow && rom[0xAC] == 'M';
    reset();
}

void GbaMatrixMemory::reset() {
    set_inactive_state();
    if (active) set_initial_active_state();
}

bool GbaMatrixMemory::translate(uint32_t offset, uint32_t width, uint32_t* out) const {
    if (!out || width == 0) return false;
    uint64_t off = offset;
    // The upper bits pick the page and the low nine stay as they are. In the initial state 0x1234
    // is page 9 plus 0x34, so it becomes 0x400 + 0x34 = 0x434.
    if (active && offset < kAperture) off = static_cast<uint64_t>(mappings[offset >> 9]) + (offset & 0x1FF);
    // Comparing off first keeps the unsigned subtraction from wrapping, and subtracting avoids a
    // sum that could pass the end unnoticed.
    if (off > image_size || image_size - off < width) return false;
    *out = static_cast<uint32_t>(off);
    return true;
}

bool GbaMatrixMemory::do_remap(bool count) {
    const uint32_t v = virt;
    const uint32_t s = size;
    // Address and length must be multiples of 0x200 below 0x2000, the length must not be zero, and
    // the range must end inside the aperture. With virt 0x1000, a size of 0x1000 fits exactly and
    // 0x1200 is refused.
    if (((v | s) & ~0x1E00u) != 0 || s == 0 || v + s - 1 > 0x1FFF) return false;
    for (uint32_t k = 0; k < s / kPageSize; ++k) mappings[(v / kPageSize + k) & 15] = physical + k * kPageSize;
    const uint64_t end = static_cast<uint64_t>(physical) + s;
    if (highest_physical_end < end) highest_physical_end = static_cast<uint32_t>(std::min<uint64_t>(end, 0xFFFFFFFFu));
    if (count) ++commands;
    return true;
}

bool GbaMatrixMemory::remap() { return do_remap(false); }

void GbaMatrixMemory::command_written() {
    // Both command values start the same remap. A refused remap changes neither the pages nor the
    // count.
    if (command == 0x01 || command == 0x11) do_remap(true);
}

void GbaMatrixMemory::write_register(uint32_t reg, uint32_t value) {
    switch (reg) {
        case 0x0:
            command = value;
            command_written();
            break;
        case 0x4: physical = value & 0x3FFFFFFu; break;
        case 0x8: virt = value & 0x7FFFFFu; break;
        case 0xC:
            // The register counts 512-byte units, so 8 becomes 0x1000 bytes. Zero keeps the
            // previous size.
            if (value != 0) size = value << 9;
            break;
        default: break;
    }
}

void GbaMatrixMemory::write32(uint32_t address, uint32_t value) {
    if (!active || !is_register_address(address)) return;
    write_register(address & 0x3C, value);
}

void GbaMatrixMemory::write16(uint32_t address, uint16_t value) {
    if (!active || !is_register_address(address)) return;
    switch (address & 0x3C) {
        case 0x0:
            command = (command & 0xFFFF0000u) | value;
            command_written();
            break;
        case 0x4: physical = (physical & 0x03FF0000u) | value; break;
        case 0x8: virt = (virt & 0x7F0000u) | value; break;
        case 0xC: {
            const uint32_t v = (size & 0xFFFF0000u) | value;
            if (v != 0) size = v << 9;
            break;
        }
        default: break;
    }
}

void GbaMatrixMemory::serialize(pelmarine::debug::SnapshotWriter& w) const {
    // The block carries no field names, so deserialize must read the same widths in the same
    // order.
    w.u8(active);
    w.u64(image_size);
    w.u32(command);
    w.u32(physical);
    w.u32(virt);
    w.u32(size);
    w.u32(static_cast<uint32_t>(commands));
    w.u32(highest_physical_end);
    for (uint32_t m : mappings) w.u32(m);
}

bool GbaMatrixMemory::deserialize(pelmarine::debug::SnapshotReader& r) {
    const bool was_active = r.flag();
    const uint64_t saved_size = r.u64();
    const uint32_t c = r.u32(), p = r.u32(), v = r.u32(), s = r.u32();
    const int32_t n = static_cast<int32_t>(r.u32());
    const uint32_t hi = r.u32();
    uint32_t maps[kPages];
    for (uint32_t& m : maps) m = r.u32();
    if (!r.ok) return false;
    // A block from an inactive mapper or for another image size switches this mapper off. The
    // result is still true, because the block itself was read whole.
    if (was_active && saved_size == image_size && image_size > kWindow) {
        active = 1;
        command = c;
        physical = p;
        virt = v;
        size = s;
        commands = n;
        highest_physical_end = hi;
        std::copy(std::begin(maps), std::end(maps), std::begin(mappings));
    } else {
        active = 0;
        set_inactive_state();
    }
    return true;
}

}  // namespace gba
