// Every public test cartridge in ../shared/testdata, built into a translated runner the way the
// README builds any cartridge (PELMARINE_RUN_CART, no configuration file), played headless for
// 600 frames: frames per second translated and with every instruction interpreted
// (PELMARINE_FORCE_INTERP=1), and the share of the guest's instructions that ran natively - the
// instructions of the interpreted run (the same frames, every instruction counted) less those the
// translated run bridged through the interpreter. Each figure is printed beside its goal. Then the
// same for guest programs in the shapes of programs nobody here wrote (code copied to work RAM,
// timer polls, waits no interrupt ends, ...), whose translated run has to be at least 3x the
// interpreted one.
//
//   bench_public_cartridges [frames]    (default 600)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Run {
    bool ok = false;
    double fps = 0;
    std::string coverage;                // the exit verdict's word
    unsigned long long interpreted = 0;  // instructions the run interpreted
};

std::vector<std::string> split(const std::string& list) {
    std::vector<std::string> out;
    std::stringstream ss(list);
    for (std::string item; std::getline(ss, item, ',');)
        if (!item.empty()) out.push_back(item);
    return out;
}

std::string field(const std::string& text, const std::string& key) {
    const size_t at = text.find(key + "=");
    if (at == std::string::npos) return "";
    const size_t from = at + key.size() + 1;
    return text.substr(from, text.find_first_of(" \n", from) - from);
}

// Plays the cartridge headless in its own runner, in `dir`, with stdout and stderr to a log.
Run play(const fs::path& runner, const std::string& cart, const fs::path& dir, int frames, bool interpret) {
    const std::string bios = std::string(PELMARINE_TESTDATA_DIR) + "/bios/free_bios.bin";
    const std::string frame_text = std::to_string(frames);
    const std::string save = (dir / "cart.sav").string();
    const std::string log = (dir / (interpret ? "interpreted.log" : "translated.log")).string();
    const std::string runner_path = runner.string();
    std::vector<const char*> argv = {runner_path.c_str(), "--rom",      cart.c_str(),  "--bios",
                                     bios.c_str(),        "--bios-hle", "--no-window", "--frames",
                                     frame_text.c_str(),  "--save",     save.c_str(),  nullptr};
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "PELMARINE_FORCE_INTERP=", 23) != 0) env_text.emplace_back(*e);
    if (interpret) env_text.emplace_back("PELMARINE_FORCE_INTERP=1");
    std::vector<char*> env;
    for (std::string& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    Run r;
    pid_t pid = 0;
    const auto t0 = std::chrono::steady_clock::now();
    const int spawned =
        posix_spawn(&pid, runner_path.c_str(), &actions, nullptr, const_cast<char**>(argv.data()), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return r;
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    r.coverage = field(text.str(), "self_heal_coverage");
    r.interpreted = std::strtoull(field(text.str(), "interpreted_insns").c_str(), nullptr, 10);
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !r.coverage.empty();
    r.fps = seconds > 0 ? frames / seconds : 0;
    if (!r.ok)
        std::printf("  the %s run failed; its output is in %s\n", interpret ? "interpreted" : "translated",
                    log.c_str());
    return r;
}

struct Tally {
    int met = 0, measured = 0;
};

// Plays one program translated and interpreted in its own runner and prints its figures beside
// the goals (native share, and translated frames per second at least `min_ratio` times the
// interpreted ones).
void measure(const std::string& name, const std::string& cart, const fs::path& work, int frames, double min_ratio,
             Tally& tally) {
    const fs::path dir = work / name;
    fs::create_directories(dir);
    const fs::path runner = fs::path(PELMARINE_PUBLIC_RUNNERS) / ("bench_public_run_" + name);
    const Run translated = play(runner, cart, dir, frames, false);
    const Run interpreted = play(runner, cart, dir, frames, true);
    if (!translated.ok || !interpreted.ok) return;
    ++tally.measured;
    const double total = static_cast<double>(interpreted.interpreted);
    const double native = total > 0 ? 100.0 * (1.0 - static_cast<double>(translated.interpreted) / total) : 0.0;
    const double ratio = interpreted.fps > 0 ? translated.fps / interpreted.fps : 0.0;
    const bool ok = native >= 99.0 && ratio >= min_ratio;
    tally.met += ok ? 1 : 0;
    std::printf(
        "%-10s translated %8.1f frames/s  interpreted %8.1f frames/s  ratio %5.2fx (goal >= %.2f)  "
        "native %6.2f %% (goal >= 99 %%)  [%s, %llu of %llu instructions interpreted]%s\n",
        name.c_str(), translated.fps, interpreted.fps, ratio, min_ratio, native, translated.coverage.c_str(),
        translated.interpreted, interpreted.interpreted, ok ? "" : "  GOAL MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 600;
    const std::vector<std::string> carts = split(PELMARINE_PUBLIC_CARTS);
    const std::vector<std::string> shapes = split(PELMARINE_SHAPE_GUESTS);
    if (carts.empty()) {
        std::printf("public_cartridges: no test data in %s; nothing to measure\n", PELMARINE_TESTDATA_DIR);
        return 0;
    }
    const fs::path work = fs::temp_directory_path() / ("pelmarine_public_cartridges_" + std::to_string(getpid()));
    std::printf(
        "public_cartridges: %d frames each, translated without a configuration file; goals: native >= 99 %%, "
        "translated frames/s >= interpreted\n",
        frames);
    Tally public_tally;
    for (const std::string& name : carts)
        measure(name, std::string(PELMARINE_TESTDATA_DIR) + "/gba-tests/" + name + ".gba", work, frames, 1.0,
                public_tally);
    std::printf("public_cartridges: %d of %zu cartridges meet both goals (%d measured)\n", public_tally.met,
                carts.size(), public_tally.measured);
    if (!shapes.empty()) {
        std::printf(
            "public_cartridges: guest programs in the shapes of programs nobody here wrote; goals: native >= "
            "99 %%, translated frames/s >= 3x interpreted\n");
        Tally shape_tally;
        for (const std::string& name : shapes)
            measure(name, std::string(PELMARINE_GUEST_DIR) + "/" + name + ".gba", work, frames, 3.0, shape_tally);
        std::printf("public_cartridges: %d of %zu shape programs meet both goals (%d measured)\n", shape_tally.met,
                    shapes.size(), shape_tally.measured);
    }
    std::error_code ec;
    fs::remove_all(work, ec);
    return 0;
}
