/* Code that the program runs from internal work RAM: the start-up code's copy loop puts the
   .iwram section there, and main calls it through a pointer. Translated without a configuration,
   it runs through the interpreter bridge; the run's proposal then names the copy. */
__attribute__((section(".iwram"), noinline, target("arm"))) int iw_scale(int x) { return x * 3 + 1; }

__attribute__((section(".iwram"), noinline, target("arm"))) int iw_sum(int n) {
    int s = 0;
    for (int i = 0; i < n; ++i) s += iw_scale(i);
    return s;
}

int (*volatile iw_entry)(int) = iw_sum;

int main(void) {
    if (iw_entry(10) != 145) return 1;
    if (iw_entry(3) != 12) return 2;
    return 0;
}
