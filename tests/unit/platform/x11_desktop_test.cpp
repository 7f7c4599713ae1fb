// The desktop connection against a real X server (Xvfb): other programs (xclip, a client
// of the test's own) reading the text it owns, the owner it knows from the server's
// reports, the window title, and the hand-over to a clipboard manager.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tarnex/desktop/x11/connection.hpp"
#include "tarnex/desktop/x11/xcb.hpp"
#include "tests/support/process.hpp"
#include "tests/support/wait.hpp"
#include "tests/support/xserver.hpp"

namespace flutter {
namespace {

using namespace tarnex::testing;

uint32_t Atom(xcb_connection_t* c, const char* name) {
  uint32_t atom = 0;
  const x11::AtomName names[] = {{name, &atom}};
  x11::InternAtoms(c, names);
  return atom;
}

// A window of a client of the test's own, on the first screen; made when this returns,
// so that other connections may use it.
uint32_t MakeWindow(xcb_connection_t* c) {
  const uint32_t window = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window,
                    xcb_setup_roots_iterator(xcb_get_setup(c)).data->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  return window;
}

class DesktopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto [server, err] = XServer::Start({.window_manager = false});
    ASSERT_FALSE(err) << err.Text();
    x = server.release();
  }
  static void TearDownTestSuite() { delete x; }

  void SetUp() override {
    auto [made_dir, dir_err] = TempDir::Create("tarnex-desktop");
    ASSERT_FALSE(dir_err) << dir_err.Text();
    dir = std::move(made_dir);
    auto [made, err] = x11::Connection::Open(x->Display());
    ASSERT_FALSE(err) << err.Text();
    desktop = std::move(made);
    other = xcb_connect(x->Display().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(other), 0);
  }
  void TearDown() override { xcb_disconnect(other); }

  // Writes the desktop's requests and waits until the server has made it the clipboard's
  // owner: the requests of another client are not ordered against ours.
  void FlushAndAwaitOwnership() {
    EXPECT_FALSE(desktop->Flush());
    const uint32_t ours = desktop->Owner().value;
    const uint32_t clipboard = Atom(other, "CLIPBOARD");
    EXPECT_TRUE(WaitUntil([&] {
      x11::Owned<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
          other, xcb_get_selection_owner(other, clipboard), nullptr));
      return reply && reply->owner == ours;
    }));
  }

  // Runs xclip reading the clipboard as |target| while the desktop answers, as the main
  // loop does; its output.
  std::string XclipReads(const std::string& target) {
    FlushAndAwaitOwnership();
    ProcessOptions options;
    options.argv = {"xclip", "-o", "-selection", "clipboard", "-t", target};
    options.env = x->ClientEnv();
    options.stdout_path = dir->Path() + "/xclip-out.txt";
    options.stderr_path = dir->Path() + "/xclip-err.txt";
    auto started = Process::Start(options);
    if (started.err) return started.err.Text();
    Process& xclip = *started.value;
    EXPECT_TRUE(WaitUntil([&] {
      desktop->Dispatch();
      return !xclip.Running();
    }));
    return xclip.Stdout();
  }

  static XServer* x;
  std::unique_ptr<TempDir> dir;
  std::unique_ptr<x11::Connection> desktop;
  xcb_connection_t* other = nullptr;
};
XServer* DesktopTest::x = nullptr;

TEST_F(DesktopTest, OtherProgramsGetOurTextAsTheyAsk) {
  struct Case {
    std::string text, target, read;
  };
  const Case cases[] = {
      {"héllo wörld", "UTF8_STRING", "héllo wörld"},
      {"héllo", "STRING", "h\xe9llo"},  // Latin-1
      {"日本 ok", "STRING", "?? ok"},   // what Latin-1 lacks
      {"héllo", "TEXT", "héllo"},
      {"", "UTF8_STRING", ""},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(desktop->Own(c.text));
    EXPECT_EQ(XclipReads(c.target), c.read) << c.target << " of " << c.text;
  }
  const std::string targets = XclipReads("TARGETS");
  for (const char* offered : {"TARGETS", "MULTIPLE", "UTF8_STRING", "STRING"}) {
    EXPECT_NE(targets.find(offered), std::string::npos) << targets;
  }
  // A target we do not offer is refused: xclip gets nothing.
  EXPECT_EQ(XclipReads("image/png"), "");
}

// A property of |window| as its type and bytes (for format 32, the 32-bit values).
std::pair<uint32_t, std::string> ReadProperty(xcb_connection_t* c, uint32_t window,
                                              uint32_t property) {
  x11::Owned<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr));
  if (!reply) return {0, ""};
  return {reply->type,
          std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      static_cast<size_t>(xcb_get_property_value_length(reply.get())))};
}

std::string Atoms(std::initializer_list<uint32_t> atoms) {
  return std::string(reinterpret_cast<const char*>(std::data(atoms)), atoms.size() * 4);
}

