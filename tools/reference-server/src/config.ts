import { randomBytes } from "node:crypto";
import { linkSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

export interface ServerConfig {
  port: number;
  /** Always 127.0.0.1: this server is for this machine only. */
  bindHost: "127.0.0.1";
  dbPath: string;
  seedDemo: boolean;
  demoEmail: string;
  demoPassword: string;
  demoUsername: string;
  testControl: boolean;
  legacy: boolean;
  registrationClosed: boolean;
  requireVerification: boolean;
  /** Public base address; empty means http://127.0.0.1:<bound port>. */
  publicUrl: string;
  /** Host name announced in the manifest; empty means "127.0.0.1:<port>". */
  hostname: string;
  displayName: string;
  country: string;
  jwtSecret: Buffer;
  /** The secret came from a file or the environment (else it is random until `main` keeps one). */
  jwtSecretGiven: boolean;
  extraOrigins: string[];
  quiet: boolean;
  sessionTtlSeconds: number;
  mediaTicketTtlSeconds: number;
  /** Media nodes by id ("a" → "ws://127.0.0.1:7880"); none means LIVEKIT_URL alone, as node "default". */
  mediaNodes: { id: string; url: string }[];
}

export const PACKAGE_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");

export const DEFAULTS = {
  demoEmail: "demo@tuvimo.local",
  demoPassword: "tuvimo-demo",
  demoUsername: "demo",
  displayName: "Tuvimo Local",
  dbPath: path.join(PACKAGE_DIR, "data", "tuvimo.sqlite"),
  sessionTtlSeconds: 30 * 24 * 3600,
  mediaTicketTtlSeconds: 3600,
};

export class ConfigError extends Error {}

const MIN_SECRET = 32;

const USAGE = `Usage: node dist/main.js [options]
  --port <n>               port on 127.0.0.1 (0 = any free port; default 8787)
  --db <file>|:memory:     SQLite database (default data/tuvimo.sqlite)
  --seed-demo              create the demo account (and print its sign-in)
  --demo-email <e-mail>    demo account e-mail      (env TUVIMO_DEMO_EMAIL)
  --demo-password <text>   demo account password    (env TUVIMO_DEMO_PASSWORD)
  --demo-username <name>   demo account user name   (env TUVIMO_DEMO_USERNAME)
  --test-control           mount the test-control API under /__test/
  --legacy                 behave as a legacy host (no media tickets, socket token in the query)
  --registration-closed    refuse new accounts
  --no-verification        registration answers a session at once
  --public-url <url>       base address announced in the catalogue
  --hostname <name>        host name announced in the manifest
  --display-name <text>    display name announced in the manifest
  --country <code>         two-letter region code for the catalogue
  --jwt-secret-file <file> HS256 secret (else env TUVIMO_JWT_SECRET, else the file jwt-secret
                           beside a database file, made on first start; else random per start)
  --allow-origin <origin>  one more CORS origin (repeatable)
  --media-node <id>=<url>  a LiveKit media node (repeatable; key and secret from LIVEKIT_API_KEY
                           and LIVEKIT_API_SECRET; without it LIVEKIT_URL is the one node)
  --quiet                  no per-request log lines
`;

function envText(env: NodeJS.ProcessEnv, key: string): string | undefined {
  const v = env[key];
  return v !== undefined && v.trim() !== "" ? v : undefined;
}

export function parseConfig(argv: string[], env: NodeJS.ProcessEnv = process.env): ServerConfig {
  const cfg: ServerConfig = {
    port: 8787,
    bindHost: "127.0.0.1",
    dbPath: envText(env, "TUVIMO_DB") ?? DEFAULTS.dbPath,
    seedDemo: false,
    demoEmail: envText(env, "TUVIMO_DEMO_EMAIL") ?? DEFAULTS.demoEmail,
    demoPassword: envText(env, "TUVIMO_DEMO_PASSWORD") ?? DEFAULTS.demoPassword,
    demoUsername: envText(env, "TUVIMO_DEMO_USERNAME") ?? DEFAULTS.demoUsername,
    testControl: false,
    legacy: false,
    registrationClosed: false,
    requireVerification: true,
    publicUrl: "",
    hostname: "",
    displayName: DEFAULTS.displayName,
    country: "",
    jwtSecret: Buffer.alloc(0),
    jwtSecretGiven: false,
    extraOrigins: [],
    quiet: false,
    sessionTtlSeconds: DEFAULTS.sessionTtlSeconds,
    mediaTicketTtlSeconds: DEFAULTS.mediaTicketTtlSeconds,
    mediaNodes: [],
  };
  let secretFile: string | undefined;

  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i]!;
    const eq = arg.indexOf("=");
    const name = arg.startsWith("--") && eq > 0 ? arg.slice(0, eq) : arg;
    const inline = arg.startsWith("--") && eq > 0 ? arg.slice(eq + 1) : undefined;
    const value = (): string => {
      if (inline !== undefined) return inline;
      const next = argv[i + 1];
      if (next === undefined) throw new ConfigError(`${name} needs a value`);
      i++;
      return next;
    };
    switch (name) {
      case "--port": {
        const text = value();
        const n = Number(text);
        if (!/^\d+$/.test(text) || n > 65535) throw new ConfigError(`invalid port: ${text}`);
        cfg.port = n;
        break;
      }
      case "--db": cfg.dbPath = value(); break;
      case "--seed-demo": cfg.seedDemo = true; break;
      case "--demo-email": cfg.demoEmail = value(); break;
      case "--demo-password": cfg.demoPassword = value(); break;
      case "--demo-username": cfg.demoUsername = value(); break;
      case "--test-control": cfg.testControl = true; break;
      case "--legacy": cfg.legacy = true; break;
      case "--registration-closed": cfg.registrationClosed = true; break;
      case "--no-verification": cfg.requireVerification = false; break;
      case "--public-url": cfg.publicUrl = value().replace(/\/+$/, ""); break;
      case "--hostname": cfg.hostname = value().trim().toLowerCase(); break;
      case "--display-name": cfg.displayName = value(); break;
      case "--country": cfg.country = value().trim().toUpperCase(); break;
      case "--jwt-secret-file": secretFile = value(); break;
      case "--allow-origin": cfg.extraOrigins.push(value().replace(/\/+$/, "")); break;
      case "--media-node": {
        const text = value();
        const m = /^([A-Za-z0-9_-]{1,32})=(wss?:\/\/\S+)$/.exec(text);
        if (!m) throw new ConfigError(`invalid media node (id=ws://host:port): ${text}`);
        if (cfg.mediaNodes.some((n) => n.id === m[1])) throw new ConfigError(`media node named twice: ${m[1]}`);
        cfg.mediaNodes.push({ id: m[1]!, url: m[2]!.replace(/\/+$/, "") });
        break;
      }
      case "--quiet": cfg.quiet = true; break;
      case "--help": case "-h": throw new ConfigError(USAGE);
      default: throw new ConfigError(`unknown option: ${name}\n${USAGE}`);
    }
  }

  if (cfg.demoPassword.length < 8) throw new ConfigError("the demo password needs at least 8 characters");
  if (cfg.country && !/^[A-Z]{2}$/.test(cfg.country)) throw new ConfigError(`invalid country code: ${cfg.country}`);
  if (cfg.publicUrl && !/^https?:\/\//.test(cfg.publicUrl)) throw new ConfigError(`invalid public url: ${cfg.publicUrl}`);

  let secretText: string | undefined;
  if (secretFile) {
    secretText = readFileSync(secretFile, "utf8").trim();
  } else {
    secretText = envText(env, "TUVIMO_JWT_SECRET");
  }
  if (secretText !== undefined) {
    if (secretText.length < MIN_SECRET) throw new ConfigError(`the JWT secret needs at least ${MIN_SECRET} characters`);
    cfg.jwtSecret = Buffer.from(secretText, "utf8");
    cfg.jwtSecretGiven = true;
  } else {
    cfg.jwtSecret = randomBytes(32);
  }
  return cfg;
}

/**
 * The signing secret kept in the database's folder, so sessions outlive a restart: read when
 * present, else made once (only the user may read it). Concurrent first starts agree on one file.
 */
export function dataFolderSecret(dbPath: string): Buffer {
  const file = path.join(path.dirname(path.resolve(dbPath)), "jwt-secret");
  const read = (): Buffer => {
    const text = readFileSync(file, "utf8").trim();
    if (text.length < MIN_SECRET) throw new ConfigError(`${file}: the JWT secret needs at least ${MIN_SECRET} characters`);
    return Buffer.from(text, "utf8");
  };
  try {
    return read();
  } catch (err) {
    if ((err as NodeJS.ErrnoException).code !== "ENOENT") throw err;
  }
  const draft = `${file}.${process.pid}.${randomBytes(4).toString("hex")}`;
  writeFileSync(draft, `${randomBytes(32).toString("hex")}\n`, { mode: 0o600, flag: "wx" });
  try {
    linkSync(draft, file);
  } catch (err) {
    if ((err as NodeJS.ErrnoException).code !== "EEXIST") throw err;
  } finally {
    rmSync(draft, { force: true });
  }
  return read();
}

export { USAGE };
