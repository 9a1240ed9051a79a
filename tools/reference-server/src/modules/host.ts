// What this host can do right now (files, media) and whether it is still being installed.
import type { App } from "../app.js";

export function register(app: App): void {
  app.router.get("/api/host/readiness", () => ({ ...app.state.readiness }), { auth: "required" });
}
