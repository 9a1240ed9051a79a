// The shell's updater service: check, download and install a signed update package.
import { Channel, invoke } from './core';

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

export interface UpdateInfo {
  rid: number;
  version: string;
  currentVersion: string;
  date?: string | null;
  body?: string | null;
  /** The update manifest as the shell read it. */
  rawJson?: Record<string, unknown> | null;
}

export class Update {
  readonly rid: number;
  readonly version: string;
  readonly currentVersion: string;
  readonly date: string | null;
  readonly body: string | null;
  readonly rawJson: Record<string, unknown> | null;

  constructor(info: UpdateInfo) {
    this.rid = info.rid;
    this.version = info.version;
    this.currentVersion = info.currentVersion;
    this.date = info.date ?? null;
    this.body = info.body ?? null;
    this.rawJson = info.rawJson && typeof info.rawJson === 'object' ? info.rawJson : null;
  }

  private withProgress(command: string, onEvent?: (event: DownloadEvent) => void): Promise<void> {
    const channel = new Channel<DownloadEvent>(onEvent);
    return invoke<void>(`plugin:updater|${command}`, { rid: this.rid, onEvent: channel }).finally(() => channel.close());
  }

  download(onEvent?: (event: DownloadEvent) => void): Promise<void> {
    return this.withProgress('download', onEvent);
  }

  install(): Promise<void> {
    return invoke<void>('plugin:updater|install', { rid: this.rid });
  }

  downloadAndInstall(onEvent?: (event: DownloadEvent) => void): Promise<void> {
    return this.withProgress('download_and_install', onEvent);
  }
}

export interface CheckOptions {
  timeout?: number;
  headers?: Record<string, string>;
}

/** The available update, or null when the installed version is current. */
export async function check(options: CheckOptions = {}): Promise<Update | null> {
  const answer = await invoke<UpdateInfo | null>('plugin:updater|check', { ...options });
  if (!answer || typeof answer !== 'object' || typeof answer.version !== 'string') return null;
  return new Update(answer);
}