// A requestor that asks for several targets at once (MULTIPLE): it lists (target,
// property) pairs in a property of its window; each target we offer is converted into
// its property, each other pair gets None for its property, and the request succeeds.
TEST_F(DesktopTest, MultipleConvertsEachPairAndRefusesThoseWeDoNotOffer) {
  ASSERT_FALSE(desktop->Own("héllo"));
  FlushAndAwaitOwnership();
  const uint32_t window = MakeWindow(other);
  const uint32_t clipboard = Atom(other, "CLIPBOARD");
  const uint32_t multiple = Atom(other, "MULTIPLE");
  const uint32_t atom_pair = Atom(other, "ATOM_PAIR");
  const uint32_t utf8 = Atom(other, "UTF8_STRING");
  const uint32_t targets = Atom(other, "TARGETS");
  const uint32_t png = Atom(other, "image/png");
  const uint32_t pairs = Atom(other, "PAIRS");
  const uint32_t p[] = {Atom(other, "P1"), Atom(other, "P2"), Atom(other, "P3"), Atom(other, "P4")};

  // Asks for MULTIPLE into |property| (None: an obsolete requestor) and waits for the
  // answer while the desktop serves, as the main loop does; the property it names.
  auto ask = [&](uint32_t property) {
    xcb_convert_selection(other, window, clipboard, multiple, property, XCB_CURRENT_TIME);
    xcb_flush(other);
    std::optional<uint32_t> answered;
    EXPECT_TRUE(WaitUntil([&] {
      desktop->Dispatch();
      while (xcb_generic_event_t* e = xcb_poll_for_event(other)) {
        if ((e->response_type & 0x7f) == XCB_SELECTION_NOTIFY) {
          answered = reinterpret_cast<xcb_selection_notify_event_t*>(e)->property;
        }
        std::free(e);
      }
      return answered.has_value();
    }));
    return answered.value_or(0xFFFFFFFF);
  };

  const std::string asked =
      Atoms({utf8, p[0], XCB_ATOM_STRING, p[1], png, p[2], targets, p[3], utf8, XCB_ATOM_NONE});
  xcb_change_property(other, XCB_PROP_MODE_REPLACE, window, pairs, atom_pair, 32,
                      static_cast<uint32_t>(asked.size() / 4), asked.data());
  EXPECT_EQ(ask(pairs), pairs);
  EXPECT_EQ(ReadProperty(other, window, p[0]), std::make_pair(utf8, std::string("héllo")));
  EXPECT_EQ(ReadProperty(other, window, p[1]),
            std::make_pair(uint32_t{XCB_ATOM_STRING}, std::string("h\xe9llo")));
  EXPECT_EQ(ReadProperty(other, window, p[2]).first, uint32_t{XCB_ATOM_NONE});  // not set
  const std::string offered = ReadProperty(other, window, p[3]).second;
  EXPECT_EQ(offered.size() % 4, 0u);
  EXPECT_NE(offered.find(Atoms({utf8})), std::string::npos);
  // The pairs come back with None where a target was refused or named no property.
  EXPECT_EQ(ReadProperty(other, window, pairs),
            std::make_pair(atom_pair, Atoms({utf8, p[0], XCB_ATOM_STRING, p[1], png, XCB_ATOM_NONE,
                                             targets, p[3], utf8, XCB_ATOM_NONE})));

  // Without a property there is no list to read: refused.
  EXPECT_EQ(ask(XCB_ATOM_NONE), uint32_t{XCB_ATOM_NONE});
}

TEST_F(DesktopTest, OwnerIsKnownWithoutAskingAndOurOwnTakingIsNotUndoneByLateReports) {
  ASSERT_FALSE(desktop->Own("mine"));
  ASSERT_FALSE(desktop->Flush());
  ASSERT_FALSE(x->SetClipboard("theirs"));
  // xclip has made sure it owns the clipboard: the server's report is here by then.
  auto [owner, err] = desktop->Owner();
  ASSERT_FALSE(err) << err.Text();
  EXPECT_NE(owner, 0u);
  EXPECT_FALSE(desktop->OwnsClipboard());
  EXPECT_EQ(desktop->Text(), "");

  // Another client takes the clipboard and leaves at once; we take it back meanwhile.
  // The report that its owner has gone may come after our taking: it is stale then.
  const uint32_t clipboard = Atom(other, "CLIPBOARD");
  for (int round = 0; round < 20; ++round) {
    xcb_connection_t* brief = xcb_connect(x->Display().c_str(), nullptr);
    const uint32_t window = MakeWindow(brief);
    xcb_set_selection_owner(brief, window, clipboard, XCB_CURRENT_TIME);
    std::free(
        xcb_get_selection_owner_reply(brief, xcb_get_selection_owner(brief, clipboard), nullptr));
    xcb_disconnect(brief);
    ASSERT_FALSE(desktop->Own("mine " + std::to_string(round)));
    ASSERT_FALSE(desktop->Flush());
    // Until the server has seen both, and we its reports.
    std::free(
        xcb_get_selection_owner_reply(other, xcb_get_selection_owner(other, clipboard), nullptr));
    EXPECT_TRUE(WaitUntil([&] {
      auto [now, now_err] = desktop->Owner();
      return !now_err && now != 0 && desktop->OwnsClipboard();
    })) << "round "
        << round;
    EXPECT_EQ(desktop->Text(), "mine " + std::to_string(round));
    EXPECT_EQ(XclipReads("UTF8_STRING"), "mine " + std::to_string(round));
  }
}

