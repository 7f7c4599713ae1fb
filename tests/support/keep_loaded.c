/* Preloaded into the runner by the end-to-end tests of sanitizer builds: dlclose does
 * nothing, so every library stays loaded until the process exits. libGLX unloads the GL
 * driver when the display closes, and LeakSanitizer, which reports at exit, could then
 * name no module for the driver's own process-lifetime allocations, so tests/lsan.supp
 * could not waive them. */
int dlclose(void* handle) {
  (void)handle;
  return 0;
}
