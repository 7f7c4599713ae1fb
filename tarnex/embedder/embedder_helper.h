/* The C-linkage side of the engine binding: the start call and its argument array,
 * and the trampolines through which the engine calls back into the binding record. */
#ifndef TARNEX_EMBEDDER_EMBEDDER_HELPER_H_
#define TARNEX_EMBEDDER_EMBEDDER_HELPER_H_

#include "tarnex/embedder/embedder.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The engine's start call, as resolved from the engine library. */
typedef FlutterEngineResult (*FlutterEngineRunProc)(size_t version,
                                                    const FlutterRendererConfig* config,
                                                    const FlutterProjectArgs* args, void* user_data,
                                                    FlutterEngine* engine_out);

/* Completes |args| (argument array, platform-message trampoline), builds the OpenGL
 * renderer configuration with the trampolines and starts the engine through |run|, which
 * writes its handle to *|engine_out|. Returns the engine's result unchanged. Everything
 * passed in needs to stay valid only for the duration of the call. */
FlutterEngineResult RunFlutter(FlutterEngineRunProc run, void* user_data, FlutterEngine* engine_out,
                               FlutterProjectArgs* args, const char* const* argv, int argc);

/* A zero-filled array of |n| C-string slots from the C allocator (never null, also for
 * n == 0). Ends the process when memory runs out. Release with FreeCharArray. */
char** MakeCharArray(int n);

/* Stores |s| into slot |i| of |array|; the array takes ownership of |s|. */
void SetArrayString(char** array, char* s, int i);

/* Releases |array|, its first |n| slots and the strings in them. */
void FreeCharArray(char** array, int n);

/* A NUL-terminated copy of the |n| bytes at |s| from the C allocator. Ends the process
 * when memory runs out. */
char* CopyCString(const char* s, size_t n);

/* The trampolines: |user_data| is the address of the cell that holds the binding
 * record's address. Each calls the record's field on the calling thread. */
bool proxy_make_current(void* user_data);
bool proxy_clear_current(void* user_data);
bool proxy_present(void* user_data);
uint32_t proxy_fbo_callback(void* user_data);
bool proxy_make_resource_current(void* user_data);
void* proxy_gl_proc_resolver(void* user_data, const char* name);
void proxy_platform_message_callback(const FlutterPlatformMessage* message, void* user_data);
bool proxy_runs_task_on_current_thread(void* user_data);
void proxy_post_task(FlutterTask task, uint64_t target_time_nanos, void* user_data);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* TARNEX_EMBEDDER_EMBEDDER_HELPER_H_ */
