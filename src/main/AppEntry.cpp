// Entry point of the application library; the host resolves it at run time.
extern "C" __attribute__((visibility("default"))) int tarnwick_app_main() { return 0; }
