// Programs that open a window inherit small leaks from Mesa's driver at exit;
// leak checking stays on for every test program that opens none.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
