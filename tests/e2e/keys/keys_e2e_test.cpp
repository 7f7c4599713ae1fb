// The framework first: every key goes to the Dart side, and the runner edits only what it
// leaves. The same editing session under each way the stand-in's Dart side answers key
// events (the framework of the first desktop hosts, today's, today's answering late) must
// end with the same text, and today's must see no edit of the runner for a key it took.
// A framework that never answers costs one bounded wait, an engine that cannot carry an
// answer none; Escape pops the route only when the framework leaves it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarnex/plugin/json.hpp"
#include "tests/support/record.hpp"
#include "tests/support/runner_test.hpp"
#include "tests/support/wait.hpp"
#include "tests/support/xserver.hpp"

namespace tarnex::testing {
namespace {

// The text field as the Dart side holds it: UTF-16 offsets.
struct Field {
  std::string text;
  int64_t base = 0;
  int64_t extent = 0;
  bool operator==(const Field&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Field& f) {
  return os << '"' << f.text << "\" " << f.base << ".." << f.extent;
}

// A method call on flutter/textinput: its method and, for an editing state, the state.
bool ReadState(const std::string& data, const char* method, Field& out) {
  std::string name;
  flutter::RawJSON args;
  if (flutter::plugin::DecodeJSON(flutter::plugin::JSONSource(data),
                                  {{"method", &name}, {"args", &args}}) ||
      name != method) {
    return false;
  }
  flutter::RawJSON state = args;
  if (std::string(method) == "TextInputClient.updateEditingState") {
    std::vector<flutter::RawJSON> list;
    if (flutter::plugin::DecodeJSON(args, &list) || list.size() != 2) return false;
    state = list[1];
  }
  return !flutter::plugin::DecodeJSON(state, {{"text", &out.text},
                                              {"selectionBase", &out.base},
                                              {"selectionExtent", &out.extent}});
}

const std::string kUpdate = "TextInputClient.updateEditingState";

class KeysE2eTest : public RunnerE2eTest {
 protected:
  // Each test starts the runner itself, with its scenario (Start).
  void SetUp() override {}

  // Starts the runner with the Dart side answering keys in |mode| and a focused, empty
  // text field.
  void Start(const std::string& mode, bool escape_handled = false) {
    scenario_.keys = mode;
    scenario_.key_delay_ms = 100;
    scenario_.escape_handled = escape_handled;
    scenario_.send = {
        DartMessage{"flutter/textinput",
                    R"({"method":"TextInput.setClient","args":[1,{"inputAction":"TextInputAction.done"}]})",
                    std::nullopt, true, 1001},
        DartMessage{"flutter/textinput",
                    R"({"method":"TextInput.setEditingState","args":{"text":"","selectionBase":0,"selectionExtent":0}})",
                    std::nullopt, true, 1002},
    };
    StartX();
    ASSERT_FALSE(HasFatalFailure());
    LaunchRunner();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(bundle_->Record().WaitFor([](const Json& e) {
      return KindOf(e) == "response" && NumberMember(e, "id") == 1002;
    }),
              nullptr);
    Xdotool({"windowactivate", "--sync", XServer::Hex(window_)});
  }

  // The Dart side's field after everything recorded so far: the runner's states and the
  // framework's own (TextInput.setEditingState), in the order they went.
  Field DartField() {
    Field field;
    for (const Json& e : bundle_->Record().Poll()) {
      const std::string kind = KindOf(e);
      if (StringMember(e, "channel").value_or("") != "flutter/textinput") continue;
      const std::string data = StringMember(e, "data").value_or("");
      if (kind == "message") ReadState(data, kUpdate.c_str(), field);
      if (kind == "deliver") ReadState(data, "TextInput.setEditingState", field);
    }
    return field;
  }

  void Expect(const std::string& step, const std::vector<std::string>& xdotool, const Field& want) {
    SCOPED_TRACE(step);
    Xdotool(xdotool);
    Field got;
    EXPECT_TRUE(WaitUntil([&] { return (got = DartField()) == want; }, kE2eTimeout))
        << "field " << got << ", want " << want;
  }

  // The editing session every mode must end alike, as a person expects it.
  void EditingSession() {
    Expect("type", {"type", "the quick brown fox"}, {"the quick brown fox", 19, 19});
    Expect("Control+Shift+Left selects the last word", {"key", "ctrl+shift+Left"},
           {"the quick brown fox", 19, 16});
    Xdotool({"key", "ctrl+c"});
    std::string clipboard;
    EXPECT_TRUE(WaitUntil([&] { return (clipboard = x_->Clipboard().value) == "fox"; },
                          kE2eTimeout))
        << "clipboard \"" << clipboard << '"';
    Expect("End", {"key", "End"}, {"the quick brown fox", 19, 19});
    Expect("Left", {"key", "Left"}, {"the quick brown fox", 18, 18});
    Expect("Backspace", {"key", "BackSpace"}, {"the quick brown fx", 17, 17});
    Expect("Delete", {"key", "Delete"}, {"the quick brown f", 17, 17});
    Expect("Control+V", {"key", "ctrl+v"}, {"the quick brown ffox", 20, 20});
    Expect("Control+A", {"key", "ctrl+a"}, {"the quick brown ffox", 0, 20});
    Expect("typing over the selection", {"type", "done"}, {"done", 4, 4});
  }

