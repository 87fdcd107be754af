// arm-none-eabi-objdump as an independent oracle for the ARM and Thumb decoders: runs it over
// instruction words and parses its lines, operands, shifts and transfer addresses.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "armv4t/instr.h"
#include "armv4t/ir_text.h"

namespace objdump_oracle {

using armv4t::Instr;
using armv4t::IrOp;
using armv4t::ShiftType;

struct OracleLine {
    uint32_t address = 0;
    uint32_t word = 0;
    std::string mnemonic;
    std::string operands;
};

// Runs objdump over ARM words, or Thumb halfwords, placed from 0x08000000 and returns one parsed
// line per instruction (a Thumb BL pair is one line; empty on failure).
inline std::vector<OracleLine> disassemble(const std::vector<uint32_t>& words, bool thumb = false) {
    const auto dir = std::filesystem::temp_directory_path();
    const std::string bin =
        (dir / ("armv4t_oracle_" + std::to_string(::getpid()) + (thumb ? "_t" : "_a") + ".bin")).string();
    {
        std::ofstream out(bin, std::ios::binary);
        for (uint32_t w : words) {
            const unsigned char b[4] = {static_cast<unsigned char>(w), static_cast<unsigned char>(w >> 8),
                                        static_cast<unsigned char>(w >> 16), static_cast<unsigned char>(w >> 24)};
            out.write(reinterpret_cast<const char*>(b), thumb ? 2 : 4);
        }
    }
    const std::string cmd = std::string("arm-none-eabi-objdump -b binary -m armv4t ") +
                            (thumb ? "-M force-thumb " : "") + "-D --adjust-vma=0x08000000 " + bin;
    std::vector<OracleLine> lines;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return lines;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) {
        std::string line(buf);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        // " 8000000:\te1a00001 \tmov\tr0, r1"
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string part;
        while (std::getline(ss, part, '\t')) f.push_back(part);
        if (f.size() < 2 || f[0].empty() || f[0].back() != ':') continue;
        OracleLine o;
        o.address = static_cast<uint32_t>(std::stoul(f[0], nullptr, 16));
        o.word = static_cast<uint32_t>(std::stoul(f[1], nullptr, 16));
        if (f.size() > 2) o.mnemonic = f[2];
        for (size_t i = 3; i < f.size(); ++i) o.operands += (i > 3 ? "\t" : "") + f[i];
        if (line.find("<UNDEFINED>") != std::string::npos) o.mnemonic = "<undefined>";
        lines.push_back(o);
    }
    ::pclose(p);
    std::filesystem::remove(bin);
    return lines;
}


inline const char* const kConds[] = {"eq", "ne", "cs", "cc", "mi", "pl", "vs", "vc",
                                     "hi", "ls", "ge", "lt", "gt", "le", "al"};

inline int parse_cond(const std::string& s) {
    if (s.empty()) return 14;
    if (s == "hs") return 2;
    if (s == "lo") return 3;
    for (int i = 0; i < 15; ++i)
        if (s == kConds[i]) return i;
    return -1;
}


inline int reg_number(const std::string& t) {
    static const std::map<std::string, int> names = {{"sb", 9},  {"sl", 10}, {"fp", 11}, {"ip", 12},
                                                     {"sp", 13}, {"lr", 14}, {"pc", 15}};
    auto it = names.find(t);
    if (it != names.end()) return it->second;
    if (t.size() >= 2 && t.size() <= 3 && t[0] == 'r' && std::isdigit(static_cast<unsigned char>(t[1]))) {
        const int n = std::atoi(t.c_str() + 1);
        if (n >= 0 && n < 16 && std::to_string(n) == t.substr(1)) return n;
    }
    return -1;
}

struct Operands {
    std::vector<int> regs;  // registers outside braces, in order
    uint16_t list = 0;      // registers inside braces
    bool has_list = false;
    bool bang = false;
    bool caret = false;
    bool spsr = false;
    std::string psr_fields;  // letters after CPSR_/SPSR_
    std::vector<uint32_t> numbers;
};

