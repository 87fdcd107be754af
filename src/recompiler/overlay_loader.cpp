#include "recompiler/overlay_loader.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "gba/bios/bios.h"
#include "gba/bus/bus.h"
#include "gba/cart/crc32.h"
#include "recompiler/overlay_cache.h"
#include "runtime/overlay_services.h"
#include "runtime/runtime.h"
#include "runtime/runtime_arm.h"

namespace pelmarine {

namespace fs = std::filesystem;

namespace {

struct HealedEntry {
    uint32_t pc = 0;
    bool thumb = false;
    OverlayFn fn = nullptr;
    void* module = nullptr;
    uint32_t crc = 0;
    uint32_t end = 0;
    uint64_t native_calls = 0;
    // A work-RAM overlay's last look at its guest bytes: the sum of the write generations of
    // their blocks and the state epoch then, and whether the bytes still matched.
    uint64_t checked_gen = 0;
    uint64_t checked_epoch = 0;
    bool checked = false;
    bool fresh = false;
};

struct ReadyEntry {
    uint64_t key = 0;
    bool ok = false;
    bool dropped = false;  // cut off by the shut-down drain's bound: neither healed nor failed
    OverlayCompiled compiled;
};

// One request for the worker; the guest's thread waits for the compile of a synchronous one.
struct Job {
    OverlayWorkItem item;
    bool sync = false;
};

bool s_active = false;
bool s_ever_active = false;
HealBackend s_backend = HealBackend::Tcc;
OverlayCacheFolder s_cache;
GbaOverlayCallbacks g_callbacks{};
std::vector<uint8_t> s_bios_bytes;
std::unordered_map<uint64_t, HealedEntry> g_healed;
std::unordered_set<uint64_t> s_inflight;
std::unordered_set<uint64_t> s_failed;
std::mutex s_work_mtx;
std::condition_variable s_work_cv;
std::deque<Job> s_work;
std::atomic<bool> s_stop{false};
std::atomic<bool> s_cancel{false};  // the shut-down drain's bound passed: end the running compile
std::mutex s_ready_mtx;
std::condition_variable s_ready_cv;
std::deque<ReadyEntry> s_ready;
bool s_worker_done = false;  // under s_ready_mtx
// A synchronous compile the guest's thread stopped waiting for; until it is in, no request waits.
uint64_t s_overdue_key = 0;
bool s_overdue = false;
size_t s_dropped = 0;
std::atomic<uint32_t> s_guest_wait_ms{10000};
std::atomic<uint32_t> s_drain_ms{10000};
std::atomic<uint32_t> s_ready_pending{0};
std::thread s_worker;
uint64_t s_native_calls_total = 0;
uint64_t s_ram_checks = 0;
uint64_t s_game_thread_compile_ns = 0;

bool env_switch(const char* name) {
    const char* v = std::getenv(name);
    return v && *v && *v != '0';
}

const char* mode_word(bool thumb) { return thumb ? "thumb" : "arm"; }

uint8_t ovl_should_yield() { return runtime_should_yield() != 0 ? 1 : 0; }

// A bit per hash of an entry address that has an overlay: the interpreter bridge asks about
// every instruction it runs, and most answers are no.
std::bitset<4096> s_entry_filter;
size_t entry_filter_slot(uint32_t pc) { return ((pc >> 1) ^ (pc >> 13)) & 4095u; }

void install_healed(uint64_t key, const OverlayCompiled& c) {
    s_entry_filter.set(entry_filter_slot(c.pc));
    HealedEntry& e = g_healed[key];
    e = HealedEntry{};
    e.pc = c.pc;
    e.thumb = c.thumb;
    e.fn = c.fn;
    e.module = c.module;
    e.crc = c.crc;
    e.end = c.end;
}

bool is_ram(uint32_t pc) { return pc >= 0x02000000u && pc < 0x04000000u; }

// The cartridge image or the BIOS copy that holds pc; false for anything else.
bool fixed_image_item(uint32_t pc, OverlayWorkItem* item) {
    if (pc > 0x3FFFu) {
        const gba::GbaBus* bus = active_bus();
        if (!bus || !bus->rom || bus->rom_size == 0) return false;
        if (pc < 0x08000000u || pc - 0x08000000u >= bus->rom_size) return false;
        item->image = bus->rom;
        item->size = bus->rom_size;
        item->base = 0x08000000u;
        return true;
    }
    if (s_bios_bytes.empty()) return false;
    item->image = s_bios_bytes.data();
    item->size = s_bios_bytes.size();
    item->base = 0;
    return true;
}

// A copy of the whole work RAM that holds pc, when RAM overlays are on.
bool ram_snapshot_item(uint32_t pc, OverlayWorkItem* item) {
    const gba::GbaBus* bus = active_bus();
    if (!env_switch("PELMARINE_RAM_OVERLAY_HEAL") || !bus) return false;
    if (pc >= 0x02000000u && pc <= 0x0203FFFFu) {
        item->snapshot.assign(bus->ewram, bus->ewram + sizeof bus->ewram);
        item->base = 0x02000000u;
    } else if (pc >= 0x03000000u && pc <= 0x03007FFFu) {
        item->snapshot.assign(bus->iwram, bus->iwram + sizeof bus->iwram);
        item->base = 0x03000000u;
    } else {
        return false;
    }
    item->size = item->snapshot.size();
    return true;
}

// The guest bytes [pc, end) of work RAM as they are now, for the stale check of RAM overlays.
bool ram_crc_now(uint32_t pc, uint32_t end, uint32_t* crc) {
    const gba::GbaBus* bus = active_bus();
    if (!bus || end <= pc) return false;
    if (pc >= 0x02000000u && end <= 0x02040000u) {
        *crc = gba::crc32(bus->ewram + (pc - 0x02000000u), end - pc);
        return true;
    }
    if (pc >= 0x03000000u && end <= 0x03008000u) {
        *crc = gba::crc32(bus->iwram + (pc - 0x03000000u), end - pc);
        return true;
    }
    return false;
}

// The sum of the write generations of the work-RAM blocks that [pc, end) covers.
uint64_t ram_write_gen_sum(const gba::GbaBus& bus, uint32_t pc, uint32_t end) {
    uint64_t sum = 0;
    const uint32_t last = gba::GbaBus::ram_block(end - 1);
    for (uint32_t b = gba::GbaBus::ram_block(pc); b <= last; ++b) sum += bus.ram_write_gen[b];
    return sum;
}

// Whether a work-RAM overlay's guest bytes are still the ones it was made from. The CRC-32 is
// taken again only when the guest may have changed them: a write into their blocks (the counts
// only grow, so an equal sum means none) or another machine state since the last look.
bool ram_bytes_unchanged(HealedEntry& e) {
    const gba::GbaBus* bus = active_bus();
    if (!bus || e.end <= e.pc) return false;
    const uint64_t gen = ram_write_gen_sum(*bus, e.pc, e.end);
    if (!e.checked || gen != e.checked_gen || g_runtime_state_epoch != e.checked_epoch) {
        uint32_t crc = 0;
        e.fresh = ram_crc_now(e.pc, e.end, &crc) && crc == e.crc;
        e.checked_gen = gen;
        e.checked_epoch = g_runtime_state_epoch;
        e.checked = true;
        ++s_ram_checks;
    }
    return e.fresh;
}

// Loads the cached modules of this session's back end (a module another compiler built is not
// this session's to load).
// Every installed overlay keeps its module's checked descriptor open (the dynamic loader knows a
// module by the /proc/self/fd path it was opened by), so a session that heals many routines needs
// more descriptors than the usual soft limit of 1024: it is lifted towards the hard limit.
void allow_a_descriptor_per_module() {
    constexpr rlim_t kWanted = 65536;
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= kWanted || limit.rlim_cur >= limit.rlim_max)
        return;
    limit.rlim_cur = std::min(limit.rlim_max, kWanted);
    (void)::setrlimit(RLIMIT_NOFILE, &limit);  // best effort: the old limit stays on failure
}

int warm_load_cache_dir() {
    std::error_code ec;
    if (!fs::exists(s_cache.folder, ec)) return 0;
    int count = 0;
    fs::directory_iterator it(s_cache.folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code kind_ec;
        if (!it->is_regular_file(kind_ec)) continue;
        uint32_t pc = 0;
        bool thumb = false;
        if (!overlay_module_name(it->path().filename().native(), &pc, &thumb)) continue;
        const uint64_t key = overlay_key(pc, thumb);
        if (g_healed.count(key)) continue;
        OverlayWorkItem item;
        item.pc = pc;
        item.thumb = thumb;
        if (is_ram(pc) || !fixed_image_item(pc, &item)) continue;
        OverlayCompiled c;
        if (overlay_compile_one(item, s_cache, &g_callbacks, false, s_backend, &c, nullptr)) {
            install_healed(key, c);
            ++count;
        }
    }
    return count;
}

void report_compile(const Job& job, const ReadyEntry& ready, const std::string& error) {
    const OverlayWorkItem& item = job.item;
    if (ready.ok) {
        if (!env_switch("PELMARINE_SELFHEAL_VERBOSE")) return;
        std::fprintf(stderr, "self_heal: HEALED %s0x%08X (%s) -> native via %s (crc=%08X, [0x%08X,0x%08X)); %s.\n",
                     item.snapshot.empty() ? "" : "RAM ", item.pc, mode_word(item.thumb), heal_backend_name(s_backend),
                     ready.compiled.crc, item.pc, ready.compiled.end,
                     job.sync ? "dispatching immediately" : "the interpreter bridge stops for this PC");
    } else if (!ready.dropped) {
        std::fprintf(stderr,
                     "self_heal: %scompile FAILED for 0x%08X (%s): %s - staying on the interpreter bridge this "
                     "session.\n",
                     job.sync ? "sync " : "", item.pc, mode_word(item.thumb), error.c_str());
    }
}

void worker_main() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(s_work_mtx);
            s_work_cv.wait(lock, [] { return s_stop.load() || !s_work.empty(); });
            if (s_cancel.load() || (s_stop.load() && s_work.empty())) break;
            job = std::move(s_work.front());
            s_work.pop_front();
        }
        ReadyEntry ready;
        ready.key = overlay_key(job.item.pc, job.item.thumb);
        std::string error;
        ready.ok =
            overlay_compile_one(job.item, s_cache, &g_callbacks, true, s_backend, &ready.compiled, &error, &s_cancel);
        ready.dropped = !ready.ok && s_cancel.load();
        report_compile(job, ready, error);
        {
            std::lock_guard<std::mutex> lock(s_ready_mtx);
            s_ready.push_back(std::move(ready));
            s_ready_pending.fetch_add(1);
        }
        s_ready_cv.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(s_ready_mtx);
        s_worker_done = true;
    }
    s_ready_cv.notify_all();
}

