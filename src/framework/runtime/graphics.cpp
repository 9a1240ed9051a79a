#include "framework/runtime/graphics.h"

#include <QByteArray>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "framework/diagnostics/startup_timeline.h"

namespace tuvimo::framework {
namespace {

bool has_flag(std::string_view flags, std::string_view flag) {
  for (std::size_t at = flags.find(flag); at != std::string_view::npos; at = flags.find(flag, at + 1)) {
    const bool starts = at == 0 || flags[at - 1] == ' ';
    const std::size_t end = at + flag.size();
    if (starts && (end == flags.size() || flags[end] == ' ' || flags[end] == '=')) return true;
  }
  return false;
}

bool software_renderer_name(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  for (std::string_view marker : {"llvmpipe", "softpipe", "swrast", "software", "swiftshader", "swr"}) {
    if (name.find(marker) != std::string::npos) return true;
  }
  return false;
}

std::optional<std::string> probe_opengl_renderer() {
  QOffscreenSurface surface;
  surface.create();
  QOpenGLContext context;
  if (!context.create() || !context.makeCurrent(&surface)) return std::nullopt;
  const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
  std::string renderer = name ? name : "";
  context.doneCurrent();
  return renderer;
}

}  // namespace

std::optional<GraphicsChoice> choose_graphics_without_driver(std::string_view forced, std::string_view chromium_flags,
                                                             std::string_view quick_backend) {
  if (forced == "software") return GraphicsChoice{GraphicsPath::Software, "TUVIMO_GRAPHICS=software is set"};
  if (forced == "opengl") return GraphicsChoice{GraphicsPath::Hardware, "TUVIMO_GRAPHICS=opengl is set"};
  if (!quick_backend.empty()) {
    const bool software = quick_backend == "software";
    return GraphicsChoice{software ? GraphicsPath::Software : GraphicsPath::Hardware,
                          "QT_QUICK_BACKEND=" + std::string(quick_backend) + " is set"};
  }
  if (has_flag(chromium_flags, "--disable-gpu")) return GraphicsChoice{GraphicsPath::Software, "the GPU is disabled (--disable-gpu)"};
  return std::nullopt;
}

GraphicsChoice choose_graphics(std::string_view forced, std::string_view chromium_flags, std::string_view quick_backend,
                               std::optional<std::string> (*probe_renderer)()) {
  if (auto decided = choose_graphics_without_driver(forced, chromium_flags, quick_backend)) return *decided;
  const auto renderer = probe_renderer ? probe_renderer() : std::nullopt;
  if (!renderer) return {GraphicsPath::Software, "no OpenGL context could be made"};
  if (software_renderer_name(*renderer)) return {GraphicsPath::Software, "the OpenGL driver is a software one (" + *renderer + ")"};
  return {GraphicsPath::Hardware, "OpenGL renderer " + *renderer};
}

std::string with_listed(std::string_view chromium_flags, std::string_view list_switch, std::string_view feature) {
  std::string flags(chromium_flags);
  const std::string prefix = std::string(list_switch) + '=';
  // The engine keeps only the last copy of a switch, so the feature joins the last one given.
  std::size_t last = std::string::npos;
  for (std::size_t at = flags.find(prefix); at != std::string::npos; at = flags.find(prefix, at + 1)) {
    if (at == 0 || flags[at - 1] == ' ') last = at;
  }
  if (last == std::string::npos) {
    if (!flags.empty()) flags += ' ';
    return flags.append(prefix).append(feature);
  }
  const std::size_t value = last + prefix.size();
  const std::size_t end = std::min(flags.find(' ', value), flags.size());
  const std::string_view list = std::string_view(flags).substr(value, end - value);
  for (std::size_t from = 0; from <= list.size();) {
    const std::size_t comma = std::min(list.find(',', from), list.size());
    if (list.substr(from, comma - from) == feature) return flags;
    from = comma + 1;
  }
  flags.insert(end, (list.empty() ? "" : ",") + std::string(feature));
  return flags;
}

std::string engine_flags_for(std::string_view chromium_flags) {
  std::string flags(chromium_flags);
  if (has_flag(flags, "--disable-gpu") && !has_flag(flags, "--in-process-gpu")) flags += " --in-process-gpu";
  // Every window shows a page of our one origin: they share one renderer, so an extra window needs
  // no process of its own and finds the client's scripts already compiled there. A process model
  // the user chose stays.
  const bool model_chosen = std::ranges::any_of(
      std::initializer_list<std::string_view>{"--process-per-site", "--process-per-tab", "--site-per-process", "--single-process"},
      [&flags](std::string_view model) { return has_flag(flags, model); });
  if (!model_chosen) flags += flags.empty() ? "--process-per-site" : " --process-per-site";
  // Custom highlights (the message box's spelling underline) are still behind a flag in this engine.
  flags = with_listed(flags, "--enable-blink-features", "HighlightAPI");
  // The renderer compresses the page's script sources once they have gone unused for a while
  // (seconds after the first screen is up); with zlib that costs a core about 100 ms on the
  // client's scripts, with Snappy a fifth of it. A feature the user turns off stays off: the
  // engine reads the disabled list first.
  return with_listed(flags, "--enable-features", "UseSnappyForParkableStrings");
}

namespace {
std::string_view env(const char* name) {
  const char* v = std::getenv(name);
  return std::string_view(v ? v : "");
}
}  // namespace

bool prepare_platform_for_graphics() {
  const auto decided = choose_graphics_without_driver(env("TUVIMO_GRAPHICS"), env("QTWEBENGINE_CHROMIUM_FLAGS"),
                                                      env("QT_QUICK_BACKEND"));
  if (!decided || decided->path != GraphicsPath::Software || !env("QT_XCB_GL_INTEGRATION").empty()) return false;
  // Nothing will draw with OpenGL, yet the application object would make a shared context at
  // once, loading the driver (Mesa's rasterizer with LLVM: tens of MB and a slower start).
  qputenv("QT_XCB_GL_INTEGRATION", "none");
  return true;
}

void platform_prepared_for_graphics() {
  // Read while the application object was made; the programs the shell starts (a file manager,
  // a browser) keep their own OpenGL.
  qunsetenv("QT_XCB_GL_INTEGRATION");
}

GraphicsChoice apply_graphics_choice() {
  GraphicsChoice choice = choose_graphics(env("TUVIMO_GRAPHICS"), env("QTWEBENGINE_CHROMIUM_FLAGS"),
                                          env("QT_QUICK_BACKEND"), probe_opengl_renderer);
  if (choice.path == GraphicsPath::Software) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  // Read by the engine when it starts, which is after this (the first profile).
  const std::string flags = engine_flags_for(env("QTWEBENGINE_CHROMIUM_FLAGS"));
  if (flags != env("QTWEBENGINE_CHROMIUM_FLAGS")) qputenv("QTWEBENGINE_CHROMIUM_FLAGS", QByteArray::fromStdString(flags));
  if (!flags.empty()) std::printf("[Shell] engine flags: %s\n", flags.c_str());
  std::printf("[Shell] drawing with %s: %s\n",
              choice.path == GraphicsPath::Software ? "Qt Quick's software renderer" : "OpenGL", choice.reason.c_str());
  std::fflush(stdout);
  startup_mark("graphics chosen", choice.reason);
  return choice;
}

}  // namespace tuvimo::framework