inline Operands parse_operands(std::string s) {
    for (char stop : {'@', ';'}) {
        const auto pos = s.find(stop);
        if (pos != std::string::npos) s = s.substr(0, pos);
    }
    Operands o;
    bool in_list = false;
    int prev_list_reg = -1;
    bool range = false;
    for (size_t i = 0; i < s.size();) {
        const char c = s[i];
        if (c == '{') {
            in_list = true;
            o.has_list = true;
            ++i;
            continue;
        }
        if (c == '}') {
            in_list = false;
            ++i;
            continue;
        }
        if (c == '!') {
            o.bang = true;
            ++i;
            continue;
        }
        if (c == '^') {
            o.caret = true;
            ++i;
            continue;
        }
        if (c == '-' && in_list) {
            range = true;
            ++i;
            continue;
        }
        if (c == '#') {
            ++i;
            size_t j = i;
            while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '-')) ++j;
            o.numbers.push_back(static_cast<uint32_t>(std::stoll(s.substr(i, j - i), nullptr, 0)));
            i = j;
            continue;
        }
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            size_t j = i;
            while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_')) ++j;
            const std::string tok = s.substr(i, j - i);
            i = j;
            if (std::isdigit(static_cast<unsigned char>(tok[0]))) {
                o.numbers.push_back(static_cast<uint32_t>(std::stoul(tok, nullptr, 0)));
                continue;
            }
            if (tok.rfind("CPSR", 0) == 0 || tok.rfind("SPSR", 0) == 0) {
                o.spsr = tok[0] == 'S';
                if (tok.size() > 5) o.psr_fields = tok.substr(5);
                continue;
            }
            const int r = reg_number(tok);
            if (r < 0) continue;
            if (in_list) {
                if (range && prev_list_reg >= 0) {
                    for (int k = prev_list_reg; k <= r; ++k) o.list |= static_cast<uint16_t>(1u << k);
                } else {
                    o.list |= static_cast<uint16_t>(1u << r);
                }
                prev_list_reg = r;
                range = false;
            } else {
                o.regs.push_back(r);
            }
            continue;
        }
        ++i;
    }
    return o;
}


inline std::string strip_comment(std::string s) {
    const auto pos = s.find('@');
    if (pos != std::string::npos) s = s.substr(0, pos);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    return s;
}

// A shift as objdump writes it after a register ("lsl #3", "lsr r4", "rrx"), in the decoder's
// terms: no shift is LSL #0, and LSR/ASR #32 are encoded (and recorded) as amount 0.
struct ShiftText {
    ShiftType type = ShiftType::LSL;
    bool by_reg = false;
    unsigned amount = 0;  // or the register
    bool ok = true;
};

inline ShiftText parse_shift(const std::string& text) {
    static const char* const kNames[] = {"lsl", "lsr", "asr", "ror", "rrx"};
    ShiftText st;
    std::stringstream ss(text);
    std::string word;
    ss >> word;
    if (word.empty()) return st;
    int type = -1;
    for (int i = 0; i < 5; ++i)
        if (word == kNames[i]) type = i;
    if (type < 0) {
        st.ok = false;
        return st;
    }
    st.type = static_cast<ShiftType>(type);
    if (st.type == ShiftType::RRX) return st;
    std::string arg;
    ss >> arg;
    if (!arg.empty() && arg[0] == '#') {
        st.amount = static_cast<unsigned>(std::stoul(arg.substr(1), nullptr, 0));
        if (st.amount == 32 && (st.type == ShiftType::LSR || st.type == ShiftType::ASR)) st.amount = 0;
    } else {
        st.by_reg = true;
        const int r = reg_number(arg);
        st.ok = r >= 0;
        st.amount = static_cast<unsigned>(r);
    }
    return st;
}