// Hands a synchronous request to the worker, ahead of the queue, and waits for it a bounded time:
// a compile that takes longer (a hanging compiler) goes on in the background, is installed when it
// is in, and until then no other request waits.
bool compile_on_guest_thread(OverlayWorkItem& item, uint64_t key) {
    if (s_overdue) {
        s_inflight.insert(key);
        std::lock_guard<std::mutex> lock(s_work_mtx);
        s_work.push_back(Job{std::move(item), true});
        s_work_cv.notify_one();
        return false;
    }
    const auto start = std::chrono::steady_clock::now();
    s_inflight.insert(key);
    {
        std::lock_guard<std::mutex> lock(s_work_mtx);
        s_work.push_front(Job{std::move(item), true});
    }
    s_work_cv.notify_one();
    bool in = false;
    {
        std::unique_lock<std::mutex> lock(s_ready_mtx);
        in = s_ready_cv.wait_for(lock, std::chrono::milliseconds(s_guest_wait_ms.load()), [key] {
            for (const ReadyEntry& e : s_ready)
                if (e.key == key) return true;
            return s_worker_done;
        });
    }
    s_game_thread_compile_ns += static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
    if (!in) {
        s_overdue = true;
        s_overdue_key = key;
    }
    overlay_drain_ready();
    return g_healed.count(key) != 0;
}

}  // namespace

