// The debug protocol without sockets: argument extraction, reply building and the command
// recognition order of dispatch, on a Context with only what each case needs.
#include <gtest/gtest.h>

#include <string>

#include "debug/tcp_debug_server.h"
#include "fixture/machine_fixture.h"
#include "fixture/strict_json.h"
#include "runtime/cpu_state.h"

namespace {

using namespace pelmarine::debug;

// Pins down how lenient the number reader is: it takes a bare or a quoted number, in decimal or
// with a 0x prefix, and stops at the first character that doesn't fit.
TEST(DebugProtocol, ExtractUint) {
    struct Case {
        const char* line;
        // The key is passed with its JSON quotes included, so a case looks for "addr" in quotes
        // and not for the bare letters.
        const char* key;
        bool found;
        uint64_t value;
    };
    // Digits are read up to the first misfit, so 1e6 gives 1, and a leading zero doesn't mean
    // octal, so 010 gives 10. A minus sign or 0x with no digits counts as not found. When a key
    // appears twice the first one wins: "9" then 3 gives 9.
    const Case cases[] = {
        {R"({"addr":"0x03007FF0"})", R"("addr")", true, 0x03007FF0},
        {R"({"addr": 42})", R"("addr")", true, 42},
        {R"({"addr":-5})", R"("addr")", false, 0},
        {R"({"n":1e6})", R"("n")", true, 1},
        {R"({"n":0x})", R"("n")", false, 0},
        {R"({"n":010})", R"("n")", true, 10},
        {R"({"cmd":"x","len":"7"})", R"("addr")", false, 0},
        {R"({"len":"9","len":3})", R"("len")", true, 9},
    };
    for (const Case& c : cases) {
        uint64_t v = 0;
        EXPECT_EQ(extract_uint(c.line, c.key, v), c.found) << c.line;
        // The value is compared only on success, so the zeros in the not-found rows are fillers
        // and promise nothing about v after a miss.
        if (c.found) {
            EXPECT_EQ(v, c.value) << c.line;
        }
    }
}

// Strings come back unescaped, and a space before the colon is accepted. A string with no closing
// quote, or a value that isn't a string, is refused.
TEST(DebugProtocol, ExtractStringAndReplies) {
    std::string s;
    EXPECT_TRUE(extract_string(R"({"path":"C:\\a\\b.state"})", R"("path")", s));
    EXPECT_EQ(s, "C:\\a\\b.state");
    EXPECT_TRUE(extract_string(R"({"path" : "q\"x"})", R"("path")", s));
    EXPECT_EQ(s, "q\"x");
    EXPECT_FALSE(extract_string(R"({"path":"open)", R"("path")", s));
    EXPECT_FALSE(extract_string(R"({"path":12})", R"("path")", s));

    std::string out = "x";
    // The length is given explicitly because the data starts with a zero byte. The hex text is
    // appended, in lower case and with its own quotes, after what out already holds.
    json_emit_hex(out, "\x00\xAB", 2);
    EXPECT_EQ(out, "x\"00ab\"");
    emit_error(out, "bad \"thing\" \\ \n");
    EXPECT_EQ(out, R"({"ok":false,"error":"bad \"thing\" \\ \u000a"})");
}

// The strict reader the server tests judge replies with refuses what a JSON reader refuses.
TEST(DebugProtocol, TheStrictReaderRefusesWhatJsonRefuses) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {R"({"a":[1,-2.5e3,0,true,false,null],"b":"\u00e9\ud83d\ude00\n"})", true},
        {"{\"s\":\"caf\xC3\xA9\"}", true},
        {R"({"x":inf})", false},
        {R"({"x":nan})", false},
        {R"({"x":-inf})", false},
        {R"({"x":01})", false},
        {R"({"x":+1})", false},
        {R"({"x":1.})", false},
        {"{\"s\":\"a\xA5\"}", false},         // not UTF-8
        {"{\"s\":\"\xED\xA0\x80\"}", false},  // an encoded surrogate
        {"{\"s\":\"\xC0\xAF\"}", false},      // an overlong form
        {"{\"s\":\"a\x01\"}", false},         // a raw control byte
        {R"({"s":"\ud800"})", false},
        {R"({"a":1,})", false},
        {R"({"a":1} x)", false},
        {R"({"a":1)", false},
    };
    // No output value is passed here, so only the verdict on the text is tested.
    for (const Case& c : cases) EXPECT_EQ(pelmarine::test::parse_json(c.text), c.valid) << c.text;
}

