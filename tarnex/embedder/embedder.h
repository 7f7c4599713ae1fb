/* The engine's C embedder interface, version 1: the structures and entry points that
 * the runner hands to the engine library and that the stand-in engine implements.
 * Declared here from the interface's binary layout (x86_64; the same on LP64 and
 * LLP64, since no member is `long`). Enumerations are 4 bytes and bool 1 byte.
 * Compiles as C11 and as C++. */
#ifndef TARNEX_EMBEDDER_EMBEDDER_H_
#define TARNEX_EMBEDDER_EMBEDDER_H_

#include <stddef.h>
#include <stdint.h>

#ifndef __cplusplus
#include <stdbool.h>
#endif

/* The engine library defines TARNEX_ENGINE_BUILDING when it compiles its own sources. */
#if defined(_WIN32)
#if defined(TARNEX_ENGINE_BUILDING)
#define TARNEX_ENGINE_API __declspec(dllexport)
#else
#define TARNEX_ENGINE_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define TARNEX_ENGINE_API __attribute__((visibility("default")))
#else
#define TARNEX_ENGINE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define FLUTTER_ENGINE_VERSION 1

typedef enum {
  kSuccess = 0,
  kInvalidLibraryVersion = 1,
  kInvalidArguments = 2,
  kInternalInconsistency = 3,
} FlutterEngineResult;

typedef enum {
  kOpenGL = 0,
  kSoftware = 1,
} FlutterRendererType;

/* The engine's handle; the library defines the structure, the host only passes it on. */
typedef struct FlutterEngineOpaque* FlutterEngine;

/* The engine's reply handle for one message; valid until it has been answered. */
typedef struct FlutterPlatformMessageResponseHandle FlutterPlatformMessageResponseHandle;

/* Slots this host always leaves null; declared only to hold their place in the layout. */
typedef void (*FlutterUnusedCallback)(void);

typedef bool (*FlutterBoolCallback)(void* /* user data */);
typedef uint32_t (*FlutterUIntCallback)(void* /* user data */);
typedef void* (*FlutterProcResolver)(void* /* user data */, const char* /* name */);
typedef void (*FlutterVoidCallback)(void* /* user data */);
typedef void (*FlutterVsyncCallback)(void* /* user data */, intptr_t /* baton */);

typedef struct {
  double scaleX;
  double skewX;
  double transX;
  double skewY;
  double scaleY;
  double transY;
  double pers0;
  double pers1;
  double pers2;
} FlutterTransformation;

typedef FlutterTransformation (*FlutterTransformationCallback)(void* /* user data */);

typedef struct {
  size_t struct_size;
  FlutterBoolCallback make_current;
  FlutterBoolCallback clear_current;
  FlutterBoolCallback present;
  FlutterUIntCallback fbo_callback;
  FlutterBoolCallback make_resource_current;
  bool fbo_reset_after_present;
  FlutterTransformationCallback surface_transformation;
  FlutterProcResolver gl_proc_resolver;
  FlutterUnusedCallback gl_external_texture_frame_callback;
} FlutterOpenGLRendererConfig;

typedef struct {
  size_t struct_size;
  FlutterUnusedCallback surface_present_callback;
} FlutterSoftwareRendererConfig;

/* Has no struct_size of its own. Newer engines read past its end without a check, so
 * hosts place it at the start of a larger zero-filled buffer. */
typedef struct {
  FlutterRendererType type;
  union {
    FlutterOpenGLRendererConfig open_gl;
    FlutterSoftwareRendererConfig software;
  };
} FlutterRendererConfig;

typedef struct {
  size_t struct_size;
  const char* channel;
  const uint8_t* message;
  size_t message_size;
  /* Null when the sender expects no reply. */
  const FlutterPlatformMessageResponseHandle* response_handle;
} FlutterPlatformMessage;

typedef void (*FlutterPlatformMessageCallback)(const FlutterPlatformMessage* /* message */,
                                               void* /* user data */);

