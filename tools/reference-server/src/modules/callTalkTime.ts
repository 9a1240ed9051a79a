// A call's talk time: only the time its media node answered counts. While a call is active the
// node its room lives on is probed at its ping address; a node that stops answering stops the
// clock at its last answer, and one that answers again starts it anew. The clients notice a dead
// node only after their reconnect attempts, and end the call later still.

export const PROBE_MS = 1_000;
const PROBE_TIMEOUT_MS = 1_500;

export class TalkClock {
  private countedMs = 0;
  /** Start of the interval being counted; null while the node does not answer. */
  private liveSince: number | null;
  private lastAnswer: number;
  private timer: NodeJS.Timeout | null = null;
  private probing = false;

  /** `probeUrl` names the ping address of the call's node now, or null while it has none. */
  constructor(
    private readonly probeUrl: () => string | null,
    private readonly now: () => number = Date.now,
    probeMs = PROBE_MS,
  ) {
    this.liveSince = this.lastAnswer = now();
    this.timer = setInterval(() => void this.probe(), probeMs);
    this.timer.unref();
  }

  get live(): boolean {
    return this.liveSince !== null;
  }

  private async probe(): Promise<void> {
    const url = this.probeUrl();
    if (this.probing || this.timer === null || url === null) return;
    this.probing = true;
    let answered = false;
    try {
      const res = await fetch(url, { signal: AbortSignal.timeout(PROBE_TIMEOUT_MS) });
      answered = res.ok;
    } catch {
      answered = false;
    } finally {
      this.probing = false;
    }
    if (this.timer === null) return;
    const at = this.now();
    if (answered) {
      this.lastAnswer = at;
      this.liveSince ??= at;
    } else if (this.liveSince !== null) {
      this.countedMs += Math.max(0, this.lastAnswer - this.liveSince);
      this.liveSince = null;
    }
  }

  /** Stops the probes; the whole seconds the call was carried. */
  stop(): number {
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
    if (this.liveSince !== null) this.countedMs += Math.max(0, this.now() - this.liveSince);
    this.liveSince = null;
    return Math.max(0, Math.round(this.countedMs / 1000));
  }
}