TEST(DebugProtocol, EscapedTextIsAlwaysUtf8Json) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string raw;
        std::string decoded;  // what a JSON reader reads back
    };
    // Each byte that can't be part of valid UTF-8 becomes its own U+FFFD: the two bytes E2 82 give
    // two marks, and the four of F4 90 80 80 give four. The "a\xA5" "b" literal is split because b
    // is a hex digit and would otherwise join the escape.
    const Case cases[] = {
        {"plain", "plain"},
        {"q\"b\\c\n\x1F", "q\"b\\c\n\x1F"},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x82\xAC", "caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x82\xAC"},
        {"a\xA5"
         "b",
         "a" + fffd + "b"},                               // a lone continuation byte
        {"\xE2\x82", fffd + fffd},                        // a sequence cut short at the end
        {"\xE2\x82x", fffd + fffd + "x"},                 // ... and in the middle
        {"\xC0\xAF", fffd + fffd},                        // an overlong slash
        {"\xED\xA0\x80", fffd + fffd + fffd},             // an encoded surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
        {"\xFF\xFE", fffd + fffd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        std::string reply;
        emit_error(reply, c.raw.c_str());
        pelmarine::test::JsonValue v;
        ASSERT_TRUE(pelmarine::test::parse_json(reply, &v)) << reply;
        EXPECT_EQ(v.text("error"), c.decoded);

        // A reply built elsewhere (the game's own commands) loses only its bad bytes.
        if (c.raw.find_first_of("\"\\\n\x1F") != std::string::npos) continue;
        // The raw text goes in unescaped, so a case with a quote, backslash or control byte has to
        // be skipped beforehand: it would break the JSON even with perfect UTF-8.
        std::string whole = "{\"t\":\"" + c.raw + "\"}";
        make_valid_utf8(whole);
        ASSERT_TRUE(pelmarine::test::parse_json(whole, &v)) << whole;
        EXPECT_EQ(v.text("t"), c.decoded);
    }
}

TEST(DebugProtocol, RecognitionAndFallbacks) {
    TcpDebugServer::Context ctx;
    std::string reply;
    bool quit = false;
    // Returns a copy of the reply. The same string serves every call, so the exact comparisons
    // also show that dispatch leaves nothing of the previous reply behind.
    auto ask = [&](const std::string& line) {
        dispatch(ctx, line, reply, quit);
        return reply;
    };
    EXPECT_EQ(ask(R"({"cmd":"step_inst","step":1})"), R"({"ok":false,"error":"step_inst callback not wired"})");
    // The "frame" key is enough for the line to be answered as the frame command, with 0 since no
    // counter is attached. With an emu_x key added, the next line reaches registers instead.
    EXPECT_EQ(ask(R"({"cmd":"registers","frame":1})"), R"({"ok":true,"frame":0})") << "frame comes first";
    EXPECT_EQ(ask(R"({"cmd":"registers","frame":1,"emu_x":0})"), R"({"ok":false,"error":"cpu unavailable"})");
    EXPECT_EQ(ask(R"({"cmd":"pause"})"), R"({"ok":true,"run":"paused"})");
    EXPECT_EQ(ask(R"({"cmd":"run_status"})"), R"({"ok":false,"error":"no run_status"})");
    EXPECT_EQ(ask(R"({"cmd":"read_oam","addr":0,"len":1})"), R"({"ok":false,"error":"bus unavailable"})");
    EXPECT_EQ(
        ask(R"({"cmd":"counters"})"),
        R"({"ok":true,"steps":0,"irq_entries":0,"swi_entries":0,"halt_steps":0,"vblank_irqs_raised":0,"cycles_elapsed":0,"last_step_cycles":0,"sync_frames":0})");
    EXPECT_EQ(ask(R"({"cmd":"runtime_trace"})"), R"({"ok":false,"error":"runtime trace unavailable"})");
    EXPECT_EQ(ask(R"({"cmd":"cyc_anchor"})"), R"({"ok":false,"error":"missing pc"})");
    EXPECT_EQ(ask(R"({"cmd":"irq_cap","count":0})"), R"({"ok":true,"total":0,"count":0,"entries":[]})");

    // This callback fails without giving a reason, so the reply falls back to a generic text built
    // from the command name.
    ctx.savestate_save = [](const std::string&, std::string&) { return false; };
    EXPECT_EQ(ask(R"({"cmd":"savestate_save","path":"a.state"})"), R"({"ok":false,"error":"savestate_save failed"})");
    // A core that does not park in time: step_inst says why, as save and load do.
    ctx.step_inst = [](std::string& error) {
        error = "core not parked";
        return false;
    };
    EXPECT_EQ(ask(R"({"cmd":"step_inst"})"), R"({"ok":false,"error":"core not parked"})");
    ctx.savestate_save = [](const std::string&, std::string&) { return true; };
    // The path is unescaped when read and escaped again in the reply, so the quote survives the
    // round trip.
    EXPECT_EQ(ask(R"({"cmd":"savestate_save","path":"we\"ird.state"})"), R"({"ok":true,"saved":"we\"ird.state"})");

    int extra = 0;
    // Returning false hands the line on to the built-in commands, which is how the bare word ping
    // below still gets its normal answer.
    ctx.extra_command = [&extra](const std::string& line, std::string& r) {
        ++extra;
        if (line.find("game_cmd") == std::string::npos) return false;
        r = "{\"ok\":true,\"game\":1}";
        return true;
    };
    EXPECT_EQ(ask(R"({"cmd":"game_cmd"})"), R"({"ok":true,"game":1})");
    EXPECT_EQ(ask("ping"), R"({"ok":true,"who":"pelmarine_native"})");
    EXPECT_EQ(extra, 2) << "the extra commands are offered every line first";
    EXPECT_FALSE(quit);
    EXPECT_EQ(ask(R"({"cmd":"quit"})"), R"({"ok":true,"bye":true})");
    EXPECT_TRUE(quit);
}

