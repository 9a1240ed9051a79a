import { ConfigError, dataFolderSecret, parseConfig } from "./config.js";
import { startServer } from "./server.js";

async function main(): Promise<void> {
  let config;
  try {
    config = parseConfig(process.argv.slice(2));
    if (!config.jwtSecretGiven && config.dbPath !== ":memory:") config.jwtSecret = dataFolderSecret(config.dbPath);
  } catch (err) {
    if (err instanceof ConfigError) {
      process.stderr.write(`${err.message}\n`);
      process.exit(2);
    }
    throw err;
  }
  const running = await startServer(config);
  const { app } = running;
  const modes = [
    config.dbPath === ":memory:" ? "in-memory database" : `database ${config.dbPath}`,
    app.state.legacy ? "legacy host" : "modern host",
    app.state.registrationClosed ? "registration closed" : null,
    config.testControl ? "test control on" : null,
  ].filter(Boolean);
  app.log.info("Server", `Tuvimo reference server: ${modes.join(", ")}`);
  if (config.seedDemo) app.log.info("Server", `Demo account: ${config.demoEmail} / ${config.demoPassword}`);
  // Start-up helpers wait for this line; keep its form.
  if (config.publicUrl) app.log.info("Server", `Public address: ${running.baseUrl}`);
  app.log.info("Server", `Listening on http://127.0.0.1:${running.port}`);

  const shutdown = (): void => {
    void running.stop().then(() => process.exit(0));
    setTimeout(() => process.exit(0), 3000).unref();
  };
  process.on("SIGINT", shutdown);
  process.on("SIGTERM", shutdown);
}

main().catch((err: unknown) => {
  process.stderr.write(`[Server] failed to start: ${err instanceof Error ? err.message : String(err)}\n`);
  process.exit(1);
});