void fill_overlay_callbacks(GbaOverlayCallbacks* t) {
    *t = GbaOverlayCallbacks{};
    t->version = PELMARINE_OVERLAY_ABI_VERSION;
    t->cpu = &g_cpu;
    t->insn_trace = &g_runtime_insn_trace;
    t->cycles = &g_runtime_cycles;
    t->break_pc = &g_runtime_break_pc;
    t->bus_read_u32 = bus_read_u32;
    t->bus_read_u16 = bus_read_u16;
    t->bus_read_u8 = bus_read_u8;
    t->bus_write_u32 = bus_write_u32;
    t->bus_write_u16 = bus_write_u16;
    t->bus_write_u8 = bus_write_u8;
    t->cond_passes = arm_cond_passes;
    t->shift_lsl = arm_shift_lsl;
    t->shift_lsr = arm_shift_lsr;
    t->shift_asr = arm_shift_asr;
    t->shift_ror = arm_shift_ror;
    t->set_nz = arm_set_nz;
    t->set_nzc_logic = arm_set_nzc_logic;
    t->set_nzcv_add = arm_set_nzcv_add;
    t->set_nzcv_adc = arm_set_nzcv_adc;
    t->set_nzcv_sub = arm_set_nzcv_sub;
    t->set_nzcv_sbc = arm_set_nzcv_sbc;
    t->dispatch = runtime_dispatch;
    t->dispatch_with_exchange = runtime_dispatch_with_exchange;
    t->call_push_return = runtime_call_push_return;
    t->call_should_return = runtime_call_should_return;
    t->call_cancel_return = runtime_call_cancel_return;
    t->tick = runtime_tick;
    t->should_yield = ovl_should_yield;
    t->mem_cycles = runtime_mem_cycles;
    t->mul_cycles = runtime_mul_cycles;
    t->swi = runtime_swi;
    t->irq = runtime_irq;
    t->mrs_cpsr = runtime_mrs_cpsr;
    t->mrs_spsr = runtime_mrs_spsr;
    t->msr_cpsr = runtime_msr_cpsr;
    t->msr_spsr = runtime_msr_spsr;
    t->read_user_reg = runtime_read_user_reg;
    t->write_user_reg = runtime_write_user_reg;
    t->exception_return = runtime_exception_return;
    t->restore_cpsr_from_spsr = runtime_restore_cpsr_from_spsr;
    t->insn_fp = runtime_insn_fp;
    t->trace_event = runtime_trace_event;
    t->unimplemented_op = runtime_unimplemented_op;
    t->fn_entry_hook = &g_runtime_fn_entry_hook;
    t->idle_backedge = runtime_idle_backedge;
    t->mod_function_entry = gba_mod_function_entry;
    t->trace_enabled = &g_runtime_trace_enabled;
}

