#pragma once

// A recording fake of the engine's side of the two calls the messenger makes, built as
// the engine library the fuzzers that drive the messenger load at start (and link, for
// the functions below, so that both are the same copy). The stand-in cannot serve here:
// it keeps each engine and reply handle for the life of the process, by design, which
// millions of inputs would pile up; this fake forgets everything at each Reset.

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "tarnex/embedder/embedder.h"
#include "tarnex/plugin/value.hpp"

namespace tarnex::fuzz {

struct EngineMessage {
  std::string channel;
  flutter::Bytes data;
  bool with_response_handle = false;
};

struct EngineAnswer {
  uintptr_t handle = 0;  // as the host handed it back
  flutter::Bytes data;
  bool on_platform_thread = false;
  bool known_engine = false;
};

// Forgets every record; from now on |engine| is the one engine handle and the calling
// thread the platform thread. Thread-safe, like everything here.
void ResetFakeEngine(FlutterEngine engine);
// What the host sent and answered since the Reset, from the |from|th record on.
std::vector<EngineMessage> FakeEngineMessages(size_t from = 0);
std::vector<EngineAnswer> FakeEngineAnswers(size_t from = 0);
size_t FakeEngineAnswerCount();

}  // namespace tarnex::fuzz