/* The engine's handle of one of its task runners; the host only hands it back. */
typedef struct FlutterTaskRunnerOpaque* FlutterTaskRunner;

/* One task the engine wants run on a thread the host owns. */
typedef struct {
  FlutterTaskRunner runner;
  uint64_t task;
} FlutterTask;

typedef void (*FlutterTaskRunnerPostTaskCallback)(FlutterTask /* task */,
                                                  uint64_t /* target time, nanoseconds */,
                                                  void* /* user data */);

/* A thread of the host that runs the engine's tasks. The engine calls post_task from any
 * thread, with a target time on FlutterEngineGetCurrentTime's clock; the host then calls
 * FlutterEngineRunTask on that thread once the time has come. */
typedef struct {
  size_t struct_size;
  void* user_data;
  FlutterBoolCallback runs_task_on_current_thread;
  FlutterTaskRunnerPostTaskCallback post_task;
} FlutterTaskRunnerDescription;

typedef struct {
  size_t struct_size;
  /* The thread that called FlutterEngineRun, as the host runs it; null: the engine's own. */
  const FlutterTaskRunnerDescription* platform_task_runner;
} FlutterCustomTaskRunners;

typedef struct {
  size_t struct_size;
  const char* assets_path;
  const char* main_path__unused__;
  const char* packages_path__unused__;
  const char* icu_data_path;
  int command_line_argc;
  const char* const* command_line_argv;
  FlutterPlatformMessageCallback platform_message_callback;
  const uint8_t* vm_snapshot_data;
  size_t vm_snapshot_data_size;
  const uint8_t* vm_snapshot_instructions;
  size_t vm_snapshot_instructions_size;
  const uint8_t* isolate_snapshot_data;
  size_t isolate_snapshot_data_size;
  const uint8_t* isolate_snapshot_instructions;
  size_t isolate_snapshot_instructions_size;
  FlutterVoidCallback root_isolate_create_callback;
  FlutterUnusedCallback update_semantics_node_callback;
  FlutterUnusedCallback update_semantics_custom_action_callback;
  const char* persistent_cache_path;
  bool is_persistent_cache_read_only;
  FlutterVsyncCallback vsync_callback;
  const char* custom_dart_entrypoint;
  const FlutterCustomTaskRunners* custom_task_runners;
} FlutterProjectArgs;

/* Ahead-of-time compiled applications (profile and release engines). The members after
 * version 1's 192 bytes are read only when struct_size covers them, so a host that sets
 * none of them passes sizeof(FlutterProjectArgs) as before. */
typedef struct FlutterEngineAOTDataOpaque* FlutterEngineAOTData;

typedef enum {
  kFlutterEngineAOTDataSourceTypeElfPath = 0,
} FlutterEngineAOTDataSourceType;

typedef struct {
  FlutterEngineAOTDataSourceType type;
  const char* elf_path;
} FlutterEngineAOTDataSource;

/* The project arguments up to aot_data. Once struct_size covers aot_data it covers the
 * three members before it too: shutdown_dart_vm_when_done must then be true for the
 * data to be collected, compositor null (draw through the renderer callbacks) and
 * dart_old_gen_heap_size -1 (the engine's default; 0 would mean unlimited). */
typedef struct {
  FlutterProjectArgs args;
  bool shutdown_dart_vm_when_done;
  const void* compositor;
  int64_t dart_old_gen_heap_size;
  FlutterEngineAOTData aot_data;
} FlutterProjectArgsWithAOTData;

typedef enum {
  kCancel = 0,
  kUp = 1,
  kDown = 2,
  kMove = 3,
  kAdd = 4,
  kRemove = 5,
  kHover = 6,
} FlutterPointerPhase;

typedef enum {
  kFlutterPointerSignalKindNone = 0,
  kFlutterPointerSignalKindScroll = 1,
} FlutterPointerSignalKind;

/* Read by an engine only when the event's struct_size covers device_kind. */
typedef enum {
  kFlutterPointerDeviceKindMouse = 1,
  kFlutterPointerDeviceKindTouch = 2,
  kFlutterPointerDeviceKindStylus = 3,
  kFlutterPointerDeviceKindTrackpad = 4,
} FlutterPointerDeviceKind;

