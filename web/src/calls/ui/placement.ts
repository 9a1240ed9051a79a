// The placement flags the call and voice views share: expanded docks and put-away sheets.
export interface Placement {
  callExpanded: boolean;
  callSheetCollapsed: boolean;
  voiceExpanded: boolean;
  voiceSheetCollapsed: boolean;
  /** The voice sheet is shown and open (the voice view reports it). */
  voiceSheetOpen: boolean;
}

let placement: Placement = { callExpanded: false, callSheetCollapsed: false, voiceExpanded: false, voiceSheetCollapsed: false, voiceSheetOpen: false };
const listeners = new Set<() => void>();

export const getPlacement = () => placement;
export function setPlacement(patch: Partial<Placement>): void {
  const next = { ...placement, ...patch };
  if ((Object.keys(patch) as (keyof Placement)[]).every((k) => next[k] === placement[k])) return;
  placement = next;
  for (const l of [...listeners]) l();
}
export function subscribePlacement(listener: () => void): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

/** The back button's step: the open voice sheet first, then the open call sheet. */
export function collapseOpenSheet(now: { callOpen: boolean }): boolean {
  if (placement.voiceSheetOpen && !placement.voiceSheetCollapsed) {
    setPlacement({ voiceSheetCollapsed: true });
    return true;
  }
  if (now.callOpen && !placement.callSheetCollapsed) {
    setPlacement({ callSheetCollapsed: true });
    return true;
  }
  return false;
}
