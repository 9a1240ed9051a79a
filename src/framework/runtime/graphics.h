#pragma once
// How the web views are drawn. Without a GPU, Qt Quick's OpenGL path runs on Mesa's software
// rasterizer, which costs a core or two at idle and tens of MB; Qt Quick's own software scene
// graph draws the same frames for a fraction. Decided once at start, before any view exists.

#include <optional>
#include <string>
#include <string_view>

namespace tuvimo::framework {

enum class GraphicsPath { Hardware, Software };

struct GraphicsChoice {
  GraphicsPath path = GraphicsPath::Hardware;
  std::string reason;
};

// The pure part: a forced path (TUVIMO_GRAPHICS "software" or "opengl"), a Qt Quick backend the
// user asked for, the engine's flags, then the OpenGL renderer's name (nothing when no context
// could be made) decide.
GraphicsChoice choose_graphics(std::string_view forced, std::string_view chromium_flags, std::string_view quick_backend,
                               std::optional<std::string> (*probe_renderer)());

// The same choice where the settings alone decide it, without asking the driver; nothing otherwise.
std::optional<GraphicsChoice> choose_graphics_without_driver(std::string_view forced, std::string_view chromium_flags,
                                                             std::string_view quick_backend);

// Before the application object: where the settings alone choose the software path, the
// platform's OpenGL integration is not loaded at all (QT_XCB_GL_INTEGRATION=none, unless set).
// Answers whether it set the variable; once the application object exists,
// platform_prepared_for_graphics() takes it away again, so that programs started later keep theirs.
bool prepare_platform_for_graphics();
void platform_prepared_for_graphics();

// The engine's flags as the shell runs it: without a GPU its GPU process only composites in
// software, so it runs as a thread of ours instead of a process of its own (about 15 MB); all
// windows share one renderer unless the flags name a process model; the page's Blink features
// that this engine keeps behind a flag are on; and the renderer packs idle script sources with the
// cheaper of its two compressors.
std::string engine_flags_for(std::string_view chromium_flags);

// The flags with `feature` in the list of the switch `list_switch` (such as
// --enable-blink-features): added to the last such switch, or as a new one.
std::string with_listed(std::string_view chromium_flags, std::string_view list_switch, std::string_view feature);

// Probes the OpenGL driver when the flags leave it open, applies the choice and logs it once.
// Needs the application object.
GraphicsChoice apply_graphics_choice();

}  // namespace tuvimo::framework
