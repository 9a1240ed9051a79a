// The capture scene's frame counter as a reader of its captured frames finds it: 24 cells of 32 px
// along the top row, white for a set bit, most significant first. Source text of an async
// function counter(frame) (a VideoFrame) for a worker, reading only the counter's rows.
export const SCENE_COUNTER = `
  const rect = { x: 0, y: 0, width: 768, height: 32 };
  const counter = async (frame) => {
    const bytes = new Uint8Array(frame.allocationSize({ rect }));
    const [plane] = await frame.copyTo(bytes, { rect });
    // Luma of a planar frame, else the green byte of a 4-byte pixel.
    const planar = /^(I4|NV)/.test(frame.format);
    const row = plane.offset + 16 * plane.stride;
    let n = 0;
    for (let bit = 0; bit < 24; bit++) {
      const x = bit * 32 + 16;
      n = n * 2 + (bytes[row + (planar ? x : x * 4 + 1)] > 127 ? 1 : 0);
    }
    return n;
  };`;
