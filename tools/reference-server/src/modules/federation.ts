// The host's identity (/federation/v1/manifest) and the public host catalogue (/federation/v1/hosts).
import { generateKeyPairSync, sign, type KeyObject } from "node:crypto";
import type { App } from "../app.js";

export const FEDERATION_PROTOCOL = "tuvimo-federation/1";

const signingKeys = new WeakMap<App, KeyObject>();

/** Signs bytes with the host's federation key (ed25519); answers the base64 signature. */
export function signAsHost(app: App, data: Buffer): string {
  const key = signingKeys.get(app);
  if (!key) throw new Error("federation key not set up");
  return sign(null, data, key).toString("base64");
}

export function register(app: App): void {
  // Only the public half is announced; the private key never leaves memory.
  const { publicKey, privateKey } = generateKeyPairSync("ed25519");
  signingKeys.set(app, privateKey);
  const publicKeyText = publicKey.export({ type: "spki", format: "der" }).subarray(-32).toString("base64");

  const selfEntry = () => ({
    hostname: app.hostname,
    login: app.hostname,
    display_name: app.config.displayName,
    country: app.config.country || null,
    verified: true,
    roles: { messages: true, voice: false, files: app.state.readiness.files },
    api_base_url: app.baseUrl,
  });

  app.router.get("/federation/v1/manifest", () => ({
    protocol: FEDERATION_PROTOCOL,
    hostname: app.hostname,
    login: app.hostname,
    display_name: app.config.displayName,
    public_key: publicKeyText,
    country: app.config.country || null,
    api_base_url: app.baseUrl,
  }));

  app.router.get("/federation/v1/hosts", () => ({ hosts: [selfEntry(), ...app.state.extraCatalogHosts] }));
}
