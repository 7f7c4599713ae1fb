#pragma once

// The stand-in's Dart side for the host's messages that carry a reply handle: which
// reply it gives and when, and, in the "today" key mode, a focused text field that edits
// its own copy of the text the way today's framework does (answers {"handled": true} for
// the keys it takes and sends TextInput.setEditingState). Not thread-safe: the engine
// calls it with its state lock held.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace standin::internal {

// How the Dart side answers "flutter/keyevent".
enum class KeyReplies {
  kLegacy,  // an empty reply at once, as the framework of the first desktop hosts
  kToday,   // {"handled": bool} at once, editing its own copy of a focused field
  kLate,    // as kToday, the whole reaction delay_ms later
  kNever,   // no reply at all
};

struct DartSideSettings {
  KeyReplies keys = KeyReplies::kLegacy;
  uint32_t key_delay_ms = 100;  // for kLate
  bool escape_handled = false;  // kToday/kLate: a menu or route takes Escape
  // The reply to a message on a channel (its bytes); other channels get an empty reply.
  std::map<std::string, std::vector<uint8_t>> replies;
};

// A message the Dart side sends in reaction; |on_response| (optional) gets the host's
// answer to it, with the engine's lock held.
struct DartReaction {
  std::string channel;
  std::vector<uint8_t> bytes;
  uint32_t delay_ms = 0;
  std::function<void(const std::vector<uint8_t>& response, std::vector<DartReaction>& more)>
      on_response;
};

// The Dart side's text field as it holds it: UTF-16 offsets, as the framework counts.
struct FieldState {
  bool focused = false;
  double client = 0;
  std::string text;
  int64_t base = 0;
  int64_t extent = 0;
};

class DartSide {
 public:
  void Configure(DartSideSettings settings);

  // The reply to a host message with a handle: nullopt for none (kNever's key events),
  // else the bytes and their delay. What the Dart side sends in reaction, before the
  // reply, is appended to |reactions|.
  struct Reply {
    std::vector<uint8_t> bytes;
    uint32_t delay_ms = 0;
  };
  std::optional<Reply> OnHostMessage(const std::string& channel, const std::vector<uint8_t>& data,
                                     std::vector<DartReaction>& reactions);

  // A message the Dart side delivers to the host (its field follows TextInput.setClient,
  // clearClient and setEditingState).
  void OnDelivered(const std::string& channel, const std::vector<uint8_t>& data);

  const FieldState& Field() const { return field_; }

 private:
  // Whether a focused field takes this key down; applies it to the copy and appends
  // what the framework then sends.
  bool TakeKey(int key, int mods, std::vector<DartReaction>& reactions);
  DartReaction EditingState() const;

  DartSideSettings settings_;
  FieldState field_;
};

}  // namespace standin::internal
