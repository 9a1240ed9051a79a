import { ConfigError, parseArgs } from "./config.js";
import { StandIn } from "./server.js";

async function main(): Promise<void> {
  let config;
  try {
    config = parseArgs(process.argv.slice(2), process.env);
  } catch (e) {
    if (e instanceof ConfigError) {
      process.stderr.write(`${e.message}\n`);
      process.exit(2);
    }
    throw e;
  }
  const server = new StandIn(config);
  const port = await server.listen();
  server.log.info("Media", `listening on ws://127.0.0.1:${port} (node ${config.nodeId}${config.testControl ? ", test control on" : ""})`);
  let stopping = false;
  const stop = () => {
    if (stopping) return;
    stopping = true;
    server.log.info("Media", "shutting down");
    server.shutdown().finally(() => process.exit(0));
  };
  // A fault in one participant's media or signalling is logged; the node keeps serving the others.
  process.on("uncaughtException", (e) => server.log.error("Media", `uncaught: ${e.stack ?? e.message}`));
  process.on("unhandledRejection", (e) => server.log.error("Media", `unhandled: ${(e as Error)?.stack ?? String(e)}`));
  process.on("SIGTERM", stop);
  process.on("SIGINT", stop);
}

main().catch((e: unknown) => {
  process.stderr.write(`[Media] ${(e as Error).stack ?? String(e)}\n`);
  process.exit(1);
});
