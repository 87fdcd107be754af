// The binding files depend on each other one way: the file helpers at the bottom, the console
// stores above them, then the binding bridge, and the views on top. Both what the files include
// and what their code calls are checked, the calls in the built library.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "fixture/include_graph.h"

namespace {

namespace fs = std::filesystem;
using pelmarine::test::UnitGraph;

// Every file of launcher/bindings and its floor; a new file is placed here on purpose.
const std::map<std::string, int> kFloor = {
    // file helpers and the binding code every store shares
    {"binding_code", 0},
    {"bind_file", 0},
    {"ini_kv_write", 0},
    // the console stores
    {"binding_labels", 1},
    {"console_binds", 1},
    {"hotkeys", 1},
    {"keybinds", 1},
    {"nes_binds", 1},
    {"pad_binds", 1},
    {"retro_binds", 1},
    {"snes_pad_map", 1},
    // the bridge: label rebuilding, the controller profiles, then the bridge's door
    {"bridge_model", 2},
    {"player_display", 2},
    {"pad_sources", 2},
    {"snes_profiles", 2},
    {"binding_bridge", 2},
    // the views
    {"pad_labels", 3},
    {"hotkeys_view", 3},
    {"binding_grid", 3},
    {"controller_view", 3},
    {"player_panel", 3},
};

void expect_one_way(const UnitGraph& graph) {
    for (const auto& [unit, uses] : graph) {
        const auto floor = kFloor.find(unit);
        if (floor == kFloor.end()) {
            ADD_FAILURE() << unit << " has no floor in this test's table";
            continue;
        }
        for (const std::string& used : uses) {
            const auto used_floor = kFloor.find(used);
            if (used_floor != kFloor.end() && used_floor->second > floor->second)
                ADD_FAILURE() << unit << " (floor " << floor->second << ") reaches up to " << used << " (floor "
                              << used_floor->second << ")";
        }
    }
    std::string circle;
    for (const std::string& unit : pelmarine::test::find_circle(graph)) circle += (circle.empty() ? "" : " -> ") + unit;
    EXPECT_EQ(circle, "") << "the files call each other in a circle";
}

TEST(BindingLayers, IncludesRunOneWay) {
    const UnitGraph graph =
        pelmarine::test::folder_unit_graph(fs::path(PELMARINE_SOURCE_DIR) / "launcher/bindings", "launcher/bindings/");
    ASSERT_GE(graph.size(), kFloor.size());
    expect_one_way(graph);
}

// One line of "nm -A": "<archive>:<member>:<address> <type> <symbol>" (no address when undefined).
struct NmLine {
    std::string unit;
    char type = 0;
    std::string symbol;
};

bool parse_nm_line(const std::string& line, const std::string& archive, NmLine* out) {
    if (line.rfind(archive + ":", 0) != 0) return false;
    const size_t member_end = line.find(':', archive.size() + 1);
    if (member_end == std::string::npos) return false;
    const std::string member = line.substr(archive.size() + 1, member_end - archive.size() - 1);
    out->unit = member.substr(0, member.find('.'));
    std::istringstream rest(line.substr(member_end + 1));
    std::string first;
    rest >> first;
    if (first.size() == 1) {
        out->type = first[0];
    } else {
        rest >> out->type;
    }
    rest >> out->symbol;
    return !out->symbol.empty();
}

std::vector<NmLine> nm_lines(const std::string& archive, const char* flags) {
    std::vector<NmLine> lines;
    const std::string command = std::string("nm -A ") + flags + " '" + archive + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return lines;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe.get())) {
        std::string text(buffer);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        NmLine line;
        if (parse_nm_line(text, archive, &line)) lines.push_back(line);
    }
    return lines;
}

TEST(BindingLayers, CallsRunOneWay) {
    const std::string archive =
        std::string(PELMARINE_BINARY_DIR) + "/launcher/bindings/libpelmarine_launcher_bindings.a";
    if (!fs::is_regular_file(archive)) GTEST_SKIP() << "the bindings library is not built at " << archive;
    std::map<std::string, std::string> defined_in;
    for (const NmLine& line : nm_lines(archive, "--defined-only")) {
        if (line.type == 'T' || line.type == 'D' || line.type == 'B' || line.type == 'R')
            defined_in[line.symbol] = line.unit;
    }
    ASSERT_FALSE(defined_in.empty()) << "nm listed nothing in " << archive;
    UnitGraph graph;
    for (const NmLine& line : nm_lines(archive, "--undefined-only")) {
        auto& uses = graph[line.unit];
        const auto def = defined_in.find(line.symbol);
        if (def != defined_in.end() && def->second != line.unit) uses.insert(def->second);
    }
    expect_one_way(graph);
}

}  // namespace