// The address of a single or halfword transfer: "[rn, #-4]!", "[rn], rm, lsr #2", "[rn, -rm]":
// the P, U and W bits, the immediate offset or the offset register with its shift, and for word
// and byte transfers the B bit.
inline std::string compare_address(const Instr& in, const OracleLine& line) {
    const std::string ops = strip_comment(line.operands);
    const auto open = ops.find('['), close = ops.find(']');
    if (open == std::string::npos || close == std::string::npos) return "address";
    const std::string inside = ops.substr(open + 1, close - open - 1);
    const std::string after = ops.substr(close + 1);
    const bool post = after.find(',') != std::string::npos;
    std::string offset = post ? after.substr(after.find(',') + 1)
                              : (inside.find(',') == std::string::npos ? "" : inside.substr(inside.find(',') + 1));
    while (!offset.empty() && offset[0] == ' ') offset.erase(0, 1);
    const bool down = offset.rfind("-", 0) == 0 || offset.rfind("#-", 0) == 0;
    if (in.mem.pre != !post) return "P bit";
    if (in.mem.writeback != (post || after.find('!') != std::string::npos)) return "W bit";
    if (!offset.empty() && in.mem.up == down) return "U bit";
    if (offset.empty() && !(in.mem.up && !in.mem.reg_offset && in.mem.imm == 0)) return "offset";
    // The B bit is recorded for ARM and for the Thumb register-offset forms; the Thumb
    // immediate-offset byte forms say byte by their operation alone.
    const bool byte_op = in.op == IrOp::LDRB || in.op == IrOp::STRB;
    const bool has_b_bit = !in.thumb || in.mem.reg_offset;
    if (has_b_bit && (in.op == IrOp::LDR || in.op == IrOp::STR || byte_op) && in.mem.byte != byte_op) return "B bit";
    if (offset.empty()) return "";
    if (offset[0] == '#') {
        if (in.mem.reg_offset) return "offset kind";
        const long long v = std::stoll(offset.substr(1), nullptr, 0);
        return static_cast<uint32_t>(v < 0 ? -v : v) == in.mem.imm ? "" : "offset";
    }
    if (!in.mem.reg_offset) return "offset kind";
    if (offset[0] == '-') offset.erase(0, 1);
    const auto comma = offset.find(',');
    if (reg_number(offset.substr(0, comma)) != in.mem.rm) return "offset register";
    const ShiftText st = parse_shift(comma == std::string::npos ? "" : offset.substr(comma + 1));
    if (!st.ok || st.by_reg) return "unparsed offset shift";
    if (st.type != in.mem.shift) return "offset shift type";
    return st.amount == in.mem.amount ? "" : "offset shift amount";
}

// Compares the decoder's record of every instruction unit (ARM words or Thumb halfwords, `size`
// bytes each, from 0x08000000) with objdump's line. `compare` answers what differs (empty when
// they agree), `deliberate` whether the difference is one of the documented ones. Reports the
// first 40 other differences as failures; most units must be real comparisons.
template <typename Decode, typename Compare, typename Deliberate>
void cross_check(const std::vector<uint32_t>& units, uint32_t size, Decode decode, Compare compare,
                 Deliberate deliberate) {
    const std::vector<OracleLine> lines = disassemble(units, size == 2);
    ASSERT_EQ(lines.size(), units.size()) << "arm-none-eabi-objdump did not disassemble every unit";
    unsigned compared = 0, excused = 0, failures = 0;
    for (size_t i = 0; i < units.size(); ++i) {
        const uint32_t pc = 0x08000000u + size * static_cast<uint32_t>(i);
        ASSERT_EQ(lines[i].address, pc);
        ASSERT_EQ(lines[i].word, units[i]);
        const Instr in = decode(units[i], pc);
        const std::string diff = compare(in, lines[i]);
        if (diff.empty()) {
            ++compared;
        } else if (deliberate(in, lines[i])) {
            ++excused;
        } else if (++failures <= 40) {
            ADD_FAILURE() << std::hex << "0x" << units[i] << ": " << diff << "\n  objdump: " << lines[i].mnemonic << " "
                          << lines[i].operands << "\n  decoder: " << armv4t::format_ir(in);
        }
    }
    EXPECT_EQ(failures, 0u);
    EXPECT_GT(compared, units.size() * 3 / 4);
    ::testing::Test::RecordProperty("deliberate_differences", static_cast<int>(excused));
}

}  // namespace objdump_oracle