TEST(DebugProtocol, MachineReadsThroughTheGuestThreadHook) {
    pelmarine::test::MachineFixture m;
    TcpDebugServer::Context ctx;
    ctx.bus = m.bus.get();
    ctx.ppu = m.ppu.get();
    ctx.arm_cpu = &g_cpu;
    int handed = 0;
    // The hook runs the work before it returns, so the reply is complete when dispatch comes back,
    // and handed counts the commands that went through it.
    ctx.on_guest_thread = [&handed](const std::function<void()>& work) {
        ++handed;
        work();
        return true;
    };
    // 0x7FFF is the last byte of the 32 KiB of IWRAM. The replies give the base in decimal:
    // 0x03007FFF is 50364415.
    m.bus->iwram[0x7FFF] = 0xAB;
    std::string reply;
    bool quit = false;
    dispatch(ctx, R"({"cmd":"read_iwram","addr":"0x03007FFF","len":1})", reply, quit);
    EXPECT_EQ(reply, R"({"ok":true,"base":50364415,"len":1,"data":"ab"})");
    // The address is one past the end, accepted because a length of 0 reads no byte.
    dispatch(ctx, R"({"cmd":"read_iwram","addr":"0x03008000","len":0})", reply, quit);
    EXPECT_EQ(reply, R"({"ok":true,"base":50364416,"len":0,"data":""})") << "an empty read at the end";
    dispatch(ctx, R"({"cmd":"audio_samples","samples":20000})", reply, quit);
    EXPECT_NE(reply.find("\"count\":0"), std::string::npos);
    dispatch(ctx, R"({"cmd":"ping"})", reply, quit);
    EXPECT_EQ(handed, 3) << "ping does not touch the machine";

    // The frame counter and the fingerprint ring are the guest thread's too.
    uint64_t frame = 7;
    // The context holds a pointer to the counter, so frame must outlive the dispatch calls that
    // read it.
    ctx.frame = &frame;
    std::string fp_path;
    ctx.fp_save = [&](const std::string& path, std::string&) {
        fp_path = path;
        return 5u;
    };
    dispatch(ctx, R"({"cmd":"frame"})", reply, quit);
    EXPECT_EQ(reply, R"({"ok":true,"frame":7})");
    dispatch(ctx, R"({"cmd":"fp_save","path":"fp.bin"})", reply, quit);
    EXPECT_EQ(reply, R"({"ok":true,"count":5})");
    EXPECT_EQ(fp_path, "fp.bin");
    // Three earlier hand-offs, plus one each for frame and fp_save.
    EXPECT_EQ(handed, 5);
}

}  // namespace
