// Read by LeakSanitizer in the sanitizer builds. The leaks in lsan.supp are
// told apart by frames of GLib-based libraries, which have no frame
// pointers: only the slow unwinder reaches them. Set here and not in
// LSAN_OPTIONS, so the program the test starts keeps its speed.
extern "C" const char* __lsan_default_options() { return "fast_unwind_on_malloc=0"; }
