// Music-driver detection, the guest memory view and the live dump.
#include "gba/mp2k.h"

namespace gba {

const uint8_t* MemView::slice(uint32_t, size_t) const { return nullptr; }
bool MemView::u8(uint32_t, uint8_t&) const { return false; }
bool MemView::u16(uint32_t, uint16_t&) const { return false; }
bool MemView::u32(uint32_t, uint32_t&) const { return false; }
std::vector<Mp2kSig> mp2k_detect(const uint8_t*, size_t) { return {}; }
void mp2k_dump_live(const MemView&, std::string&) {}

}  // namespace gba
