// The window's sound: the audio device, fed by the resampling bridge or its own queue; volume; the audio probe.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/window_backend.h"

namespace pelmarine {

namespace {

// The longest the game waits for a device to ask for its first sound (an idle sound server starts
// a new stream at its own next period, up to 2 s after the opening).
constexpr double kDeviceStartWaitS = 3.0;

double steady_seconds() {
    return static_cast<double>(SDL_GetPerformanceCounter()) / static_cast<double>(SDL_GetPerformanceFrequency());
}

void audio_callback(void* userdata, uint8_t* stream, int bytes) {
    auto* a = static_cast<HostAudio*>(userdata);
    if (!a || !a->bridge_ready) {
        std::memset(stream, 0, static_cast<size_t>(bytes));
        return;
    }
    const double now = steady_seconds();
    std::lock_guard<std::mutex> lock(a->lock);
    rab_meter_callback(&a->meter, now, bytes / 2, a->bridge.cfg.out_rate);
    rab_pull(&a->bridge, reinterpret_cast<int16_t*>(stream), bytes / 2);
}

// Device buffers of 20-30 ms: 2,048 frames at 65,536 Hz, or the power of two nearest to 25 ms
// at a rate the device chose. One late wake-up of the audio thread on a busy machine then does
// not empty the device.
uint16_t buffer_frames(int rate) {
    uint32_t frames = 256;
    while (frames < 8192 && std::fabs(std::log2(frames * 2 * 40.0 / rate)) < std::fabs(std::log2(frames * 40.0 / rate)))
        frames *= 2;
    return static_cast<uint16_t>(frames);
}

// The audio probe switch, read once per process for each mode.
bool direct_probe_on() {
    static const bool on = env_on("PELMARINE_AUDIO_PROBE");
    return on;
}
bool bridge_probe_on() {
    static const bool on = env_on("PELMARINE_AUDIO_PROBE");
    return on;
}

double queue_ms(uint32_t bytes, int32_t rate) {
    return rate > 0 ? static_cast<double>(bytes) / (static_cast<double>(rate) * 2.0 / 1000.0) : 0.0;
}

// Direct mode, every 120th push: queue levels, underruns and the sound of the pushes since the last report.
void report_direct_probe(HostAudio& a, uint32_t queued) {
    const double rms = a.probe_count ? std::sqrt(static_cast<double>(a.probe_sumsq / a.probe_count)) : 0.0;
    std::fprintf(stderr,
                 "[gba-audio-probe] direct pushes=%llu audio=%.1fs queue=%.1fms min=%.1fms max=%.1fms underrun=%llu "
                 "block_nonzero=%zu/%zu rms=%.1f peak=%d\n",
                 static_cast<unsigned long long>(a.direct_pushes), static_cast<double>(a.direct_samples) / 65536.0,
                 queue_ms(queued, a.rate), queue_ms(a.queue_min, a.rate), queue_ms(a.queue_max, a.rate),
                 static_cast<unsigned long long>(a.direct_underruns), static_cast<size_t>(a.probe_nonzero),
                 static_cast<size_t>(a.probe_count), rms, a.probe_peak);
    a.probe_nonzero = a.probe_count = 0;
    a.probe_sumsq = 0;
    a.probe_peak = 0;
    a.queue_min = a.queue_max = queued;
}

// Bridge mode, every 120th push (under the audio lock): the bridge's underruns, concealment,
// drops, fill, rate correction and catching up, and the device's stalls.
void report_bridge_probe(HostAudio& a) {
    rab_probe_info info{};
    info.pushes = a.bridge_pushes;
    info.audio_seconds = a.bridge_seconds;
    info.out_rate = a.bridge.cfg.out_rate;
    rab_get_stats(&a.bridge, &info.stats);
    info.device = a.meter;
    const uint64_t compile = a.compile_ns ? a.compile_ns() : 0;
    info.compile_ms = static_cast<double>(compile) / 1e6;
    info.compile_since_ms = static_cast<double>(compile - a.probe_compile_ns) / 1e6;
    a.probe_compile_ns = compile;
    char line[512];
    if (rab_format_probe(line, sizeof line, &info) > 0) std::fputs(line, stderr);
}

// Direct mode: the device queue plays at the device's rate, so a block made at another rate goes
// through a converter first (kept while the rate stays, drained out when it changes). False when
// nothing is left to queue.
bool convert_for_queue(HostAudio& a, const int16_t*& samples, size_t& count, uint32_t rate) {
    if (rate != a.direct_stream_rate && a.direct_stream) {
        SDL_AudioStreamFlush(a.direct_stream);
        a.direct_buffer.resize(static_cast<size_t>(SDL_AudioStreamAvailable(a.direct_stream)) / 2);
        const int tail =
            SDL_AudioStreamGet(a.direct_stream, a.direct_buffer.data(), static_cast<int>(a.direct_buffer.size() * 2));
        SDL_FreeAudioStream(a.direct_stream);
        a.direct_stream = nullptr;
        a.direct_stream_rate = 0;
        if (tail > 0) SDL_QueueAudio(a.device, a.direct_buffer.data(), static_cast<Uint32>(tail));
    }
    if (static_cast<int32_t>(rate) == a.rate) return true;
    if (!a.direct_stream) {
        a.direct_stream = SDL_NewAudioStream(AUDIO_S16SYS, 1, static_cast<int>(rate), AUDIO_S16SYS, 1, a.rate);
        if (!a.direct_stream) return false;
        a.direct_stream_rate = rate;
    }
    if (SDL_AudioStreamPut(a.direct_stream, samples, static_cast<int>(count * 2)) != 0) return false;
    a.direct_buffer.resize(static_cast<size_t>(SDL_AudioStreamAvailable(a.direct_stream)) / 2);
    const int got =
        SDL_AudioStreamGet(a.direct_stream, a.direct_buffer.data(), static_cast<int>(a.direct_buffer.size() * 2));
    samples = a.direct_buffer.data();
    count = got > 0 ? static_cast<size_t>(got) / 2 : 0;
    return count > 0;
}

}  // namespace

void audio_device_open(HostAudio& a) {
    if (!SDL_WasInit(SDL_INIT_AUDIO)) return;
    const char* device_env = std::getenv("PELMARINE_AUDIO_DEVICE");
    const char* device = device_env && *device_env ? device_env : nullptr;
    a.direct = env_on("PELMARINE_AUDIO_DIRECT");
    SDL_AudioSpec want{}, have{};
    want.freq = 65536;
    want.format = AUDIO_S16LSB;
    want.channels = 1;
    want.samples = buffer_frames(want.freq);
    if (!a.direct) {
        want.callback = audio_callback;
        want.userdata = &a;
    }
    const int allowed = a.direct ? 0 : SDL_AUDIO_ALLOW_FREQUENCY_CHANGE;
    a.device = SDL_OpenAudioDevice(device, 0, &want, &have, allowed);
    if (a.device != 0 && have.freq != want.freq && have.samples != buffer_frames(have.freq)) {
        // The device chose its own rate: as many milliseconds of buffer at that rate.
        SDL_CloseAudioDevice(a.device);
        want.freq = have.freq;
        want.samples = buffer_frames(have.freq);
        a.device = SDL_OpenAudioDevice(device, 0, &want, &have, allowed);
    }
    if (a.device == 0) {
        std::fprintf(stderr, "host_window: SDL_OpenAudioDevice failed: %s\n", SDL_GetError());
        return;
    }
    a.rate = have.freq;
    const char* driver = SDL_GetCurrentAudioDriver();
    std::fprintf(stderr, "host_window: audio=%s driver=%s device=%s format=%dHz mono S16 quantum=%u\n",
                 a.direct ? "direct-queue" : "bridge", driver ? driver : "(unknown)", device ? device : "(default)",
                 have.freq, static_cast<unsigned>(have.samples));
    if (a.direct) {
        if (direct_probe_on()) {
            for (int i = 0; i < SDL_GetNumAudioDevices(0); ++i) {
                const char* name = SDL_GetAudioDeviceName(i, 0);
                std::fprintf(stderr, "host_window: audio_device[%d]=%s\n", i, name ? name : "");
            }
        }
        return;
    }
    const rab_config config = rab_host_config(static_cast<double>(have.freq));
    a.bridge_ready = rab_init(&a.bridge, &config) == 0;
    a.start_wait_until_s = -1.0;
    SDL_PauseAudioDevice(a.device, 0);
}

void audio_device_close(HostAudio& a) {
    if (a.device) SDL_CloseAudioDevice(a.device);
    a.device = 0;
    if (a.direct_stream) SDL_FreeAudioStream(a.direct_stream);
    a.direct_stream = nullptr;
    a.direct_stream_rate = 0;
    if (a.bridge_ready) rab_free(&a.bridge);
    a.bridge_ready = false;
}

namespace {

// A paused device makes no callbacks: the first one after it is no stall.
void rest_meter(HostAudio& a) {
    if (!a.bridge_ready) return;
    std::lock_guard<std::mutex> lock(a.lock);
    rab_meter_rest(&a.meter);
}

// Bridge mode: the block at its rate into the bridge, under the audio lock.
void push_to_bridge(HostAudio& a, const int16_t* samples, size_t count, uint32_t rate) {
    std::lock_guard<std::mutex> lock(a.lock);
    const int refused = rab_set_in_rate(&a.bridge, static_cast<double>(rate));
    static bool rate_failure_logged = false;
    if (refused != 0 && !rate_failure_logged) {
        std::fprintf(stderr, "host_window: audio input rate %u Hz refused (%d)\n", static_cast<unsigned>(rate),
                     refused);
        rate_failure_logged = true;
    }
    rab_push(&a.bridge, samples, static_cast<int>(count));
    ++a.bridge_pushes;
    a.bridge_seconds += static_cast<double>(count) / static_cast<double>(refused ? a.bridge.push_rate : rate);
    if (bridge_probe_on() && a.bridge_pushes % 120 == 0) report_bridge_probe(a);
}

// The game's first sound is queued and the device has not asked for it: the game waits for the
// device (once, for a limited time), so the sound it makes meanwhile is neither heard late nor
// dropped, and the picture does not run ahead of it. True when it waited.
bool wait_for_device_start(HostAudio& a) {
    if (a.start_wait_until_s == 0.0) return false;
    if (a.start_wait_until_s < 0.0) a.start_wait_until_s = steady_seconds() + kDeviceStartWaitS;
    bool waited = false;
    while (SDL_GetAudioDeviceStatus(a.device) == SDL_AUDIO_PLAYING) {
        {
            std::lock_guard<std::mutex> lock(a.lock);
            if (a.bridge.primed) a.start_wait_until_s = 0.0;  // playing: never again for this device
            if (!rab_awaits_device(&a.bridge)) return waited;
        }
        if (steady_seconds() >= a.start_wait_until_s) {
            std::fprintf(stderr, "host_window: the audio device has not asked for sound in %.0f s; play goes on\n",
                         kDeviceStartWaitS);
            a.start_wait_until_s = 0.0;
            return waited;
        }
        SDL_Delay(1);
        waited = true;
    }
    return waited;
}

}  // namespace

void audio_device_suspend(HostAudio& a) {
    if (a.device) SDL_PauseAudioDevice(a.device, 1);
    rest_meter(a);
}

void audio_device_resume(HostAudio& a) {
    if (a.direct) {
        if (a.device) SDL_ClearQueuedAudio(a.device);
        a.direct_playing = false;
    } else if (a.device) {
        rest_meter(a);
        SDL_PauseAudioDevice(a.device, 0);
    }
}

bool HostWindow::push_audio_samples(const int16_t* samples, size_t count, uint32_t rate) {
    if (!open_ || !samples || count == 0 || rate == 0 || backend_->audio.device == 0) return false;
    HostAudio& a = backend_->audio;
    if (a.volume != 100) {
        a.volume_buffer.resize(count);
        for (size_t i = 0; i < count; ++i) a.volume_buffer[i] = static_cast<int16_t>(a.volume * samples[i] / 100);
        samples = a.volume_buffer.data();
    }
    if (a.direct && !convert_for_queue(a, samples, count, rate)) return false;
    if (a.direct) {
        const uint32_t queued = SDL_GetQueuedAudioSize(a.device);
        if (a.direct_playing && queued == 0) {
            ++a.direct_underruns;
            a.direct_playing = false;
            SDL_PauseAudioDevice(a.device, 1);
        }
        a.queue_min = std::min(a.queue_min, queued);
        static bool queue_failure_logged = false;
        if (SDL_QueueAudio(a.device, samples, static_cast<Uint32>(count * 2)) != 0) {
            if (!queue_failure_logged) std::fprintf(stderr, "host_window: SDL_QueueAudio failed: %s\n", SDL_GetError());
            queue_failure_logged = true;
            return false;
        }
        const uint32_t after = SDL_GetQueuedAudioSize(a.device);
        a.queue_max = std::max(a.queue_max, after);
        ++a.direct_pushes;
        a.direct_samples += count;
        if (direct_probe_on()) {
            for (size_t i = 0; i < count; ++i) {
                const int32_t v = samples[i];
                if (v != 0) ++a.probe_nonzero;
                a.probe_sumsq += static_cast<long double>(v) * v;
                a.probe_peak = std::max(a.probe_peak, v < 0 ? -v : v);
            }
            a.probe_count += count;
            if (a.direct_pushes % 120 == 0) report_direct_probe(a, after);
        }
        if (!a.direct_playing && after > 16383) {
            a.direct_playing = true;
            SDL_PauseAudioDevice(a.device, 0);
        }
        return false;
    }
    if (!a.bridge_ready) return false;
    push_to_bridge(a, samples, count, rate);
    return wait_for_device_start(a);
}

void HostWindow::pull_audio_for_test(int16_t* out, int count) {
    if (!open_) return;
    HostAudio& a = backend_->audio;
    if (a.device) SDL_LockAudioDevice(a.device);
    audio_callback(&a, reinterpret_cast<uint8_t*>(out), count * 2);
    if (a.device) SDL_UnlockAudioDevice(a.device);
}

void HostWindow::set_volume(int percent) {
    if (open_) backend_->audio.volume = std::clamp(percent, 0, 100);
}

int HostWindow::volume() const { return open_ ? backend_->audio.volume : 100; }

void HostWindow::set_audio_enabled(bool on) {
    if (!open_ || !backend_->audio.device) return;
    rest_meter(backend_->audio);
    SDL_PauseAudioDevice(backend_->audio.device, on ? 0 : 1);
}

bool HostWindow::audio_enabled() const {
    return open_ && backend_->audio.device && SDL_GetAudioDeviceStatus(backend_->audio.device) == SDL_AUDIO_PLAYING;
}

int HostWindow::audio_rate() const { return open_ && backend_->audio.device ? backend_->audio.rate : 0; }

}  // namespace pelmarine
