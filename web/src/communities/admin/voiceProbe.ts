// The ping of a voice server as the calls layer measures it; until it registers a probe, every
// server counts as unreachable.
type Probe = (node: { id: string; [k: string]: unknown }) => Promise<number | null>;

let probe: Probe = async () => null;

export function registerVoiceNodeProbe(next: Probe): void {
  probe = next;
}

export async function probeVoiceNode(node: { id: string; [k: string]: unknown }): Promise<number | null> {
  try {
    const ms = await probe(node);
    return typeof ms === 'number' && Number.isFinite(ms) ? ms : null;
  } catch {
    return null;
  }
}
