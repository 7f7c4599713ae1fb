// The live demo: the demo bundle's own scenario makes the stand-in engine open a text
// field and draw what the runner sends back. Real input from xdotool types, selects,
// copies and pastes; the frames the engine records say what it drew.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/bundle.hpp"
#include "tests/support/process.hpp"
#include "tests/support/record.hpp"
#include "tests/support/runner_test.hpp"
#include "tests/support/xserver.hpp"

namespace tarnex::testing {
namespace {

class DemoE2eTest : public RunnerE2eTest {
 protected:
  void SetUp() override {
    StartX();
    if (HasFatalFailure()) return;
    auto [bundle, err] = Bundle::Create();
    ASSERT_FALSE(err) << err.Text();
    bundle_ = std::move(bundle);
    ASSERT_FALSE(WriteDemoScenario());
    auto [app, app_err] = bundle_->Launch(*x_);
    ASSERT_FALSE(app_err) << app_err.Text();
    app_ = std::move(app);
    window_ = x_->WaitForWindowOf(app_->Pid());
    ASSERT_NE(window_, 0u) << app_->Stdout();
    Xdotool({"windowactivate", "--sync", XServer::Hex(window_)});
    // The client is set once the last of the scenario's text input calls is answered.
    ASSERT_NE(bundle_->Record().WaitFor([](const Json& e) {
      return KindOf(e) == "response" && NumberMember(e, "id") == 3;
    }),
              nullptr)
        << bundle_->Record().Text();
  }

  // The demo's scenario.json, recording into this test's files.
  flutter::Error WriteDemoScenario() {
    rapidjson::Document scenario;
    const std::string text =
        ReadFile(std::string(TARNEX_SOURCE_DIR) + "/demo/flutter_assets/scenario.json");
    scenario.Parse(text.c_str());
    if (scenario.HasParseError()) return flutter::Error("demo scenario is not JSON");
    const std::string dir = std::filesystem::path(bundle_->ControlPath()).parent_path();
    auto set = [&](const char* key, const std::string& value) {
      scenario[key].SetString(value.c_str(), static_cast<rapidjson::SizeType>(value.size()),
                              scenario.GetAllocator());
    };
    set("record", dir + "/record.jsonl");
    set("control", bundle_->ControlPath());
    return WriteFile(bundle_->AssetsDir() + "/scenario.json", ToJson(scenario));
  }

  // Waits for a frame whose view satisfies |match|.
  const Json* FrameShowing(const std::function<bool(const Json& view)>& match) {
    return bundle_->Record().WaitFor([&](const Json& e) {
      const Json* view = KindOf(e) == "frame" ? Member(e, "view") : nullptr;
      return view != nullptr && match(*view);
    });
  }
};

TEST_F(DemoE2eTest, DrawsTypingSelectingCopyingAndPasting) {
  Xdotool({"type", "--delay", "20", "hello brave world"});
  ASSERT_NE(FrameShowing([](const Json& v) {
              return StringMember(v, "text") == "hello brave world" &&
                     NumberMember(v, "selection_extent") == 17;
            }),
            nullptr)
      << bundle_->Record().Text();

  // The last word selected from the end backwards, copied, then pasted after a space.
  Xdotool({"key", "--clearmodifiers", "ctrl+shift+Left"});
  EXPECT_NE(FrameShowing([](const Json& v) {
              return NumberMember(v, "selection_base") == 17 &&
                     NumberMember(v, "selection_extent") == 12;
            }),
            nullptr);
  Xdotool({"key", "--clearmodifiers", "ctrl+c"});
  Xdotool({"key", "End"});
  Xdotool({"key", "space"});
  Xdotool({"key", "--clearmodifiers", "ctrl+v"});
  const Json* pasted = FrameShowing([](const Json& v) {
    return StringMember(v, "text") == "hello brave world world" &&
           NumberMember(v, "selection_base") == 23 && NumberMember(v, "selection_extent") == 23;
  });
  ASSERT_NE(pasted, nullptr) << bundle_->Record().Text();
  // The key of the paste, as the last raw key event drawn.
  EXPECT_NE(FrameShowing([](const Json& v) {
              return StringMember(v, "key").value_or("").find("V (86)") != std::string::npos;
            }),
            nullptr);
}

TEST_F(DemoE2eTest, DrawsThePointerItsButtonsAndTheCursorKind) {
  const std::string id = XServer::Hex(window_);
  Xdotool({"mousemove", "--window", id, "100", "120"});
  EXPECT_NE(FrameShowing([](const Json& v) {
              const Json* p = Member(v, "pointer");
              return p != nullptr && p->IsObject() && NumberMember(*p, "x") == 100 &&
                     NumberMember(*p, "y") == 120 && BoolMember(*p, "down") == false;
            }),
            nullptr)
      << bundle_->Record().Text();
  Xdotool({"mousedown", "1"});
  EXPECT_NE(FrameShowing([](const Json& v) {
              const Json* p = Member(v, "pointer");
              return p != nullptr && p->IsObject() && BoolMember(*p, "down") == true;
            }),
            nullptr);
  Xdotool({"mouseup", "1"});
  // The right button, with the buttons the runner sent.
  Xdotool({"mousedown", "3"});
  EXPECT_NE(FrameShowing([](const Json& v) {
              const Json* p = Member(v, "pointer");
              return p != nullptr && p->IsObject() && BoolMember(*p, "down") == true &&
                     NumberMember(*p, "buttons") == 2;
            }),
            nullptr);
  Xdotool({"mouseup", "3"});
  // The scenario asked for the text cursor, which the runner answered.
  EXPECT_NE(FrameShowing([](const Json& v) { return StringMember(v, "cursor") == "text"; }),
            nullptr);
  const Json* answer = bundle_->Record().WaitFor(
      [](const Json& e) { return KindOf(e) == "response" && NumberMember(e, "id") == 4; });
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(StringMember(*answer, "data"), std::string(2, '\0'));  // an empty success
}

}  // namespace
}  // namespace tarnex::testing
