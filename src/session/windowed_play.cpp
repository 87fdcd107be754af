/*
 * Drives windowed play around one shared Loop. A new frame is handled by the present hook or,
 * failing that, by the step after a guest slice; both compare the frame counter with
 * last_presented_frame, so a frame one has handled is skipped by the other. Either path takes the
 * picture into the framebuffer, presents it, hands over sound, runs the host services and finally
 * waits on the pacer. Host services turn one pump of window input into keys, sensor values, slot
 * loads, pause and quit flags, which the rest of the loop then reads. The solar override lives in
 * file-level variables, because the brightness query receives no Loop.
 */
#include "session/windowed_play.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "debug/snapshot.h"
#include "host/touch/window_touch.h"
#include "recompiler/overlay_loader.h"
#include "runtime/runtime.h"
#include "runtime/runtime_arm.h"
#include "runtime/trace.h"
#include "session/audio_handover.h"
#include "session/session_steps.h"
#include "session/state_files.h"
#include "session/suspend.h"

namespace pelmarine {

namespace {

// Brightness for override steps 0 to 8, darkest first. A step of -1 means no override, so the
// table must be indexed only after checking for a non-negative step.
constexpr int kSolarSteps[9] = {0, 8, 16, 24, 31, 63, 95, 127, 159};
int g_solar_override_step = -1;
uint8_t (*g_solar_game_provider)() = nullptr;

uint64_t now_ns() { return steady_now_ns(); }

// Lets the view follow the window (resize-driven view); true when its size changed.
bool follow_window(Loop& loop) {
    if (!loop.window || !loop.view) return false;
    return update_view(loop.options, loop.args, loop.ppu, *loop.view, *loop.window, loop.framebuffer, loop.frame_start);
}

// The picture of the current frame: the latched one when there is one and the view kept its
// size, else drawn now from the registers and memory.
void take_picture(Loop& loop) {
    // This comes before frame_bytes is read, because following the window can change the frame
    // size and with it the buffer size needed below.
    const bool view_changed = follow_window(loop);
    gba::GbaPpu& ppu = loop.ppu;
    const size_t bytes = ppu.frame_bytes();
    if (loop.framebuffer.size() != bytes) loop.framebuffer.assign(bytes, 0);
    // A picture latched before a resize has the old dimensions, so it is used only when the view
    // kept its size. The size check keeps the copy within the front buffer.
    if (!view_changed && ppu.latched && ppu.front_buffer.size() >= bytes) {
        std::copy_n(ppu.front_buffer.begin(), bytes, loop.framebuffer.begin());
    } else {
        // The display control register is stored low byte first: bytes 0x40 and 0x04 give 0x0440.
        const uint16_t dispcnt = static_cast<uint16_t>(loop.bus.io.regs[0] | (loop.bus.io.regs[1] << 8));
        ppu.render(loop.framebuffer.data(), dispcnt, loop.bus.io.regs, loop.bus.vram, loop.bus.oam, loop.bus.palette);
    }
}

// The frame's sound to the audio output, or dropped while fast-forwarding. Play that waited for
// the audio device to start is not made up afterwards: the device plays from now on.
void move_audio(Loop& loop) {
    hand_over_audio(loop.bus.audio, loop.fast_forward_active, [&](const int16_t* samples, size_t count, uint32_t rate) {
        if (loop.window->push_audio_samples(samples, count, rate) && loop.pacer) loop.pacer->reset();
    });
}

bool presented_this_frame(const Loop& loop, uint64_t frame) {
    return !(loop.fast_forward_active && frame % static_cast<uint64_t>(loop.fast_forward_multiplier) != 0);
}

// A negative limit means no limit. The pacer wait sits here, so frames skipped by fast-forward are
// not held to console speed.
void count_presented(Loop& loop) {
    ++loop.frames_presented;
    if (loop.presented_frame_limit >= 0 && loop.frames_presented >= loop.presented_frame_limit) loop.quit = true;
    if (loop.pacer) loop.pacer->wait_for_next_frame();
}

void dump_frame(Loop& loop, uint64_t frame) {
    if (!loop.frame_dumper) return;
    if (loop.frame_dumper->dump(frame, loop.framebuffer.data(), loop.ppu.frame_width(), loop.ppu.frame_height(),
                                loop.bus.io, loop.bus.palette)) {
        loop.quit = true;
    }
}

// After any load from the host services: the restored picture is presented as a new frame and
// pacing starts over. Translated code running below the hook belongs to the old state. The
// picture is taken at once: a paused window presents it while it waits, so the player sees the
// loaded state instead of the frame from before the load.
void after_state_load(Loop& loop) {
    g_runtime_unwind_request = 1;
    loop.last_presented_frame = loop.ppu.frame_count - 1;
    if (loop.pacer) loop.pacer->reset();
    take_picture(loop);
}

void save_slot(Loop& loop, int slot) {
    const std::string path = slot_state_path(loop.args.rom_path, slot);
    std::string error;
    if (debug::save_state(path.c_str(), loop.snapshot_context(), &error)) {
        std::printf("savestate_saved slot=%d path=\"%s\"\n", slot, path.c_str());
        std::fflush(stdout);
    } else {
        std::fprintf(stderr, "[pelmarine:runtime] savestate save (slot %d) failed: %s\n", slot, error.c_str());
    }
}

// A failed load returns before the picture, pacing and rewind history are touched, so play carries
// on as it was.
void load_slot(Loop& loop, int slot) {
    const std::string path = slot_state_path(loop.args.rom_path, slot);
    std::string error;
    if (!load_state_file(loop.snapshot_context(), path, &error)) {
        std::fprintf(stderr, "[pelmarine:runtime] savestate load (slot %d) failed: %s\n", slot, error.c_str());
        return;
    }
    std::printf("savestate_loaded slot=%d path=\"%s\" pc=0x%08x frame=%llu\n", slot, path.c_str(), g_cpu.R[15],
                static_cast<unsigned long long>(loop.ppu.frame_count));
    std::fflush(stdout);
    after_state_load(loop);
    // The rewind history restarts at the loaded frame number. Stepping back through the rewind
    // itself does not do this, as that would throw away the remaining history.
    loop.rewind.reset(loop.ppu.frame_count);
}

void apply_solar_keys(Loop& loop, const HostInputState& in) {
    if (!loop.bus.solar.enabled) return;
    // Releasing the override wins over the brighter and dimmer keys pressed in the same pump.
    if (in.solar_live) {
        g_solar_override_step = -1;
        std::printf("solar_override=off (%s)\n",
                    g_solar_game_provider ? "game provider resumes" : "no provider, sensor dark");
        std::fflush(stdout);
        return;
    }
    // Neither key, or both at once, leaves the level alone.
    if (in.solar_brighter == in.solar_dimmer) return;
    if (in.solar_brighter) {
        // The first press enters the scale from its near end: brighter starts at step 0, dimmer at
        // step 8. Three brighter presses from no override give steps 0, 1 and 2, so brightness 16,
        // printed as level 3/9. Further presses stop at the ends instead of wrapping.
        g_solar_override_step = g_solar_override_step < 0 ? 0 : std::min(8, g_solar_override_step + 1);
    } else {
        g_solar_override_step = g_solar_override_step < 0 ? 8 : std::max(0, g_solar_override_step - 1);
    }
    std::printf("solar_level=%d/9 brightness=%u (override; SolarLive releases)\n", g_solar_override_step + 1,
                static_cast<unsigned>(kSolarSteps[g_solar_override_step]));
    std::fflush(stdout);
}

void apply_gyro(Loop& loop, const HostInputState& in) {
    if (!loop.bus.gyro.enabled) return;
    // A held mouse replaces the motion sensor rather than adding to it. With sensitivity and
    // calibration at 1, gyro_z of 2 gives -256, while a mouse movement of 100 gives 2500, which
    // the clamp below cuts to 1536.
    double rate = in.mouse_held ? 25.0 * in.mouse_dx : -128.0 * static_cast<double>(in.gyro_z);
    float calibration = loop.options.gyro_calibration;
    // Zero, negative, infinite and NaN calibrations all fall back to 1, so a bad option can
    // neither stop nor reverse the sensor.
    if (!(std::isfinite(calibration) && calibration > 0.0f)) calibration = 1.0f;
    rate *= static_cast<double>(loop.args.gyro_sensitivity) * static_cast<double>(calibration);
    const long value = std::clamp(static_cast<long>(std::trunc(rate)), -1536L, 1536L);
    loop.bus.gyro.set_sample_offset(static_cast<int32_t>(value));
}

void apply_window_controls(Loop& loop, const HostInputState& in) {
    HostWindow& w = *loop.window;
    // Any fullscreen mode toggles back to windowed. Going the other way uses the mode given in the
    // arguments, or mode 1 when they ask for none.
    if (in.toggle_fullscreen)
        w.set_fullscreen(w.fullscreen() != 0 ? 0 : (loop.args.fullscreen ? loop.args.fullscreen : 1));
    if (in.window_bigger) w.adjust_scale(1);
    if (in.window_smaller) w.adjust_scale(-1);
    if (in.volume_up) w.set_volume(w.volume() + 10);
    if (in.volume_down) w.set_volume(w.volume() - 10);
    if (in.display_perf) w.set_fps_readout(!w.fps_readout());
    if (in.toggle_pause) {
        loop.paused = !loop.paused;
        if (!loop.paused && loop.pacer) loop.pacer->reset();
    }
}

// The save flushed and the whole machine written beside the cartridge; then, unless the program
// is ending, play waits for the window to come back.
void suspend_to_background(Loop& loop, bool terminating) {
    SuspendRequest request;
    request.options = &loop.options;
    request.save = &loop.bus.save;
    request.save_path = loop.save_path;
    request.rom_path = loop.args.rom_path;
    request.terminating = terminating;
    request.quiet = loop.args.quiet;
    const SuspendResult result = suspend_session(request, loop.snapshot_context(), loop.ppu.frame_count);
    if (terminating) {
        // A written suspend is kept for the next start; a failed one leaves no marker behind.
        loop.suspended_at_termination = result.state_written && result.marker_written;
    } else if (loop.window->wait_for_foreground()) {
        clear_suspend_pending(loop.args.rom_path);
    } else {
        loop.quit = true;
    }
    if (loop.pacer) loop.pacer->reset();
}

// Due assist-script events: fast-forward on or off, slot saves and loads.
void apply_assist_script(Loop& loop, HostInputState& in) {
    // The cursor stops at the first event not yet due, so the list must be ordered by pump number.
    // Events due together are all applied in one pass, but there is one save and one load request
    // per pump: of two saves due together, the later slot wins.
    while (loop.assist_next < loop.assist_events.size() && loop.assist_events[loop.assist_next].pump <= loop.pumps) {
        const AssistScriptEvent& e = loop.assist_events[loop.assist_next++];
        switch (e.kind) {
            case 0: loop.script_fast_forward = true; break;
            case 1: loop.script_fast_forward = false; break;
            case 2: in.save_slot = static_cast<int32_t>(e.slot); break;
            case 3: in.load_slot = static_cast<int32_t>(e.slot); break;
            default: in.rewind = true; break;
        }
    }
}

}  // namespace

// Clears any override and drops the provider when the cartridge has no sensor, after which the
// brightness reads 0 until a key sets a step.
void reset_solar_override(bool sensor_enabled, uint8_t (*game_provider)()) {
    g_solar_override_step = -1;
    g_solar_game_provider = sensor_enabled ? game_provider : nullptr;
}

int solar_host_brightness() {
    if (g_solar_override_step >= 0) return kSolarSteps[g_solar_override_step];
    return g_solar_game_provider ? g_solar_game_provider() : 0;
}

std::string slot_state_path(const std::string& rom_path, int slot) {
    std::filesystem::path p(rom_path);
    // Only the last extension is replaced: "games/a.b.gba" with slot 2 becomes "games/a.b.state2".
    p.replace_extension(".state" + std::to_string(slot));
    return p.string();
}

bool display_for_window() {
    if (HostWindow::display_available()) return true;
    std::fprintf(stderr,
                 "[pelmarine:runtime] no display to open a window on (DISPLAY is not set); "
                 "run headless with --no-window\n");
    return false;
}

bool open_session_window(Loop& loop) {
    const Args& args = loop.args;
    if (!display_for_window()) return false;
    // Static, because the loop keeps a plain pointer to the window after this function returns,
    // and the touch handler below keeps using it too. loop.window is set only after a successful
    // open, so a null pointer means there is no window.
    static HostWindow window;
    HostWindowOptions o;
    o.scale = args.scale;
    o.width = static_cast<int>(loop.ppu.frame_width());
    o.height = static_cast<int>(loop.ppu.frame_height());
    o.title = loop.options.title && *loop.options.title ? loop.options.title : "pelmarine";
    o.screen = args.screen.empty() ? nullptr : args.screen.c_str();
    o.linear = args.linear_filter;
    o.sharp = args.sharp_filter;
    o.resize_driven_view = loop.view && loop.view->resize_enabled;
    o.resizable = loop.options.resizable_window;
    o.compile_ns = overlay_game_thread_compile_ns;
    if (!window.open(o)) return false;
    loop.window = &window;
    const std::filesystem::path parent = std::filesystem::path(loop.program).parent_path();
    // A program started by bare name has no parent path, so the current folder is used for the
    // configuration.
    const std::string folder = parent.empty() ? "." : parent.string();
    window.load_input_config(folder.c_str(), loop.options.assist_default != 0,
                             loop.options.fast_forward_default ? loop.options.fast_forward_default : 4);
    static WindowTouch touch(window);
    touch.configure(loop.options.touch_policy != nullptr, loop.options.gesture_claims, loop.options.touch_pad_mode,
                    args.touch_emulation);
    window.set_touch_config_dir(folder.c_str());
    if (auto* draw = loop.options.overlay_draw) touch.set_host_overlay([draw](HostOverlay* overlay) { draw(overlay); });
    touch.attach();
    window.set_view_margins(loop.ppu.margin_left, loop.ppu.margin_right, loop.ppu.margin_top, loop.ppu.margin_bottom);
    if (args.fullscreen != 0) window.set_fullscreen(args.fullscreen);
    window.set_volume(args.volume);
    window.set_fps_readout(loop.options.fps_readout);
    follow_window(loop);
    // Following the window may already have sized the framebuffer; otherwise it is allocated here,
    // so there is a buffer to present before the first frame.
    if (loop.framebuffer.empty()) loop.framebuffer.assign(loop.ppu.frame_bytes(), 0);
    loop.pacer = std::make_unique<FramePacer>(kConsoleFps);
    loop.fast_forward_multiplier = std::clamp(window.fast_forward_multiplier(), 2, 10);
    FrameDumpSettings dumps = read_frame_dump_settings();
    if (dumps.enabled) loop.frame_dumper = std::make_unique<FrameDumper>(std::move(dumps));
    return true;
}

void host_services(Loop& loop) {
    if (!loop.window) return;
    const bool gate = loop.options.assist_in_launcher;
    // The rewind snapshot is taken before input is pumped, so it holds the machine before this
    // pump's keys, loads or rewind act on it.
    if (loop.rewind.capacity() != 0 && (!gate || loop.window->assist_tools_enabled())) {
        loop.rewind.capture(loop.snapshot_context(), loop.ppu.frame_count);
    }
    HostInputState in = loop.window->pump();
    ++loop.pumps;
    if (loop.observer && loop.observer->execute_pending().state_loaded) after_state_load(loop);
    apply_assist_script(loop, in);
    const bool fast_forward = in.fast_forward || loop.script_fast_forward;
    loop.window_keys = in.keys;
    // Key bits are 0 when pressed, so AND combines both sources: 0x3FE (A down) with 0x3F7 (Start
    // held) gives 0x3F6, both down. During a replay the register is left alone, or live input
    // would disturb the recorded keys.
    if (!loop.replaying) loop.bus.io.set_keyinput(in.keys & loop.held_keys);
    apply_gyro(loop, in);
    if (loop.recorder && loop.recorder->is_open()) loop.recorder->record(loop.ppu.frame_count, in.keys);
    if (in.quit) loop.quit = true;
    if (in.entered_background || in.terminating) suspend_to_background(loop, in.terminating);
    apply_solar_keys(loop, in);
    const bool assist_ok = !gate || loop.window->assist_tools_enabled();
    // Read again on each pump, so a changed setting takes effect during play.
    loop.fast_forward_multiplier = std::clamp(loop.window->fast_forward_multiplier(), 2, 10);
    loop.fast_forward_active = fast_forward && assist_ok;
    apply_window_controls(loop, in);
    if (assist_ok) {
        // Saving comes before loading, so when both are asked for in one pump the current state is
        // written before it is replaced. Slot 0 means no request.
        if (in.save_slot != 0) save_slot(loop, in.save_slot);
        if (in.load_slot != 0) load_slot(loop, in.load_slot);
    }
    if (in.rewind && assist_ok && loop.rewind.step_back(loop.snapshot_context(), loop.ppu.frame_count)) {
        after_state_load(loop);
    }
}

void wait_while_paused(Loop& loop) {
    while (loop.paused && !loop.quit) {
        // The services must keep running here, since they are what reads the resume key and the
        // quit request; a slot loaded meanwhile refreshes the framebuffer presented next.
        host_services(loop);
        loop.window->present(loop.framebuffer.data());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool present_frame_in_place(Loop& loop) {
    const uint64_t frame = loop.ppu.frame_count;
    if (frame == loop.last_presented_frame) return loop.quit;
    const uint64_t t0 = now_ns();
    // Decided once and kept, because the host services below can switch fast-forward on or off
    // before the frame is counted.
    const bool presented = presented_this_frame(loop, frame);
    if (presented) take_picture(loop);
    const uint64_t t1 = now_ns();
    if (presented) loop.window->present(loop.framebuffer.data());
    const uint64_t t2 = now_ns();
    dump_frame(loop, frame);
    move_audio(loop);
    const uint64_t t3 = now_ns();
    host_services(loop);
    wait_while_paused(loop);
    loop.flush_save_when_due();
    const uint64_t t4 = now_ns();
    loop.last_presented_frame = frame;
    if (presented) count_presented(loop);
    if (loop.phase && loop.phase->active()) {
        // The marks split the frame into picture, present, dump with sound, services with any
        // pause and save flush, and last the pacer wait.
        loop.phase->record(frame, t0, t1, t2, t3, t4, now_ns(), overlay_game_thread_compile_ns());
    }
    return loop.quit;
}

void windowed_loop_step(Loop& loop) {
    // On the 512th slice in a row without a new frame the services run anyway, so the window still
    // answers input and quit while the guest produces no frames.
    if (++loop.idle_slices > 511) {
        host_services(loop);
        loop.idle_slices = 0;
    }
    const uint64_t frame = loop.ppu.frame_count;
    if (frame == loop.last_presented_frame) return;
    const uint64_t t0 = now_ns();
    const bool presented = presented_this_frame(loop, frame);
    uint64_t t1 = t0, t2 = t0;
    if (presented) {
        take_picture(loop);
        t1 = now_ns();
        loop.window->present(loop.framebuffer.data());
        t2 = now_ns();
    }
    dump_frame(loop, frame);
    move_audio(loop);
    const uint64_t t3 = now_ns();
    host_services(loop);
    loop.last_presented_frame = frame;
    const uint64_t t4 = now_ns();
    if (presented) {
        count_presented(loop);
        // Skipped frames are not timed on this path, whereas the present hook records them as
        // well.
        if (loop.phase && loop.phase->active()) {
            loop.phase->record(frame, t0, t1, t2, t3, t4, now_ns(), overlay_game_thread_compile_ns());
        }
    }
    loop.idle_slices = 0;
}

}  // namespace pelmarine