  // The runner's editing states sent right after the framework said it handled a key
  // (before the next key went out): each would be an edit made twice.
  std::vector<std::string> EditsAfterHandledKeys() {
    std::vector<std::string> doubled;
    bool after_handled = false;
    for (const Json& e : bundle_->Record().Poll()) {
      const std::string kind = KindOf(e);
      const std::string data = StringMember(e, "data").value_or("");
      if (kind == "reply" && StringMember(e, "channel") == "flutter/keyevent") {
        after_handled = data == R"({"handled":true})";
      } else if (kind == "message") {
        Field ignored;
        if (after_handled && ReadState(data, kUpdate.c_str(), ignored)) doubled.push_back(data);
        if (StringMember(e, "channel") == "flutter/keyevent") after_handled = false;
      }
    }
    return doubled;
  }

  // The messages the runner sent on |channel| whose data contains |part|.
  size_t Count(const std::string& channel, const std::string& part) {
    size_t n = 0;
    for (const std::string& m : SentOn(channel)) n += m.find(part) != std::string::npos;
    return n;
  }
};

class KeysSessionE2eTest : public KeysE2eTest,
                           public ::testing::WithParamInterface<const char*> {};

TEST_P(KeysSessionE2eTest, SameTextAndSelectionAsAPersonExpects) {
  Start(GetParam());
  ASSERT_FALSE(HasFatalFailure());
  EditingSession();
  EXPECT_EQ(EditsAfterHandledKeys(), std::vector<std::string>{});
  if (std::string(GetParam()) != "legacy") {
    // Only the characters are the runner's to insert: 19 + 4, and the removal of the
    // selection that the first typed-over character replaces.
    EXPECT_EQ(Count("flutter/textinput", kUpdate), 24u);
  }
  EXPECT_EQ(app_->Stdout().find("did not answer"), std::string::npos) << app_->Stdout();
}

INSTANTIATE_TEST_SUITE_P(Modes, KeysSessionE2eTest, ::testing::Values("legacy", "today", "late"),
                         [](const auto& info) { return std::string(info.param); });

// An engine without response handles cannot carry an answer back: every key goes out
// without a handle and the runner edits as it always did, at once.
TEST_F(KeysE2eTest, EngineWithoutResponseHandles_EditsAsBeforeWithoutWaiting) {
  engine_folder_ = "without_response_handles";
  Start("legacy");
  ASSERT_FALSE(HasFatalFailure());
  EditingSession();
  size_t keys = 0;
  for (const Json& e : bundle_->Record().Poll()) {
    if (KindOf(e) != "message" || StringMember(e, "channel") != "flutter/keyevent") continue;
    ++keys;
    EXPECT_EQ(BoolMember(e, "response_handle_null"), true) << ToJson(e);
  }
  EXPECT_GT(keys, 0u);
  EXPECT_EQ(app_->Stdout().find("did not answer"), std::string::npos) << app_->Stdout();
}

TEST_F(KeysE2eTest, NeverAnswered_TypingWorksAfterOneBoundedWaitAndTheWindowAnswers) {
  Start("never");
  ASSERT_FALSE(HasFatalFailure());
  Xdotool({"key", "a"});
  // The loop goes on while the first key waits for its answer.
  EXPECT_EQ(CallFromDart("nobody/listens", "ping"), "");
  Expect("typing", {"type", "bc"}, {"abc", 3, 3});
  Expect("Backspace", {"key", "BackSpace"}, {"ab", 2, 2});
  const std::string out = app_->Stdout();
  size_t lines = 0;
  for (size_t at = out.find("did not answer"); at != std::string::npos;
       at = out.find("did not answer", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 1u) << out;
}

struct EscapeCase {
  const char* name;
  const char* mode;
  bool escape_handled;
  size_t pops;
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class EscapeE2eTest : public KeysE2eTest, public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(EscapeE2eTest, PopsTheRouteOnlyWhenTheFrameworkLeavesIt) {
  Start(GetParam().mode, GetParam().escape_handled);
  ASSERT_FALSE(HasFatalFailure());
  Xdotool({"key", "Escape"});
  // The release goes out after the press is settled.
  EXPECT_TRUE(WaitUntil(
      [&] { return Count("flutter/keyevent", R"("keyCode":256,"type":"keyup")") == 1; },
      kE2eTimeout));
  EXPECT_EQ(Count("flutter/navigation", "popRoute"), GetParam().pops);
}

INSTANTIATE_TEST_SUITE_P(Answers, EscapeE2eTest,
                         ::testing::Values(EscapeCase{"HandledTrue", "today", true, 0},
                                           EscapeCase{"HandledFalse", "today", false, 1},
                                           EscapeCase{"Legacy", "legacy", false, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnex::testing