/* The bits of FlutterPointerEvent.buttons for a mouse. */
typedef enum {
  kFlutterPointerButtonMousePrimary = 1 << 0,
  kFlutterPointerButtonMouseSecondary = 1 << 1,
  kFlutterPointerButtonMouseMiddle = 1 << 2,
  kFlutterPointerButtonMouseBack = 1 << 3,
  kFlutterPointerButtonMouseForward = 1 << 4,
} FlutterPointerMouseButtons;

typedef struct {
  size_t struct_size;
  FlutterPointerPhase phase;
  size_t timestamp; /* microseconds */
  double x;
  double y;
  int32_t device;
  FlutterPointerSignalKind signal_kind;
  double scroll_delta_x;
  double scroll_delta_y;
  /* The two members below came later: an engine reads them only when struct_size
   * covers them (80 bytes), and an older engine takes 64-byte events. Without them a
   * pointer is a mouse whose only button is the primary one. */
  FlutterPointerDeviceKind device_kind;
  int64_t buttons; /* FlutterPointerMouseButtons bits held, for a mouse */
} FlutterPointerEvent;

typedef struct {
  size_t struct_size;
  size_t width;
  size_t height;
  double pixel_ratio;
} FlutterWindowMetricsEvent;

/* Starts an engine. |config| and |args| are read during the call only; the strings they
 * point to are copied. On success *|engine_out| holds the new handle. |user_data| is
 * handed back to every callback. Platform messages are delivered on the calling thread. */
TARNEX_ENGINE_API FlutterEngineResult FlutterEngineRun(size_t version,
                                                       const FlutterRendererConfig* config,
                                                       const FlutterProjectArgs* args,
                                                       void* user_data, FlutterEngine* engine_out);

/* Stops |engine|; no callback runs after it returns. The handle is stale afterwards. */
TARNEX_ENGINE_API FlutterEngineResult FlutterEngineShutdown(FlutterEngine engine);

TARNEX_ENGINE_API FlutterEngineResult
FlutterEngineSendWindowMetricsEvent(FlutterEngine engine, const FlutterWindowMetricsEvent* event);

TARNEX_ENGINE_API FlutterEngineResult FlutterEngineSendPointerEvent(
    FlutterEngine engine, const FlutterPointerEvent* events, size_t events_count);

/* The channel and the bytes are copied during the call. */
TARNEX_ENGINE_API FlutterEngineResult
FlutterEngineSendPlatformMessage(FlutterEngine engine, const FlutterPlatformMessage* message);

/* Answers a message the engine delivered, once per handle, on the platform thread.
 * The bytes are copied during the call. */
TARNEX_ENGINE_API FlutterEngineResult FlutterEngineSendPlatformMessageResponse(
    FlutterEngine engine, const FlutterPlatformMessageResponseHandle* handle, const uint8_t* data,
    size_t data_length);

/* Runs the tasks the engine queued for the calling thread, which must be the one that
 * called FlutterEngineRun; incoming platform messages are delivered inside it. */
TARNEX_ENGINE_API FlutterEngineResult __FlutterEngineFlushPendingTasksNow(void);

/* Optional: engines without custom task runners lack these two, so hosts look them up at
 * run time and fall back to the flush. */

/* Runs one task the engine posted to the host's platform task runner, on the platform
 * thread, once its target time has come, once per task and only before Shutdown. */
TARNEX_ENGINE_API FlutterEngineResult FlutterEngineRunTask(FlutterEngine engine,
                                                           const FlutterTask* task);

/* The engine's clock for target times: monotonic nanoseconds. Any thread. */
TARNEX_ENGINE_API uint64_t FlutterEngineGetCurrentTime(void);

/* Optional, looked up at run time: only engines that run ahead-of-time compiled code
 * export them (FlutterEngineRunsAOTCompiledDartCode alone, in engines older than the
 * other two). */

