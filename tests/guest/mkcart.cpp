// mkcart: wraps a flat guest binary (linked at 0x08000000) into a cartridge image with a
// complete header: title, game code, maker code, the fixed value 0x96 and the header checksum.
//
//   mkcart <in.bin> <out.gba> [--title T] [--code CODE] [--maker MK] [--pad N]
//
// The image is padded with 0xFF to a multiple of 4 bytes (or to N bytes with --pad).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

void put_text(std::vector<uint8_t>& img, size_t at, const std::string& text, size_t width) {
    for (size_t i = 0; i < width; ++i) {
        char c = i < text.size() ? text[i] : 0;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        img[at + i] = static_cast<uint8_t>(c);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: mkcart <in.bin> <out.gba> [--title T] [--code CODE] [--maker MK] [--pad N]\n");
        return 2;
    }
    std::string title = "GUEST", code = "PELM", maker = "01";
    size_t pad = 0;
    for (int i = 3; i + 1 < argc; i += 2) {
        std::string opt = argv[i];
        if (opt == "--title") title = argv[i + 1];
        else if (opt == "--code") code = argv[i + 1];
        else if (opt == "--maker") maker = argv[i + 1];
        else if (opt == "--pad") pad = std::strtoull(argv[i + 1], nullptr, 0);
        else {
            std::fprintf(stderr, "mkcart: unknown option %s\n", opt.c_str());
            return 2;
        }
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "mkcart: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> img((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (img.size() < 0xC0) img.resize(0xC0, 0);
    size_t want = (img.size() + 3) & ~size_t{3};
    if (pad > want) want = pad;
    img.resize(want, 0xFF);

    put_text(img, 0xA0, title, 12);
    put_text(img, 0xAC, code, 4);
    put_text(img, 0xB0, maker, 2);
    img[0xB2] = 0x96;  // fixed value
    img[0xB3] = 0x00;  // main unit code
    img[0xB4] = 0x00;  // device type
    std::memset(&img[0xB5], 0, 7);
    img[0xBC] = 0x00;  // software version
    uint8_t sum = 0;
    for (size_t i = 0xA0; i <= 0xBC; ++i) sum = static_cast<uint8_t>(sum - img[i]);
    img[0xBD] = static_cast<uint8_t>(sum - 0x19);
    img[0xBE] = img[0xBF] = 0;

    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(img.data()), static_cast<std::streamsize>(img.size()));
    if (!out) {
        std::fprintf(stderr, "mkcart: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
