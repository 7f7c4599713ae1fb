#include "tarnex/embedder/embedder_helper.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void* allocateOrDie(size_t count, size_t size) {
  /* calloc may refuse a zero-sized request; the engine must never see a null pointer. */
  void* p = calloc(count > 0 ? count : 1, size > 0 ? size : 1);
  if (p == NULL) {
    fputs("tarnex: out of memory\n", stderr);
    abort();
  }
  return p;
}

char** MakeCharArray(int n) {
  return (char**)allocateOrDie((size_t)(n > 0 ? n : 0), sizeof(char*));
}

void SetArrayString(char** array, char* s, int i) { array[i] = s; }

void FreeCharArray(char** array, int n) {
  for (int i = 0; i < n; ++i) free(array[i]);
  free((void*)array);
}

char* CopyCString(const char* s, size_t n) {
  char* copy = (char*)allocateOrDie(n + 1, 1);
  if (n > 0) memcpy(copy, s, n);
  return copy;
}

FlutterEngineResult RunFlutter(FlutterEngineRunProc run, void* user_data, FlutterEngine* engine_out,
                               FlutterProjectArgs* args, const char* const* argv, int argc) {
  args->command_line_argv = argv;
  args->command_line_argc = argc;
  args->platform_message_callback = proxy_platform_message_callback;

  /* Newer engines read members past the 88 bytes of version 1 without a size check;
   * the zero-filled tail makes them read "not set". */
  union {
    FlutterRendererConfig config;
    unsigned char room[256];
  } renderer;
  memset(&renderer, 0, sizeof renderer);
  renderer.config.type = kOpenGL;
  FlutterOpenGLRendererConfig* gl = &renderer.config.open_gl;
  gl->struct_size = sizeof(FlutterOpenGLRendererConfig);
  gl->make_current = proxy_make_current;
  gl->clear_current = proxy_clear_current;
  gl->present = proxy_present;
  gl->fbo_callback = proxy_fbo_callback;
  gl->make_resource_current = proxy_make_resource_current;
  gl->gl_proc_resolver = proxy_gl_proc_resolver;

  return run(FLUTTER_ENGINE_VERSION, &renderer.config, args, user_data, engine_out);
}
