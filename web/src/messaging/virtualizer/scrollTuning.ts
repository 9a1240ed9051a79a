// The virtualizer's thresholds and timings.
// Positions within this many pixels count as equal; read-backs match within READBACK_PX; a
// write lands clamped when it was more than CLAMP_PX beyond the maximum.
export const SAME_PX = 1.01;
export const READBACK_PX = 1.5;
export const CLAMP_PX = 0.5;
export const TAIL_MS = 150;
export const LATE_FLING_MS = 1000;
export const SAMPLE_WINDOW_MS = 200;
export const VELOCITY_WINDOW_MS = 40;
export const STILL_MOVING_PX_PER_MS = 0.05;
export const COMMAND_LIMIT_MS = 5000;
export const VIEWPORT_FALLBACK_PX = 600;
