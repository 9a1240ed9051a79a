#pragma once
// Per-frame stage times for the benchmarks, one line each on the wall clock (milliseconds), so
// they line up with the page's timeOrigin + now(). Off, and free, unless the environment's
// TUVIMO_TEST_CAPTURE_TRACE names a file to append to; the product's own log never gets them.

#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace tuvimo::screen_capture {

bool stage_trace_on();
double stage_trace_now_ms();
// "<what> <sequence> <time>…" with the times given.
void trace_stages(std::string_view what, std::uint32_t sequence, std::initializer_list<double> times);

}  // namespace tuvimo::screen_capture
