#include "standin/demo_view.hpp"
#include "standin/internal.hpp"

namespace standin::internal {

namespace {

#if defined(_WIN32)
#define STANDIN_GLAPI __stdcall
#else
#define STANDIN_GLAPI
#endif

// The few GL 1.x entry points the picture needs, declared here so that the stand-in
// needs no GL headers or library: the host resolves them.
using GlViewport = void(STANDIN_GLAPI*)(int32_t, int32_t, int32_t, int32_t);
using GlClearColor = void(STANDIN_GLAPI*)(float, float, float, float);
using GlClear = void(STANDIN_GLAPI*)(uint32_t);
using GlToggle = void(STANDIN_GLAPI*)(uint32_t);
using GlScissor = void(STANDIN_GLAPI*)(int32_t, int32_t, int32_t, int32_t);
using GlBindFramebuffer = void(STANDIN_GLAPI*)(uint32_t, uint32_t);

constexpr uint32_t kColorBufferBit = 0x4000;
constexpr uint32_t kScissorTest = 0x0C11;
constexpr uint32_t kFramebuffer = 0x8D40;

struct Gl {
  GlViewport viewport = nullptr;
  GlClearColor clear_color = nullptr;
  GlClear clear = nullptr;
  GlToggle enable = nullptr;
  GlToggle disable = nullptr;
  GlScissor scissor = nullptr;
  GlBindFramebuffer bind_framebuffer = nullptr;  // optional: only for a framebuffer other than 0

  bool Complete() const { return viewport && clear_color && clear && enable && disable && scissor; }
};

template <class F>
void Resolve(const FlutterOpenGLRendererConfig& gl, void* user_data, const char* name, F& out) {
  out = reinterpret_cast<F>(gl.gl_proc_resolver(user_data, name));
}

// A rectangle in fractions of the surface, origin at the bottom left as GL has it.
struct Rect {
  float x, y, w, h;
  Color color;
};

// A recognisable picture at any size: a title bar, a centred square and three stripes.
constexpr Rect kPicture[] = {
    {0.0f, 0.875f, 1.0f, 0.125f, {0.13f, 0.59f, 0.95f}},
    {0.35f, 0.35f, 0.3f, 0.3f, {1.0f, 0.6f, 0.0f}},
    {0.0f, 0.0f, 1.0f / 3, 0.1f, {0.9f, 0.2f, 0.2f}},
    {1.0f / 3, 0.0f, 1.0f / 3, 0.1f, {0.2f, 0.8f, 0.3f}},
    {2.0f / 3, 0.0f, 1.0f / 3, 0.1f, {0.2f, 0.3f, 0.9f}},
};

}  // namespace

void Renderer::Start(const FlutterOpenGLRendererConfig& gl, void* user_data, Color background,
                     FrameDone done, Fault fault, DemoView* view) {
  gl_ = gl;
  user_data_ = user_data;
  background_ = background;
  done_ = std::move(done);
  fault_ = std::move(fault);
  view_ = view;
  stop_ = false;
  pending_ = true;  // the first frame, before any metrics
  if (view_ != nullptr) view_->Attach([this] { Redraw(); });
  thread_ = std::thread([this] { Loop(); });
}

void Renderer::Redraw() {
  {
    std::lock_guard lock(mutex_);
    pending_ = true;
  }
  wake_.notify_one();
}

void Renderer::RequestFrame(size_t width, size_t height) {
  {
    std::lock_guard lock(mutex_);
    width_ = width;
    height_ = height;
    pending_ = true;
  }
  wake_.notify_one();
}

void Renderer::Stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
  if (view_ != nullptr) view_->Detach();
}

void Renderer::Loop() {
  // A real engine asks for its resource context on a thread of its own; the answer
  // may be false, which only means there is none.
  if (gl_.make_resource_current != nullptr) {
    try {
      gl_.make_resource_current(user_data_);
    } catch (...) {
      fault_("renderer callback make_resource_current threw an exception");
    }
  }
  for (;;) {
    size_t width, height;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stop_ || pending_; });
      if (stop_) return;
      pending_ = false;
      width = width_;
      height = height_;
    }
    // The host's callbacks are C, which cannot unwind; one that throws anyway is a
    // breach, not the end of this thread.
    const char* callback = "";
    try {
      DrawFrame(width, height, callback);
    } catch (...) {
      fault_(std::string("renderer callback ") + callback + " threw an exception");
    }
  }
}

void Renderer::DrawFrame(size_t width, size_t height, const char*& callback) {
  callback = "make_current";
  if (!gl_.make_current(user_data_)) return;
  callback = "fbo_callback";
  const uint32_t fbo = gl_.fbo_callback(user_data_);

  // Resolved each frame: the host's resolver needs the context current, and unit tests
  // have none, so the resolver answers null and only the callbacks run.
  Gl f;
  callback = "gl_proc_resolver";
  Resolve(gl_, user_data_, "glViewport", f.viewport);
  Resolve(gl_, user_data_, "glClearColor", f.clear_color);
  Resolve(gl_, user_data_, "glClear", f.clear);
  Resolve(gl_, user_data_, "glEnable", f.enable);
  Resolve(gl_, user_data_, "glDisable", f.disable);
  Resolve(gl_, user_data_, "glScissor", f.scissor);
  Resolve(gl_, user_data_, "glBindFramebuffer", f.bind_framebuffer);

  const bool drawn = f.Complete();
  callback = "a GL function it resolved";
  std::optional<DrawnView> shown;
  if (view_ != nullptr) shown = view_->Snapshot();
  if (drawn) {
    if (f.bind_framebuffer != nullptr) f.bind_framebuffer(kFramebuffer, fbo);
    const auto w = static_cast<int32_t>(width);
    const auto h = static_cast<int32_t>(height);
    f.viewport(0, 0, w, h);
    f.clear_color(background_[0], background_[1], background_[2], 1.0f);
    f.clear(kColorBufferBit);
    f.enable(kScissorTest);
    auto fill = [&](int32_t x, int32_t y, int32_t rw, int32_t rh, const Color& color) {
      f.scissor(x, y, rw, rh);
      f.clear_color(color[0], color[1], color[2], 1.0f);
      f.clear(kColorBufferBit);
    };
    if (shown) {
      // The layout counts from the top left; GL from the bottom left.
      for (const ViewRect& r : LayoutView(*shown, w, h))
        fill(r.x, h - r.y - r.h, r.w, r.h, r.color);
    } else {
      for (const Rect& r : kPicture) {
        fill(static_cast<int32_t>(r.x * w), static_cast<int32_t>(r.y * h),
             static_cast<int32_t>(r.w * w), static_cast<int32_t>(r.h * h), r.color);
      }
    }
    f.disable(kScissorTest);
  }
  callback = "present";
  gl_.present(user_data_);
  callback = "clear_current";
  gl_.clear_current(user_data_);
  callback = "";
  done_(width, height, fbo, drawn, std::move(shown));
}

}  // namespace standin::internal
