/* Smallest guest program: checks that start-up copied data and cleared .bss. */
static int initialised = 42;
static int cleared;

int main(void) {
    if (initialised != 42) return 1;
    if (cleared != 0) return 2;
    return 0;
}
