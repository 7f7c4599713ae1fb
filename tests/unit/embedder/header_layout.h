/* Every offset of the engine's interface version 1 (x86_64), checked at compile time.
 * Included from a C and from a C++ source, so both compilers agree with the table. */
#ifndef TARNEX_TESTS_HEADER_LAYOUT_H_
#define TARNEX_TESTS_HEADER_LAYOUT_H_

#include <stddef.h>

#include "tarnex/embedder/embedder.h"

#ifdef __cplusplus
/* C++ has static_assert as a keyword, while C11 spells it _Static_assert. Both take a constant
   condition and a string literal, so each check below is written once and evaluated by whichever
   compiler includes this header. */
#define LAYOUT_ASSERT static_assert
#else
#define LAYOUT_ASSERT _Static_assert
#endif
/* The # operator turns the arguments into text and adjacent literals join, so a failing check
   names itself: AT(FlutterTask, task, 8) reports "FlutterTask.task at 8". A failure stops the
   build, so nothing has to run. */
#define AT(type, member, offset) \
  LAYOUT_ASSERT(offsetof(type, member) == (offset), #type "." #member " at " #offset)
/* The offsets alone do not show a member appended at the end or a change in tail padding; the
   total size does. */
#define SIZE(type, size) LAYOUT_ASSERT(sizeof(type) == (size), #type " is " #size " bytes")

/* Enums are pinned because structs below embed them. Their width is the compiler's choice, and a
   narrower one would move the members that follow. */
SIZE(FlutterEngineResult, 4);
SIZE(FlutterRendererType, 4);
SIZE(FlutterPointerPhase, 4);
SIZE(FlutterPointerSignalKind, 4);
SIZE(bool, 1);

/* The last member starts at 184 and takes eight bytes, so 192 leaves no tail padding. */
SIZE(FlutterProjectArgs, 192);
AT(FlutterProjectArgs, struct_size, 0);
AT(FlutterProjectArgs, assets_path, 8);
AT(FlutterProjectArgs, main_path__unused__, 16);
AT(FlutterProjectArgs, packages_path__unused__, 24);
AT(FlutterProjectArgs, icu_data_path, 32);
AT(FlutterProjectArgs, command_line_argc, 40);
AT(FlutterProjectArgs, command_line_argv, 48);
AT(FlutterProjectArgs, platform_message_callback, 56);
AT(FlutterProjectArgs, vm_snapshot_data, 64);
AT(FlutterProjectArgs, vm_snapshot_data_size, 72);
AT(FlutterProjectArgs, vm_snapshot_instructions, 80);
AT(FlutterProjectArgs, vm_snapshot_instructions_size, 88);
AT(FlutterProjectArgs, isolate_snapshot_data, 96);
AT(FlutterProjectArgs, isolate_snapshot_data_size, 104);
AT(FlutterProjectArgs, isolate_snapshot_instructions, 112);
AT(FlutterProjectArgs, isolate_snapshot_instructions_size, 120);
AT(FlutterProjectArgs, root_isolate_create_callback, 128);
AT(FlutterProjectArgs, update_semantics_node_callback, 136);
AT(FlutterProjectArgs, update_semantics_custom_action_callback, 144);
AT(FlutterProjectArgs, persistent_cache_path, 152);
/* The flag fills one byte. The callback after it needs eight-byte alignment, so seven bytes of
   padding lead to 168. */
AT(FlutterProjectArgs, is_persistent_cache_read_only, 160);
AT(FlutterProjectArgs, vsync_callback, 168);
AT(FlutterProjectArgs, custom_dart_entrypoint, 176);
AT(FlutterProjectArgs, custom_task_runners, 184);

/* The plain arguments are embedded at offset 0, so a pointer to this struct is also a pointer to
   its args. The added members begin at 192, exactly where args ends. */
SIZE(FlutterProjectArgsWithAOTData, 224);
AT(FlutterProjectArgsWithAOTData, args, 0);
AT(FlutterProjectArgsWithAOTData, shutdown_dart_vm_when_done, 192);
AT(FlutterProjectArgsWithAOTData, compositor, 200);
AT(FlutterProjectArgsWithAOTData, dart_old_gen_heap_size, 208);
AT(FlutterProjectArgsWithAOTData, aot_data, 216);
SIZE(FlutterEngineAOTDataSource, 16);
AT(FlutterEngineAOTDataSource, type, 0);
AT(FlutterEngineAOTDataSource, elf_path, 8);

SIZE(FlutterOpenGLRendererConfig, 80);
AT(FlutterOpenGLRendererConfig, struct_size, 0);
AT(FlutterOpenGLRendererConfig, make_current, 8);
AT(FlutterOpenGLRendererConfig, clear_current, 16);
AT(FlutterOpenGLRendererConfig, present, 24);
AT(FlutterOpenGLRendererConfig, fbo_callback, 32);
AT(FlutterOpenGLRendererConfig, make_resource_current, 40);
AT(FlutterOpenGLRendererConfig, fbo_reset_after_present, 48);
AT(FlutterOpenGLRendererConfig, surface_transformation, 56);
AT(FlutterOpenGLRendererConfig, gl_proc_resolver, 64);
AT(FlutterOpenGLRendererConfig, gl_external_texture_frame_callback, 72);
SIZE(FlutterTransformation, 72);

SIZE(FlutterSoftwareRendererConfig, 16);
/* 88 is eight bytes for the type and its padding plus 80 for the larger of the two configs. */
SIZE(FlutterRendererConfig, 88);
AT(FlutterRendererConfig, type, 0);
/* Both configs start at offset 8 and share storage, so only the one that matches type may be read. */
AT(FlutterRendererConfig, open_gl, 8);
AT(FlutterRendererConfig, software, 8);

SIZE(FlutterPointerDeviceKind, 4);
SIZE(FlutterPointerEvent, 80);
AT(FlutterPointerEvent, struct_size, 0);
AT(FlutterPointerEvent, phase, 8);
AT(FlutterPointerEvent, timestamp, 16);
AT(FlutterPointerEvent, x, 24);
AT(FlutterPointerEvent, y, 32);
AT(FlutterPointerEvent, device, 40);
/* The signal kind sits directly behind the four-byte device, 40 + 4 = 44, and together they fill
   one eight-byte slot. */
AT(FlutterPointerEvent, signal_kind, 44);
AT(FlutterPointerEvent, scroll_delta_x, 48);
AT(FlutterPointerEvent, scroll_delta_y, 56);
/* Four bytes of kind and four of padding lead to the buttons at 72. */
AT(FlutterPointerEvent, device_kind, 64);
AT(FlutterPointerEvent, buttons, 72);

SIZE(FlutterWindowMetricsEvent, 32);
AT(FlutterWindowMetricsEvent, struct_size, 0);
AT(FlutterWindowMetricsEvent, width, 8);
AT(FlutterWindowMetricsEvent, height, 16);
AT(FlutterWindowMetricsEvent, pixel_ratio, 24);

SIZE(FlutterPlatformMessage, 40);
AT(FlutterPlatformMessage, struct_size, 0);
AT(FlutterPlatformMessage, channel, 8);
AT(FlutterPlatformMessage, message, 16);
AT(FlutterPlatformMessage, message_size, 24);
AT(FlutterPlatformMessage, response_handle, 32);

SIZE(FlutterTask, 16);
AT(FlutterTask, runner, 0);
AT(FlutterTask, task, 8);

SIZE(FlutterTaskRunnerDescription, 32);
AT(FlutterTaskRunnerDescription, struct_size, 0);
AT(FlutterTaskRunnerDescription, user_data, 8);
AT(FlutterTaskRunnerDescription, runs_task_on_current_thread, 16);
AT(FlutterTaskRunnerDescription, post_task, 24);

SIZE(FlutterCustomTaskRunners, 16);
AT(FlutterCustomTaskRunners, struct_size, 0);
AT(FlutterCustomTaskRunners, platform_task_runner, 8);

/* The enumerators are the engine's numbers. */
LAYOUT_ASSERT(kSuccess == 0 && kInvalidLibraryVersion == 1 && kInvalidArguments == 2 &&
                  kInternalInconsistency == 3,
              "FlutterEngineResult values");
LAYOUT_ASSERT(kOpenGL == 0 && kSoftware == 1, "FlutterRendererType values");
/* Cancel is zero, so a zero-filled event reads as a cancel: the phase must be set explicitly. */
LAYOUT_ASSERT(kCancel == 0 && kUp == 1 && kDown == 2 && kMove == 3 && kAdd == 4 && kRemove == 5 &&
                  kHover == 6,
              "FlutterPointerPhase values");
/* None is zero, so an event whose signal field is left zeroed is a plain pointer event. */
LAYOUT_ASSERT(kFlutterPointerSignalKindNone == 0 && kFlutterPointerSignalKindScroll == 1,
              "FlutterPointerSignalKind values");
/* The kinds start at 1, so a zeroed field names none of them. */
LAYOUT_ASSERT(kFlutterPointerDeviceKindMouse == 1 && kFlutterPointerDeviceKindTouch == 2 &&
                  kFlutterPointerDeviceKindStylus == 3 && kFlutterPointerDeviceKindTrackpad == 4,
              "FlutterPointerDeviceKind values");
/* Each button is its own bit, so held buttons combine by OR: primary and secondary together give
   3. */
LAYOUT_ASSERT(kFlutterPointerButtonMousePrimary == 1 && kFlutterPointerButtonMouseSecondary == 2 &&
                  kFlutterPointerButtonMouseMiddle == 4 && kFlutterPointerButtonMouseBack == 8 &&
                  kFlutterPointerButtonMouseForward == 16,
              "FlutterPointerMouseButtons values");

#undef SIZE
#undef AT
#undef LAYOUT_ASSERT

#endif /* TARNEX_TESTS_HEADER_LAYOUT_H_ */