void overlay_loader_init(const std::string& cache_name, const std::string& cartridge_folder, const gba::GbaBios* bios,
                         bool quiet) {
    if (env_switch("PELMARINE_STRICT_STATIC")) {
        if (!quiet)
            std::printf(
                "strict_static=ENABLED self_heal_recompile=DISABLED cache_load=DISABLED interpreter_bridge=ABORT\n");
        s_active = false;
        return;
    }
    const char* recompile = std::getenv("PELMARINE_SELFHEAL_RECOMPILE");
    const char* reason = nullptr;
    if (!recompile || !*recompile) {
        reason = "build default";
    } else if (!std::strcmp(recompile, "0") || !std::strcmp(recompile, "false") || !std::strcmp(recompile, "off")) {
        reason = "PELMARINE_SELFHEAL_RECOMPILE=0";
    }
    if (reason) {
        if (!quiet)
            std::printf("self_heal_recompile=DISABLED (%s - pure Stage-1 interpreter bridge this session)\n", reason);
        s_active = false;
        return;
    }
    const char* cache_env = std::getenv("PELMARINE_HEAL_CACHE");
    const std::string base = cache_env && *cache_env ? cache_env : !cache_name.empty() ? cache_name : "recomp_cache";
    s_backend = choose_heal_backend();
    s_cache = OverlayCacheFolder{base, overlay_cache_dir((fs::path(base) / cartridge_folder).native(), s_backend)};
    make_overlay_cache_folder(s_cache);
    s_bios_bytes.clear();
    if (bios && bios->loaded) {
        s_bios_bytes.resize(16384);
        for (uint32_t i = 0; i < 16384u; ++i) s_bios_bytes[i] = bios->read8(i);
    }
    fill_overlay_callbacks(&g_callbacks);
    allow_a_descriptor_per_module();
    s_active = true;
    s_ever_active = true;
    const int warm = warm_load_cache_dir();
    s_stop.store(false);
    s_cancel.store(false);
    s_worker_done = false;
    s_overdue = false;
    s_dropped = 0;
    s_worker = std::thread(worker_main);
    if (!quiet) {
        std::printf("self_heal_recompile=ENABLED backend=%s cache=\"%s\" warm_loaded=%d\n",
                    heal_backend_name(s_backend), s_cache.folder.c_str(), warm);
        std::fflush(stdout);
    }
}

void overlay_drain_ready() {
    if (s_ready_pending.load() == 0) return;
    std::deque<ReadyEntry> ready;
    {
        std::lock_guard<std::mutex> lock(s_ready_mtx);
        ready.swap(s_ready);
        s_ready_pending.store(0);
    }
    for (ReadyEntry& e : ready) {
        s_inflight.erase(e.key);
        if (s_overdue && e.key == s_overdue_key) s_overdue = false;
        if (e.ok) {
            install_healed(e.key, e.compiled);
        } else if (e.dropped) {
            ++s_dropped;
        } else {
            s_failed.insert(e.key);
        }
    }
}