/* Whether the engine runs AOT code (profile, release) rather than JIT code (debug). */
TARNEX_ENGINE_API bool FlutterEngineRunsAOTCompiledDartCode(void);

/* Reads the application's ELF (app.so) named by |source| into *|data_out|, for the
 * project arguments' aot_data. */
TARNEX_ENGINE_API FlutterEngineResult FlutterEngineCreateAOTData(
    const FlutterEngineAOTDataSource* source, FlutterEngineAOTData* data_out);

/* Frees |data|, only after FlutterEngineShutdown of the engine that ran with it returned. */
TARNEX_ENGINE_API FlutterEngineResult FlutterEngineCollectAOTData(FlutterEngineAOTData data);
/* Optional as well (hosts look them up at run time): a reply handle for a message the
 * host sends. The engine calls |data_callback| once, on the platform thread, with the
 * Dart side's reply (size 0 for an empty one). The handle goes into one message's
 * response_handle and is released after that send; the engine keeps what it needs. */
typedef void (*FlutterDataCallback)(const uint8_t* /* data */, size_t /* size */,
                                    void* /* user data */);

TARNEX_ENGINE_API FlutterEngineResult FlutterPlatformMessageCreateResponseHandle(
    FlutterEngine engine, FlutterDataCallback data_callback, void* user_data,
    FlutterPlatformMessageResponseHandle** response_out);

TARNEX_ENGINE_API FlutterEngineResult FlutterPlatformMessageReleaseResponseHandle(
    FlutterEngine engine, FlutterPlatformMessageResponseHandle* response);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* The struct_size values of version 1; the engine checks them. */
#if UINTPTR_MAX == UINT64_MAX
#ifdef __cplusplus
#define TARNEX_EMBEDDER_STATIC_ASSERT static_assert
#else
#define TARNEX_EMBEDDER_STATIC_ASSERT _Static_assert
#endif
TARNEX_EMBEDDER_STATIC_ASSERT(sizeof(FlutterEngineResult) == 4, "enumerations are 4 bytes");
TARNEX_EMBEDDER_STATIC_ASSERT(sizeof(FlutterProjectArgs) == 192, "FlutterProjectArgs layout");
TARNEX_EMBEDDER_STATIC_ASSERT(sizeof(FlutterOpenGLRendererConfig) == 80,
                              "FlutterOpenGLRendererConfig layout");
TARNEX_EMBEDDER_STATIC_ASSERT(sizeof(FlutterRendererConfig) == 88, "FlutterRendererConfig layout");
TARNEX_EMBEDDER_STATIC_ASSERT(sizeof(FlutterPointerEvent) == 80, "FlutterPointerEvent layout");
TARNEX_EMBEDDER_STATIC_ASSERT(sizeof(FlutterWindowMetricsEvent) == 32,
                              "FlutterWindowMetricsEvent layout");
TARNEX_EMBEDDER_STATIC_ASSERT(sizeof(FlutterPlatformMessage) == 40,
                              "FlutterPlatformMessage layout");
TARNEX_EMBEDDER_STATIC_ASSERT(sizeof(FlutterTask) == 16, "FlutterTask layout");
TARNEX_EMBEDDER_STATIC_ASSERT(sizeof(FlutterTaskRunnerDescription) == 32,
                              "FlutterTaskRunnerDescription layout");
TARNEX_EMBEDDER_STATIC_ASSERT(sizeof(FlutterCustomTaskRunners) == 16,
                              "FlutterCustomTaskRunners layout");
TARNEX_EMBEDDER_STATIC_ASSERT(sizeof(FlutterEngineAOTDataSource) == 16,
                              "FlutterEngineAOTDataSource layout");
TARNEX_EMBEDDER_STATIC_ASSERT(sizeof(FlutterProjectArgsWithAOTData) == 224,
                              "FlutterProjectArgsWithAOTData layout");
#undef TARNEX_EMBEDDER_STATIC_ASSERT
#endif

#endif /* TARNEX_EMBEDDER_EMBEDDER_H_ */
