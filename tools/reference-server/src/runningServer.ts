import type { App } from "./app.js";

/** A server listening in this process: its app, where it answers, and how to stop it. */
export interface RunningServer {
  app: App;
  port: number;
  baseUrl: string;
  stop(): Promise<void>;
}