void overlay_loader_shutdown() {
    if (s_worker.joinable()) {
        {
            std::lock_guard<std::mutex> lock(s_work_mtx);
            s_stop.store(true);
        }
        s_work_cv.notify_all();
        // The queue is drained for a bounded time in all; then the running compile is ended and
        // what is still queued is dropped.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(s_drain_ms.load());
        {
            std::unique_lock<std::mutex> lock(s_ready_mtx);
            if (!s_ready_cv.wait_until(lock, deadline, [] { return s_worker_done; })) s_cancel.store(true);
        }
        s_work_cv.notify_all();
        s_worker.join();
    }
    overlay_drain_ready();
    const size_t dropped = s_dropped + s_inflight.size();
    s_work.clear();
    s_inflight.clear();
    if (dropped > 0) {
        std::fprintf(stderr,
                     "self_heal: shut-down dropped %zu compile(s) still queued or running after the %.3g s drain "
                     "limit; they are compiled again in a later session.\n",
                     dropped, s_drain_ms.load() / 1000.0);
    }
    s_active = false;
}

void set_overlay_wait_bounds(uint32_t guest_wait_ms, uint32_t drain_ms) {
    s_guest_wait_ms.store(guest_wait_ms);
    s_drain_ms.store(drain_ms);
}

bool overlay_enabled() { return s_active; }

uint64_t overlay_ram_checks() { return s_ram_checks; }

uint64_t overlay_game_thread_compile_ns() { return s_game_thread_compile_ns; }

}  // namespace pelmarine

using namespace pelmarine;

namespace {

// The installed overlay for the key when it may run now: a work-RAM overlay only while the guest
// bytes it was made from are still there.
HealedEntry* runnable_entry(uint32_t pc, uint32_t thumb) {
    if (!s_active || !s_entry_filter.test(entry_filter_slot(pc))) return nullptr;
    const auto it = g_healed.find(overlay_key(pc, thumb != 0));
    if (it == g_healed.end() || !it->second.fn) return nullptr;
    HealedEntry& e = it->second;
    if (is_ram(e.pc) && !ram_bytes_unchanged(e)) return nullptr;
    return &e;
}

}  // namespace

RuntimeHostFn overlay_entry(uint32_t pc, uint32_t thumb) {
    HealedEntry* e = runnable_entry(pc, thumb);
    if (!e) return nullptr;
    ++e->native_calls;
    ++s_native_calls_total;
    return e->fn;
}

bool overlay_runnable(uint32_t pc, uint32_t thumb) { return runnable_entry(pc, thumb) != nullptr; }

bool overlay_request_compile(uint32_t pc, uint32_t thumb) {
    if (!s_active) return false;
    pc &= ~1u;
    const bool t = thumb != 0;
    const uint64_t key = overlay_key(pc, t);
    if (g_healed.count(key)) return true;
    if (s_inflight.count(key) || s_failed.count(key)) return false;
    OverlayWorkItem item;
    item.pc = pc;
    item.thumb = t;
    if (!fixed_image_item(pc, &item) && (pc <= 0x3FFFu || !ram_snapshot_item(pc, &item))) {
        s_failed.insert(key);
        return false;
    }
    if (env_switch("PELMARINE_SYNC_OVERLAY_HEAL") || !item.snapshot.empty()) return compile_on_guest_thread(item, key);
    s_inflight.insert(key);
    {
        std::lock_guard<std::mutex> lock(s_work_mtx);
        s_work.push_back(Job{std::move(item), false});
    }
    s_work_cv.notify_one();
    return false;
}

bool overlay_query(uint32_t pc, uint32_t thumb, uint64_t* calls) {
    const auto it = g_healed.find(overlay_key(pc, thumb != 0));
    if (it == g_healed.end()) return false;
    if (calls) *calls = it->second.native_calls;
    return true;
}

void overlay_counters(uint64_t* installed, uint64_t* calls, uint64_t* queued, uint64_t* failed) {
    if (installed) *installed = g_healed.size();
    if (calls) *calls = s_native_calls_total;
    if (queued) *queued = s_inflight.size();
    if (failed) *failed = s_failed.size();
}

bool overlay_was_enabled() { return s_ever_active; }
