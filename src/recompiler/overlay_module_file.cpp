/*
 * Judges ELF images and guards the way from a compiler's output to the dynamic loader. Sealing
 * opens the output once, then reads, checks and stamps it through that one descriptor, so the
 * checks and the trailer concern the same file. Opening a cached module walks from the cache root
 * one folder at a time, each step relative to the folder already held open, then verifies the seal
 * and repeats the ELF checks. Both directions share the structural check, the bounded read and the
 * trailer layout, so a change of layout must reach the writer and the reader together.
 */
#include "recompiler/overlay_module_file.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "gba/cart/crc32.h"

namespace pelmarine {

namespace fs = std::filesystem;

namespace {

#if defined(__x86_64__)
constexpr uint16_t kHostMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kHostMachine = EM_AARCH64;
#else
constexpr uint16_t kHostMachine = EM_NONE;  // not checked
#endif

// The trailer is these 8 bytes, then the object's length at offset 8 and its CRC-32 at offset 12.
// An object of 1000 bytes becomes a file of 1016 whose length field holds 1000.
constexpr char kSealMagic[8] = {'P', 'M', 'O', 'V', 'S', 'E', 'A', 'L'};

// Whether the table of count entries of entry_size bytes at offset lies inside size bytes.
bool table_inside(uint64_t offset, uint64_t count, uint64_t entry_size, uint64_t size) {
    // Dividing the room that is left, instead of multiplying count by entry_size, keeps large
    // header values from wrapping. With size 1000, offset 936 and entries of 56 bytes, 64 / 56
    // gives 1: one entry fits, two do not.
    if (offset > size) return false;
    return count <= (size - offset) / (entry_size ? entry_size : 1);
}

// The sum offset + length is not formed, since it could overflow; the first test keeps size -
// offset from wrapping. An empty range at the very end passes.
bool range_inside(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

// The names the image's dynamic symbol table defines.
std::set<std::string> defined_dynamic_names(const uint8_t* data, const Elf64_Shdr* sections, uint16_t count) {
    std::set<std::string> names;
    for (uint16_t i = 0; i < count; ++i) {
        const Elf64_Shdr& symtab = sections[i];
        // The offsets are used unchecked below, so the caller must have bounded the sections
        // first. That check passes over SHT_NOBITS sections, which the two type tests here rule
        // out.
        if (symtab.sh_type != SHT_DYNSYM || symtab.sh_entsize != sizeof(Elf64_Sym) || symtab.sh_link >= count) continue;
        const Elf64_Shdr& strtab = sections[symtab.sh_link];
        if (strtab.sh_type != SHT_STRTAB) continue;
        const char* strings = reinterpret_cast<const char*>(data + strtab.sh_offset);
        const auto* symbols = reinterpret_cast<const Elf64_Sym*>(data + symtab.sh_offset);
        for (uint64_t s = 0; s < symtab.sh_size / sizeof(Elf64_Sym); ++s) {
            Elf64_Sym sym;
            // Copied out because the file's offset need not be aligned for the structure.
            std::memcpy(&sym, symbols + s, sizeof sym);
            // An undefined symbol is an import and does not show that the module provides the
            // function.
            if (sym.st_shndx == SHN_UNDEF || sym.st_name >= strtab.sh_size) continue;
            // The length is capped at the end of the string table, so a last name without a
            // terminator is not read past it.
            names.insert(
                std::string(strings + sym.st_name, ::strnlen(strings + sym.st_name, strtab.sh_size - sym.st_name)));
        }
    }
    return names;
}

// Owned by this user and writable by nobody else.
bool private_stat(const struct stat& st) { return st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0; }

// Reads size bytes from the start of fd; false on a read error or a short file.
bool read_all(int fd, uint8_t* out, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(done));
        // A signal only interrupts the read, so it is tried again; a result of 0 means the file
        // ended before size bytes, perhaps because it shrank after its size was taken.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void put_u32(uint8_t* p, uint32_t v) {
    // Lowest byte first whatever the host's order: 0x12345678 is stored as 78 56 34 12, and
    // get_u32 reverses it.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t get_u32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

std::string overlay_object_problem(const uint8_t* data, size_t size, const std::vector<std::string>& exports) {
    // Each test makes the reads after it valid, so their order matters; the first problem found is
    // the one returned.
    if (size == 0) return "empty file";
    Elf64_Ehdr h;
    if (size < sizeof h) return "too short for an ELF header (" + std::to_string(size) + " bytes)";
    std::memcpy(&h, data, sizeof h);
    if (std::memcmp(h.e_ident, ELFMAG, SELFMAG) != 0) return "not an ELF file";
    if (h.e_ident[EI_CLASS] != ELFCLASS64 || h.e_ident[EI_DATA] != ELFDATA2LSB || h.e_type != ET_DYN ||
        (kHostMachine != EM_NONE && h.e_machine != kHostMachine) || h.e_ehsize != sizeof h) {
        return "not a shared object for this host";
    }
    // The entry size must match exactly because the loops below step by the size of the host's
    // structure.
    if (h.e_phnum == 0 || h.e_phentsize != sizeof(Elf64_Phdr) ||
        !table_inside(h.e_phoff, h.e_phnum, sizeof(Elf64_Phdr), size)) {
        return "program header table outside the file";
    }
    if (h.e_shnum == 0 || h.e_shentsize != sizeof(Elf64_Shdr) ||
        !table_inside(h.e_shoff, h.e_shnum, sizeof(Elf64_Shdr), size) || h.e_shstrndx >= h.e_shnum) {
        return "section header table outside the file";
    }
    for (uint16_t i = 0; i < h.e_phnum; ++i) {
        Elf64_Phdr p;
        std::memcpy(&p, data + h.e_phoff + i * sizeof p, sizeof p);
        // The size in the file is tested, not the size in memory, which may be larger where a
        // segment ends in zero-filled data.
        if (!range_inside(p.p_offset, p.p_filesz, size)) return "segment " + std::to_string(i) + " outside the file";
    }
    std::vector<Elf64_Shdr> sections(h.e_shnum);
    std::memcpy(sections.data(), data + h.e_shoff, h.e_shnum * sizeof(Elf64_Shdr));
    for (uint16_t i = 0; i < h.e_shnum; ++i) {
        const Elf64_Shdr& s = sections[i];
        // A SHT_NOBITS section such as .bss takes no bytes in the file, so its size may reach past
        // the end.
        if (s.sh_type != SHT_NOBITS && !range_inside(s.sh_offset, s.sh_size, size)) {
            return "section " + std::to_string(i) + " outside the file";
        }
    }
    // Only now may the symbol tables be read, since their bounds were proved by the loop above.
    const std::set<std::string> names = defined_dynamic_names(data, sections.data(), h.e_shnum);
    for (const std::string& name : exports) {
        if (!names.count(name)) return "no " + name + " export";
    }
    return {};
}

bool seal_overlay_module(const std::string& path, const std::vector<std::string>& exports, std::string* error_out) {
    auto fail = [&](const std::string& why) {
        if (error_out) *error_out = why;
        return false;
    };
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(errno == ENOENT ? "no output file"
                                    : std::string("cannot open the output: ") + std::strerror(errno));
    struct stat st {};
    // From here on the first failure is kept in problem and the later steps are skipped, so every
    // outcome reaches the one close below.
    std::string problem;
    std::vector<uint8_t> bytes;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        problem = "the output is not a regular file";
    } else if (static_cast<uint64_t>(st.st_size) > kOverlayModuleMaxSize - kOverlaySealSize) {
        // Room for the seal is taken off the limit, or a sealed module could exceed what the
        // loading side accepts: the largest object is 67108864 - 16 = 67108848 bytes.
        problem = "the output is too large (" + std::to_string(st.st_size) + " bytes)";
    } else {
        bytes.resize(static_cast<size_t>(st.st_size));
        if (!read_all(fd, bytes.data(), bytes.size())) problem = "cannot read the output";
    }
    if (problem.empty()) problem = overlay_object_problem(bytes.data(), bytes.size(), exports);
    // Private, whatever mode the compiler's umask gave it.
    if (problem.empty() && ::fchmod(fd, 0700) != 0)
        problem = std::string("cannot make the module private: ") + std::strerror(errno);
    if (problem.empty()) {
        uint8_t seal[kOverlaySealSize];
        std::memcpy(seal, kSealMagic, sizeof kSealMagic);
        put_u32(seal + 8, static_cast<uint32_t>(bytes.size()));
        put_u32(seal + 12, gba::crc32(bytes.data(), bytes.size()));
        // The seal goes right behind the object, where no ELF table points. A short write counts
        // as failure, and the flush comes before success is reported.
        if (::pwrite(fd, seal, sizeof seal, static_cast<off_t>(bytes.size())) != static_cast<ssize_t>(sizeof seal) ||
            ::fsync(fd) != 0) {
            problem = std::string("cannot seal the module: ") + std::strerror(errno);
        }
    }
    // A failed close can mean lost data, so it fails the sealing too, but it does not replace an
    // earlier reason.
    if (::close(fd) != 0 && problem.empty()) problem = std::string("cannot seal the module: ") + std::strerror(errno);
    return problem.empty() ? true : fail(problem);
}

CachedModuleFile::CachedModuleFile(const std::string& cache_root, const std::string& module_path,
                                   const std::vector<std::string>& exports) {
    open_checked(cache_root, module_path, exports);
}

// The descriptors stay in the members even on a refusal: remove() needs the folder to delete a
// damaged module, and the destructor closes what is left.
void CachedModuleFile::open_checked(const std::string& cache_root, const std::string& module_path,
                                    const std::vector<std::string>& exports) {
    const fs::path root = fs::path(cache_root.empty() ? "." : cache_root).lexically_normal();
    const fs::path module = fs::path(module_path).lexically_normal();
    name_ = module.filename().native();
    auto refuse = [&](Refusal why, const std::string& text) {
        refusal_ = why;
        reason_ = text;
    };
    const std::string unsafe = "unsafe cache permissions: " + module_path;
    // A failed open: nothing there, a link or a non-folder where a folder belongs, or the system's
    // reason (too many open files, say), which says nothing about the module and leaves it alone.
    auto refuse_open = [&](int err) {
        if (err == ENOENT) return refuse(Refusal::missing, "no cached module");
        if (err == ELOOP || err == ENOTDIR || err == EACCES) return refuse(Refusal::unsafe, unsafe);
        refuse(Refusal::unsafe, "cannot open " + module_path + ": " + std::strerror(err));
    };
    struct stat st {};

    // The root may be reached through a link; the folder it names is checked.
    folder_fd_ = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd_ < 0) return refuse_open(errno);
    if (::fstat(folder_fd_, &st) != 0 || !private_stat(st)) return refuse(Refusal::unsafe, unsafe);
    // With root "cache/game" and module "cache/game/gcc/a.so" this is "gcc", one step to walk. A
    // module directly in the root gives ".", one outside it starts with "..", and an empty result
    // means the two paths have no relative form.
    const fs::path below = module.parent_path().lexically_relative(root);
    if (below.empty() || *below.begin() == "..") return refuse(Refusal::unsafe, unsafe);
    for (const fs::path& part : below) {
        if (part == ".") continue;
        const int next = ::openat(folder_fd_, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Saved at once, because the close that follows may change errno.
        const int open_error = errno;
        ::close(folder_fd_);
        // Stored even when it is -1, so the destructor cannot close the old descriptor a second
        // time.
        folder_fd_ = next;
        if (next < 0) return refuse_open(open_error);
        if (::fstat(folder_fd_, &st) != 0 || !private_stat(st)) return refuse(Refusal::unsafe, unsafe);
    }

    // Never through a link; never blocked by a FIFO.
    fd_ = ::openat(folder_fd_, name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return refuse_open(errno);
    // The open file is examined, not its name, so a later swap of the entry cannot change what was
    // checked.
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || !private_stat(st)) return refuse(Refusal::unsafe, unsafe);

    const std::string damaged = "damaged module " + module_path + ": ";
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    // The lower bound of 16 + 64 = 80 bytes also keeps the subtraction of the seal size below from
    // wrapping.
    if (size < kOverlaySealSize + sizeof(Elf64_Ehdr) || size > kOverlayModuleMaxSize) {
        return refuse(Refusal::damaged, damaged + std::to_string(size) + " bytes");
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (!read_all(fd_, bytes.data(), bytes.size())) return refuse(Refusal::damaged, damaged + "cannot be read");
    const size_t object = bytes.size() - kOverlaySealSize;
    const uint8_t* seal = bytes.data() + object;
    if (std::memcmp(seal, kSealMagic, sizeof kSealMagic) != 0 || get_u32(seal + 8) != object ||
        get_u32(seal + 12) != gba::crc32(bytes.data(), object)) {
        return refuse(Refusal::damaged, damaged + "seal does not match its bytes");
    }
    // A matching seal only shows that the bytes are unchanged since sealing; the module could
    // still be for another host or lack an export asked for here.
    if (const std::string problem = overlay_object_problem(bytes.data(), object, exports); !problem.empty()) {
        return refuse(Refusal::damaged, damaged + problem);
    }
    refusal_ = Refusal::none;
}

CachedModuleFile::~CachedModuleFile() {
    // After keep_open() this is -1, and the descriptor handed out is left to its new owner.
    if (fd_ >= 0) ::close(fd_);
    if (folder_fd_ >= 0) ::close(folder_fd_);
}

int CachedModuleFile::keep_open() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

// Names the descriptor, so the loader gets the file that was checked even if the cache entry has
// been replaced. Ask for it before keep_open(), which resets the number to -1.
std::string CachedModuleFile::load_path() const { return "/proc/self/fd/" + std::to_string(fd_); }

void CachedModuleFile::remove() {
    // A failed removal is ignored, and a descriptor still open on the file keeps working
    // afterwards.
    if (folder_fd_ >= 0) ::unlinkat(folder_fd_, name_.c_str(), 0);
}

}  // namespace pelmarine
