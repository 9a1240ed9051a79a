export interface StandInConfig {
  port: number;
  /** Always 127.0.0.1: this server is for this machine only. */
  bindHost: "127.0.0.1";
  apiKey: string;
  apiSecret: Buffer;
  testControl: boolean;
  quiet: boolean;
  /** Node id announced in the join answer's server info. */
  nodeId: string;
  /** Whether /rtc/v1 (one peer connection for both directions) is served; off, clients fall back to /rtc. */
  singlePeerConnection: boolean;
}

export class ConfigError extends Error {}

const USAGE = `Usage: node dist/main.js [options]
  --port <n>         port on 127.0.0.1 (0 = any free port; default 7880)
  --node-id <text>   node id announced to clients (default "stand-in")
  --test-control     mount the test-control API under /__test/
  --two-connections  refuse the single-connection path (/rtc/v1), as an older server does
  --quiet            no request log
The API key and secret come from the environment only (never the command line, which
other users can read): LIVEKIT_API_KEY and LIVEKIT_API_SECRET.`;

export function parseArgs(argv: string[], env: NodeJS.ProcessEnv): StandInConfig {
  const config = {
    port: 7880,
    bindHost: "127.0.0.1" as const,
    apiKey: env.LIVEKIT_API_KEY ?? "",
    apiSecret: Buffer.from(env.LIVEKIT_API_SECRET ?? "", "utf8"),
    testControl: false,
    quiet: false,
    nodeId: "stand-in",
    singlePeerConnection: true,
  };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    const value = (): string => {
      const v = argv[++i];
      if (v === undefined) throw new ConfigError(`${arg} needs a value\n${USAGE}`);
      return v;
    };
    switch (arg) {
      case "--port": {
        const n = Number(value());
        if (!Number.isInteger(n) || n < 0 || n > 65535) throw new ConfigError(`--port must be 0..65535\n${USAGE}`);
        config.port = n;
        break;
      }
      case "--node-id":
        config.nodeId = value();
        break;
      case "--test-control":
        config.testControl = true;
        break;
      case "--two-connections":
        config.singlePeerConnection = false;
        break;
      case "--quiet":
        config.quiet = true;
        break;
      case "--help":
        throw new ConfigError(USAGE);
      default:
        throw new ConfigError(`unknown option ${arg}\n${USAGE}`);
    }
  }
  if (!config.apiKey) throw new ConfigError(`LIVEKIT_API_KEY is not set\n${USAGE}`);
  if (config.apiSecret.length < 32) throw new ConfigError(`LIVEKIT_API_SECRET must be at least 32 characters\n${USAGE}`);
  return config;
}
