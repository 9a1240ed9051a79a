export const CJK_PACKAGES: string[];
export const OUTPUT: string;
export function cjkFaces(): string;
