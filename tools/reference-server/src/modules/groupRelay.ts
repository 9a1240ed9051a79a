/** What the federated-pair module needs of the relay: a page, a frame sent, a stored file, a member's identity. */
export interface GroupRelay {
  page(channel: number, me: number, after: string): Record<string, unknown>;
  accept(channel: number, me: number, body: unknown, attachment?: Buffer): Promise<Record<string, unknown>>;
  attachment(channel: number, frameId: string): Buffer | null;
  /** Keeps the identity a member of another host has on its home host (its roster checked). */
  rememberRemote(userId: number, entry: unknown): Promise<void>;
}
