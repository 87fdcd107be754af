// The window tests open real X11, D-Bus and OpenGL connections in this process. Those system
// libraries keep allocations until the process ends, which a sanitizer build's leak check would
// report as leaks of ours; the check is off for this test program. Memory errors are still caught.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