TEST_F(DesktopTest, TitleIsLatin1WhereItFitsAndUtf8Always) {
  const uint32_t window = MakeWindow(other);
  struct Case {
    std::string title, wm_name_type;
  };
  const Case cases[] = {{"plain", "STRING"}, {"café", "STRING"}, {"日本", "UTF8_STRING"}};
  for (const Case& c : cases) {
    ASSERT_FALSE(desktop->SetTitle(window, c.title));
    ASSERT_FALSE(desktop->Flush());
    const auto props = x->Run({"xprop", "-id", std::to_string(window), "WM_NAME", "WM_ICON_NAME",
                               "_NET_WM_NAME", "_NET_WM_ICON_NAME"});
    ASSERT_EQ(props.status, 0) << props.err;
    for (const std::string& line :
         {"WM_NAME(" + c.wm_name_type + ")", "WM_ICON_NAME(" + c.wm_name_type + ")",
          std::string("_NET_WM_NAME(UTF8_STRING)"),
          std::string("_NET_WM_ICON_NAME(UTF8_STRING)")}) {
      EXPECT_NE(props.out.find(line), std::string::npos) << c.title << ": " << props.out;
    }
    if (c.title == "plain") {
      EXPECT_NE(props.out.find("\"plain\""), std::string::npos) << props.out;
    }
  }
}

// A clipboard manager of the test's own: it owns CLIPBOARD_MANAGER, and when asked to
// save the clipboard (SAVE_TARGETS) it reads the text as UTF8_STRING, then answers.
TEST_F(DesktopTest, HandOverGivesTheTextToAClipboardManager) {
  const uint32_t manager_selection = Atom(other, "CLIPBOARD_MANAGER");
  const uint32_t clipboard = Atom(other, "CLIPBOARD");
  const uint32_t utf8 = Atom(other, "UTF8_STRING");
  const uint32_t saved = Atom(other, "SAVED");
  const uint32_t window = MakeWindow(other);
  xcb_set_selection_owner(other, window, manager_selection, XCB_CURRENT_TIME);
  std::free(xcb_get_selection_owner_reply(other, xcb_get_selection_owner(other, manager_selection),
                                          nullptr));
  ASSERT_FALSE(desktop->Own("kept after exit"));
  ASSERT_FALSE(desktop->Flush());

  std::string got;
  std::thread manager([&] {
    xcb_selection_request_event_t save{};
    while (xcb_generic_event_t* e = xcb_wait_for_event(other)) {
      const bool request = (e->response_type & 0x7f) == XCB_SELECTION_REQUEST;
      if (request) save = *reinterpret_cast<xcb_selection_request_event_t*>(e);
      std::free(e);
      if (request) break;
    }
    xcb_convert_selection(other, window, clipboard, utf8, saved, XCB_CURRENT_TIME);
    xcb_flush(other);
    while (xcb_generic_event_t* e = xcb_wait_for_event(other)) {
      const bool notify = (e->response_type & 0x7f) == XCB_SELECTION_NOTIFY;
      std::free(e);
      if (notify) break;
    }
    xcb_get_property_reply_t* text = xcb_get_property_reply(
        other, xcb_get_property(other, 1, window, saved, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
        nullptr);
    if (text != nullptr) {
      got.assign(static_cast<const char*>(xcb_get_property_value(text)),
                 static_cast<size_t>(xcb_get_property_value_length(text)));
    }
    std::free(text);
    xcb_selection_notify_event_t done{};
    done.response_type = XCB_SELECTION_NOTIFY;
    done.requestor = save.requestor;
    done.selection = save.selection;
    done.target = save.target;
    done.property = save.property;
    done.time = save.time;
    xcb_send_event(other, 0, save.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&done));
    xcb_flush(other);
  });
  const auto start = std::chrono::steady_clock::now();
  desktop->HandOver(std::chrono::milliseconds(5000));
  const auto waited = std::chrono::steady_clock::now() - start;
  manager.join();
  EXPECT_EQ(got, "kept after exit");
  // It returned on the manager's answer, not at its bound.
  EXPECT_LT(waited, std::chrono::milliseconds(5000));
}

}  // namespace
}  // namespace flutter
