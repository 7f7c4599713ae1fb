/* The C-linkage side of the engine binding: the start call and its argument array,
 * and the trampolines through which the engine calls back into the binding record. */
#ifndef TARNEX_EMBEDDER_EMBEDDER_HELPER_H_
#define TARNEX_EMBEDDER_EMBEDDER_HELPER_H_

#include "tarnex/embedder/embedder.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Completes |args| (argument array, platform-message trampoline), builds the OpenGL
 * renderer configuration with the trampolines and starts the engine, which writes its
 * handle to *|engineOut|. Returns the engine's result unchanged. Everything passed in
 * needs to stay valid only for the duration of the call. */
FlutterEngineResult runFlutter(void* userData, FlutterEngine* engineOut, FlutterProjectArgs* args,
                               const char* const* argv, int argc);

/* A zero-filled array of |n| C-string slots from the C allocator (never null, also for
 * n == 0). Ends the process when memory runs out. Release with freeCharArray. */
char** makeCharArray(int n);

/* Stores |s| into slot |i| of |array|; the array takes ownership of |s|. */
void setArrayString(char** array, char* s, int i);

/* Releases |array|, its first |n| slots and the strings in them. */
void freeCharArray(char** array, int n);

/* A NUL-terminated copy of the |n| bytes at |s| from the C allocator. Ends the process
 * when memory runs out. */
char* copyCString(const char* s, size_t n);

/* The trampolines: |userData| is the address of the cell that holds the binding
 * record's address. Each calls the record's field on the calling thread. */
bool proxy_make_current(void* userData);
bool proxy_clear_current(void* userData);
bool proxy_present(void* userData);
uint32_t proxy_fbo_callback(void* userData);
bool proxy_make_resource_current(void* userData);
void* proxy_gl_proc_resolver(void* userData, const char* name);
void proxy_platform_message_callback(const FlutterPlatformMessage* message, void* userData);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* TARNEX_EMBEDDER_EMBEDDER_HELPER_H_ */
