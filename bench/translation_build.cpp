// What building a cartridge into native code costs, done as the README's build does it: the public
// arm and thumb test cartridges and a generated image of about 200,000 ARM instructions are translated by
// pelmarine_recompile with the build's automatic split, the routine files are compiled by the
// build's own step (cmake/CompileRoutines.cmake) with the flags of translated code while the
// tables compile beside it, and everything is linked with the folder libraries into a program.
// Prints bytes of C and of host code per guest instruction, the wall and CPU time (user + system)
// of each step and the build's wall time for each job count (every build compiles from scratch),
// each beside its goal. Other work on the machine lengthens the wall times but hardly the CPU
// times, so each build also prints its CPU-bound time: the translation and the link (which run
// alone) plus the compile's CPU time shared out over the job count: the least wall time the build
// takes on a machine that does nothing else (a build of a few files waits for its longest compile). The machine's load is printed before each build.
//
//   bench_translation_build [jobs...]    (default 16 8)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "../tests/recompiler/rec_test_util.h"

namespace fs = std::filesystem;

namespace {

// ---- The generated image: routines of typical compiled ARM code, called in turn from main. ----

struct Lcg {
    uint32_t s = 12345;
    uint32_t next(uint32_t n) {
        s = s * 1103515245u + 12345u;
        return (s >> 8) % n;
    }
};

constexpr uint32_t kBase = 0x08000000u;

uint32_t branch(uint32_t cond, bool link, uint32_t pc, uint32_t target) {
    return cond << 28 | (link ? 0x0B000000u : 0x0A000000u) | (((target - pc - 8) >> 2) & 0xFFFFFFu);
}

// One routine of `body` instructions plus its literal pool, appended at the image's end. Its
// loads and stores relative to the stack stay in a frame of its own, as compiled code keeps them:
// stores over the saved registers would send its return, and then the program, anywhere.
void append_routine(std::vector<uint32_t>& w, Lcg& r, uint32_t body) {
    const uint32_t start = static_cast<uint32_t>(w.size());
    const uint32_t pool = start + body + 4;  // after push, frame, body, frame and pop
    w.push_back(0xE92D40F0u);                // push {r4-r7, lr}
    w.push_back(0xE24DD040u);                // sub sp, sp, #64
    while (w.size() < start + 2 + body) {
        const uint32_t i = static_cast<uint32_t>(w.size());
        const uint32_t pc = kBase + 4 * i;
        const uint32_t rd = r.next(8), rn = r.next(8), rm = r.next(8);
        const uint32_t left = start + 2 + body - i;
        switch (r.next(10)) {
            case 0:
            case 1:  // add/sub/and/orr/eor with an immediate
                w.push_back(0xE2000000u | (0x4u + r.next(2) * 0x8u + 0u) << 21 | rn << 16 | rd << 12 | r.next(256));
                break;
            case 2:
            case 3: {  // register operation with a shifted operand, flags now and then
                static const uint32_t kOps[] = {0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 14, 15};
                w.push_back(0xE0000000u | kOps[r.next(12)] << 21 | r.next(2) << 20 | rn << 16 | rd << 12 |
                            r.next(32) << 7 | r.next(3) << 5 | rm);
                break;
            }
            case 4:  // compare, then a forward conditional branch over one or two instructions
                if (left > 3) {
                    w.push_back(0xE3500000u | rn << 16 | r.next(256));
                    w.push_back(branch(r.next(14), false, pc + 4, pc + 12 + 4 * r.next(2)));
                } else {
                    w.push_back(0xE1A00000u | rd << 12 | rm);
                }
                break;
            case 5:
            case 6:  // load or store relative to the stack
                w.push_back((r.next(2) ? 0xE59D0000u : 0xE58D0000u) | rd << 12 | 4 * r.next(16));
                break;
            case 7:  // literal load from the routine's pool
                w.push_back(0xE59F0000u | rd << 12 | (4 * (pool + r.next(2)) - (4 * i + 8)));
                break;
            case 8:  // multiply
                w.push_back(0xE0000090u | rd << 16 | rn << 8 | rm);
                break;
            default:  // conditional move
                w.push_back(0x03A00000u | r.next(14) << 28 | rd << 12 | r.next(256));
                break;
        }
    }
    w.push_back(0xE28DD040u);  // add sp, sp, #64
    w.push_back(0xE8BD80F0u);  // pop {r4-r7, pc}
    w.push_back(r.next(0xFFFF));
    w.push_back(0x03000000u + 4 * r.next(1024));
}

std::vector<uint8_t> generated_image(uint32_t routines, uint32_t body) {
    std::vector<uint32_t> w(0xC0 / 4, 0);
    w[0] = branch(14, false, kBase, kBase + 0xC0);
    Lcg r;
    const uint32_t main_at = static_cast<uint32_t>(w.size());
    w.resize(main_at + routines + 1);
    for (uint32_t k = 0; k < routines; ++k) {
        const uint32_t at = static_cast<uint32_t>(w.size());
        append_routine(w, r, body);
        w[main_at + k] = branch(14, true, kBase + 4 * (main_at + k), kBase + 4 * at);
    }
    w[main_at + routines] = branch(14, false, kBase + 4 * (main_at + routines), kBase + 4 * main_at);
    std::vector<uint8_t> img(w.size() * 4);
    for (size_t i = 0; i < w.size(); ++i)
        for (int b = 0; b < 4; ++b) img[4 * i + b] = static_cast<uint8_t>(w[i] >> (8 * b));
    return img;
}

// An image of `size` bytes whose code is one routine of about `instructions` instructions after
// the header; the rest is data (bytes of pictures and sound, which no branch reaches).
std::vector<uint8_t> sparse_image(uint32_t size, uint32_t instructions) {
    std::vector<uint32_t> w(0xC0 / 4, 0);
    w[0] = branch(14, false, kBase, kBase + 0xC0);
    Lcg r;
    append_routine(w, r, instructions);
    w.push_back(branch(14, false, kBase + 4 * static_cast<uint32_t>(w.size()), kBase + 0xC0));
    std::vector<uint8_t> img(size);
    for (size_t i = 0; i < w.size(); ++i)
        for (int b = 0; b < 4; ++b) img[4 * i + b] = static_cast<uint8_t>(w[i] >> (8 * b));
    for (size_t i = w.size() * 4; i < img.size(); ++i) img[i] = static_cast<uint8_t>(r.next(256));
    return img;
}

// ---- Translation and build, as the README's build does them ------------------------------------

// One step of the build: its wall time and the CPU time (user + system) of every process it ran.
struct Phase {
    double wall = 0, cpu = 0;
};

struct Build {
    unsigned jobs = 0;
    std::string load;  // the machine's load before the build
    Phase compile, link;
    bool ok = false;
};

struct Figures {
    uint64_t instructions = 0;
    unsigned files = 0;
    unsigned compiled_files = 0;  // routine files the build compiles
    uint64_t c_bytes = 0;
    uint64_t host_bytes = 0;
    Phase translate;
    std::vector<Build> builds;  // one per job count, each from a cold object folder
    bool ok = false;
};

uint64_t text_bytes(const fs::path& object) {
    const std::string cmd = "size -B '" + object.string() + "' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return 0;
    char line[512];
    uint64_t text = 0;
    if (std::fgets(line, sizeof line, p) && std::fgets(line, sizeof line, p)) text = std::strtoull(line, nullptr, 10);
    pclose(p);
    return text;
}

double children_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs a shell command. The CPU time counts every process below the shell once it has ended.
Phase timed(const std::string& cmd, int* rc) {
    const double cpu = children_cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    *rc = std::system(cmd.c_str());
    Phase p;
    p.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    p.cpu = children_cpu_seconds() - cpu;
    return p;
}

std::string machine_load() {
    const std::vector<uint8_t> text = rec_test::read_file("/proc/loadavg");
    const std::string load(text.begin(), text.end());
    double l1 = 0, l5 = 0, l15 = 0;
    if (std::sscanf(load.c_str(), "%lf %lf %lf", &l1, &l5, &l15) != 3) return "unknown";
    char out[80];
    std::snprintf(out, sizeof out, "%.1f/%.1f/%.1f", l1, l5, l15);
    return out;
}

uint64_t field(const std::string& text, const std::string& name) {
    const size_t at = text.find(" " + name + "=");
    return at == std::string::npos ? 0 : std::strtoull(text.c_str() + at + name.size() + 2, nullptr, 10);
}

bool is_routines(const fs::path& p) { return p.filename().string().rfind("routines_", 0) == 0; }

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// The flags of the routine files' compile as the build step takes them: a CMake list.
std::string routine_flag_list() {
    std::string list;
    for (const char* c = PELMARINE_ROUTINE_CFLAGS; *c; ++c) {
        if (*c != ' ') {
            list += *c;
        } else if (!list.empty() && list.back() != ';') {
            list += ';';
        }
    }
    if (!list.empty() && list.back() == ';') list.pop_back();
    return list;
}

// The build's steps (cmake/Recompile.cmake, FILES AUTO): the tables' compiles start first, and the
// routine files compile in the build's own step beside them, as many at a time as the job count.
void write_makefile(const fs::path& dir, const std::vector<fs::path>& tables) {
    std::ofstream mk(dir / "Makefile");
    mk << "FLAGS = " << PELMARINE_TRANSLATED_CFLAGS << " -I" << PELMARINE_SOURCE_DIR << "/src -Iout\n";
    mk << "JOBS = 1\nOBJS =";
    for (const fs::path& s : tables) mk << " obj/" << s.filename().string() << ".o";
    mk << " obj/routines.a\nobjects: $(OBJS)\nprog: $(OBJS)\n\t" << PELMARINE_CXX_COMPILER << " "
       << PELMARINE_TRANSLATED_LINKER << " $(OBJS) -o prog -Wl,--start-group " << PELMARINE_CORE_LIBRARIES
       << " -Wl,--end-group -lpthread -ldl\n";
    mk << "obj/routines.a:\n\t" << quoted(PELMARINE_CMAKE_COMMAND) << " "
       << quoted("-DLIST=" + (dir / "out" / "routine_files.txt").string()) << " "
       << quoted("-DOUT=" + (dir / "obj" / "routines.a").string()) << " "
       << quoted(std::string("-DCOMPILER=") + PELMARINE_C_COMPILER) << " " << quoted("-DFLAGS=" + routine_flag_list())
       << " " << quoted(std::string("-DARCHIVER=") + PELMARINE_ARCHIVER) << " -DJOBS=$(JOBS) -P "
       << quoted(std::string(PELMARINE_SOURCE_DIR) + "/cmake/CompileRoutines.cmake") << "\n";
    mk << "obj/%.c.o: out/%.c\n\t" << PELMARINE_C_COMPILER << " $(FLAGS) -std=gnu11 -c $< -o $@\n";
    mk << "obj/%.cpp.o: out/%.cpp\n\t" << PELMARINE_CXX_COMPILER << " $(FLAGS) -std=c++20 -c $< -o $@\n";
}

Figures translate_and_build(const std::vector<uint8_t>& image, const fs::path& dir, const std::vector<unsigned>& jobs) {
    Figures f;
    fs::remove_all(dir);
    fs::create_directories(dir / "out");
    {
        std::ofstream img(dir / "image.gba", std::ios::binary);
        img.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    // The build's automatic split (cmake/Recompile.cmake, FILES AUTO): the translator writes as many
    // routine files as the code fills, and the build compiles those.
    int rc = 0;
    f.translate = timed(std::string(PELMARINE_RECOMPILE_TOOL) + " --image '" + (dir / "image.gba").string() +
                            "' --out '" + (dir / "out").string() + "' > '" + (dir / "translate.log").string() + "'",
                        &rc);
    const std::vector<uint8_t> log_bytes = rec_test::read_file((dir / "translate.log").string());
    const std::string log(log_bytes.begin(), log_bytes.end());
    if (rc != 0) {
        std::printf("translation failed:\n%s", log.c_str());
        return f;
    }
    f.instructions = field(log, "instructions");
    f.files = static_cast<unsigned>(field(log, "files"));
    // The empty BIOS table the build adds when no BIOS is translated, and an entry point.
    std::ofstream(dir / "out" / "empty_bios_tables.c")
        << "#include \"runtime/runtime_arm.h\"\nconst DispatchEntry kBiosDispatchTable[1] = {{0u, 0, 0, 0, 0}};\n"
           "const size_t kBiosDispatchTableLen = 0u;\n";
    std::ofstream(dir / "out" / "bench_main.c")
        << "#include \"runtime/runtime_arm.h\"\nint main(void) { return kDispatchTableLen == 0u; }\n";
    std::vector<fs::path> tables;
    for (const auto& e : fs::directory_iterator(dir / "out")) {
        const fs::path& s = e.path();
        if (s.extension() != ".c" && s.extension() != ".cpp") continue;
        if (!is_routines(s)) {
            tables.push_back(s);
            continue;
        }
        f.c_bytes += fs::file_size(s);
        ++f.compiled_files;
    }
    std::sort(tables.begin(), tables.end());
    write_makefile(dir, tables);
    for (const unsigned j : jobs) {
        // Every build starts without objects: the compiler is called directly, so no cache answers.
        Build b;
        b.jobs = j;
        b.load = machine_load();
        fs::remove_all(dir / "obj");
        fs::remove(dir / "prog");
        fs::create_directories(dir / "obj");
        const std::string make =
            "make -s -C '" + dir.string() + "' -j" + std::to_string(j) + " JOBS=" + std::to_string(j) + " ";
        b.compile = timed(make + "objects", &rc);
        if (rc != 0) {
            std::printf("the compile of %s failed\n", dir.string().c_str());
            return f;
        }
        b.link = timed(make + "prog", &rc);
        if (rc != 0) {
            std::printf("the link of %s failed\n", dir.string().c_str());
            return f;
        }
        b.ok = true;
        f.builds.push_back(b);
    }
    // The build step leaves each routine file's object beside it.
    for (const auto& e : fs::directory_iterator(dir / "out"))
        if (is_routines(e.path()) && e.path().extension() == ".o") f.host_bytes += text_bytes(e.path());
    f.ok = true;
    return f;
}

// A goal of the build's wall time at one job count.
struct TimeGoal {
    unsigned jobs;
    double seconds;
};

void report(const char* what, const Figures& f, const std::vector<TimeGoal>& goals, unsigned max_files = 0) {
    if (!f.ok || f.instructions == 0) return;
    std::printf("%s: %llu instructions, %u files with routines, %.1f MB of C\n", what,
                static_cast<unsigned long long>(f.instructions), f.files, f.c_bytes / 1e6);
    if (max_files) std::printf("  routine files compiled %3u         (goal <= %u)\n", f.compiled_files, max_files);
    std::printf("  C per instruction     %6.1f bytes   (goal <= 250)\n", double(f.c_bytes) / f.instructions);
    std::printf("  host per instruction  %6.1f bytes   (goal <= 150)\n", double(f.host_bytes) / f.instructions);
    std::printf("  translate %.1f s (%.1f s of CPU)\n", f.translate.wall, f.translate.cpu);
    for (const Build& b : f.builds) {
        const double total = f.translate.wall + b.compile.wall + b.link.wall;
        // The translation and the link run alone; the compile spreads over the jobs.
        const double bound = f.translate.cpu + b.compile.cpu / b.jobs + b.link.cpu;
        char goal[48] = "";
        for (const TimeGoal& g : goals)
            if (g.jobs == b.jobs) std::snprintf(goal, sizeof goal, "   (goal <= %.0f s at -j%u)", g.seconds, g.jobs);
        std::printf("  -j%-2u (load %s) compile %.1f s (%.0f s of CPU), link %.1f s (%.1f s of CPU)\n", b.jobs,
                    b.load.c_str(), b.compile.wall, b.compile.cpu, b.link.wall, b.link.cpu);
        std::printf("       build wall time %6.1f s, CPU-bound %6.1f s%s\n", total, bound, goal);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::vector<unsigned> jobs;
    for (int i = 1; i < argc; ++i) jobs.push_back(static_cast<unsigned>(std::max(1, std::atoi(argv[i]))));
    if (jobs.empty()) jobs = {16u, 8u};
    const fs::path work = fs::temp_directory_path() / ("pelmarine_translation_build_" + std::to_string(getpid()));
    std::printf("parallel jobs:");
    for (const unsigned j : jobs) std::printf(" %u", j);
    std::printf("\n");
    std::printf("machine load (1, 5, 15 min) before the run: %s\n", machine_load().c_str());

    // The public test cartridges of both instruction sets.
    for (const char* name : {"arm", "thumb"}) {
        const std::string file = std::string(name) + ".gba";
        const std::vector<uint8_t> cart =
            rec_test::read_file(std::string(PELMARINE_TESTDATA_DIR) + "/gba-tests/" + file);
        if (cart.empty()) std::printf("%s not found in %s\n", file.c_str(), PELMARINE_TESTDATA_DIR);
        else report(file.c_str(), translate_and_build(cart, work / name, jobs), {});
    }
    report("generated image", translate_and_build(generated_image(2000, 98), work / "generated", jobs),
           {{16, 45}, {8, 90}});
    // A large image that is almost all data (pictures, sound): its few instructions fill one file.
    report("3.3 MB image with 50 instructions", translate_and_build(sparse_image(3300000, 50), work / "sparse", jobs),
           {}, 2);
    std::error_code ec;
    fs::remove_all(work, ec);
    return 0;
}
