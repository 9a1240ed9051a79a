export function mappedCodePoints(bytes: Uint8Array): number[];
export function drawnCodePoints(points: number[]): number[];
export function unicodeRange(points: number[]): string;
