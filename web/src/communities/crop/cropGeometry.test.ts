import { describe, expect, it } from 'vitest';
import { animatedCropSpec, clampOffset, clampScale, coverScale, frameSize, MAX_ZOOM_FACTOR, previewSize, stillDrawing } from './cropGeometry';

describe('crop geometry', () => {
  const area = { width: 600, height: 384 };

  it('frames: a 0.7 square for avatars, a 3:1 banner limited by the height, nothing for a zero area', () => {
    expect(frameSize(area, 'avatar')).toEqual({ width: 0.7 * 384, height: 0.7 * 384 });
    expect(frameSize(area, 'banner')).toEqual({ width: 510, height: 170 });
    const tall = frameSize({ width: 1000, height: 300 }, 'banner');
    expect(tall.height).toBeCloseTo(210);
    expect(tall.width).toBeCloseTo(630);
    expect(frameSize({ width: 0, height: 300 }, 'avatar')).toEqual({ width: 0, height: 0 });
  });

  it('a square image in the banner frame fills its width and moves only vertically', () => {
    const frame = frameSize(area, 'banner');
    const natural = { width: 1000, height: 1000 };
    const s = coverScale(frame, natural);
    expect(s).toBeCloseTo(frame.width / 1000);
    expect(clampOffset({ x: 50, y: 50 }, frame, natural, 0, s)).toEqual({ x: 0, y: 50 });
    expect(clampOffset({ x: 0, y: 9999 }, frame, natural, 0, s).y).toBeCloseTo((1000 * s - frame.height) / 2);
  });

  it('a turned 1000 × 500 image is covered as 500 × 1000', () => {
    const frame = { width: 300, height: 300 };
    expect(coverScale(frame, { width: 1000, height: 500 }, 0)).toBeCloseTo(0.6);
    expect(coverScale(frame, { width: 1000, height: 500 }, 90)).toBeCloseTo(0.6);
    expect(coverScale({ width: 510, height: 170 }, { width: 1000, height: 500 }, 90)).toBeCloseTo(1.02);
    expect(coverScale({ width: 510, height: 170 }, { width: 1000, height: 500 }, 0)).toBeCloseTo(0.51);
  });

  it('every zoom from the maximum back to the minimum keeps the frame covered', () => {
    const frame = frameSize(area, 'avatar');
    const natural = { width: 1600, height: 900 };
    const min = coverScale(frame, natural);
    let offset = { x: 1e6, y: -1e6 };
    for (let z = MAX_ZOOM_FACTOR * min * 2; z >= min / 2; z -= min / 7) {
      const s = clampScale(z, min);
      offset = clampOffset(offset, frame, natural, 0, s);
      expect(natural.width * s / 2 - Math.abs(offset.x)).toBeGreaterThanOrEqual(frame.width / 2 - 1e-9);
      expect(natural.height * s / 2 - Math.abs(offset.y)).toBeGreaterThanOrEqual(frame.height / 2 - 1e-9);
    }
  });

  it('a 4000 × 3000 photo previews at 1400 × 1050, small ones not at all; results draw from the full size', () => {
    expect(previewSize({ width: 4000, height: 3000 })).toEqual({ width: 1400, height: 1050 });
    expect(previewSize({ width: 1400, height: 10 })).toBeNull();
    const d = stillDrawing({ width: 256, height: 256 }, { x: 10, y: -4 }, 0.1, 90, 'avatar');
    expect(d).toMatchObject({ output: { width: 512, height: 512 }, shiftX: 20, shiftY: -8, scale: 0.2 });
    expect(stillDrawing({ width: 480, height: 160 }, { x: 0, y: 0 }, 1, 0, 'banner').output).toEqual({ width: 960, height: 320 });
  });

  it('the animated source rectangle: under the frame, inside the image, never enlarged', () => {
    const spec = animatedCropSpec({ width: 400, height: 300 }, { width: 200, height: 200 }, { x: 0, y: 0 }, 2, 'avatar');
    expect(spec).toEqual({ left: 150, top: 100, width: 100, height: 100, outputWidth: 100, outputHeight: 100 });
    const edge = animatedCropSpec({ width: 400, height: 300 }, { width: 200, height: 200 }, { x: 9999, y: -9999 }, 0.5, 'avatar');
    expect(edge).toMatchObject({ left: 0, top: 0, width: 400, height: 300, outputWidth: 512 * 0.5859375, outputHeight: 300 });
  });
});
