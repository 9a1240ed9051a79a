// Federated protected pairs between hosts. The host keeping a direct conversation with an account
// of another host relays its protected chat (dmEncryptionGroups.ts); the other member's home host
// passes that member's reads and frames on to it. Each call carries an assertion signed with the
// home host's federation key: who the member is there, the relay's conversation, the operation,
// the SHA-256 of the body and the member's current identity. The relay checks the signature
// against the key the home host's own manifest announces, acts as that member's account here,
// and keeps the identity (its roster checked) for the other member's pages.
//
// A member's handoffs are kept by its home host alone. The relay reads those of a member of
// another host back from that host (POST /federation/v1/dm-handoffs) under an assertion of the
// same kind signed with the relay's key, which the home host checks against the manifest of the
// host it linked the conversation to; a home host reads the relay's members' handoffs from the
// relay with an ordinary relayed call.
import { createHash, randomBytes } from "node:crypto";
import { readBody, type App } from "../app.js";
import { HttpError, badRequest, forbidden, notFound } from "../http/errors.js";
import type { DmIdentities } from "./dmEncryptionFrames.js";
import type { GroupRelay } from "./groupRelay.js";
import { ATTACHMENT_CIPHERTEXT_MAX, isRevisionNumber, splitAttachmentBody } from "./dmEncryptionRelay.js";
import { signAsHost } from "./federation.js";
import { baseBelongsTo, federatedAccountOf, originOf, verifyAssertion, type FederatedDmLink } from "./federationJoin.js";
import { channelById, isParticipant } from "./messaging.js";
import { fetchManifest, manifestNames, withoutTrailingSlash } from "./remoteHosts.js";

const PATH = "/federation/v1/dm-relay";
const HANDOFFS_PATH = "/federation/v1/dm-handoffs";
// More handoffs than any identity makes in practice; a longer answer is a fault of the other host.
const HANDOFFS_MAX = 1000;
const ASSERTION_MAX_AGE_S = 300;
const RELAY_TIMEOUT_MS = 20_000;
const BODY_MAX = 4 + 128 * 1024 + ATTACHMENT_CIPHERTEXT_MAX;
const OPS = new Set(["page", "frame", "attachment-frame", "attachment", "handoffs"]);
const HOST_NAME = /^[a-z0-9_.:-]{1,253}$/;
const unavailable = () => new HttpError(502, "dm_federated_host_unavailable");

interface RelayAssertion {
  v: 1;
  home_host: string;
  home_api_base_url: string;
  origin_user_id: number;
  relay_host: string;
  channel_id: number;
  op: string;
  after?: string;
  frame_id?: string;
  /** For "handoffs": the member of the relay host whose handoffs are read, and since which revision. */
  user_id?: number;
  since?: number;
  entry: unknown;
  body_sha256: string;
  iat: number;
  nonce: string;
}

/** The relay's call back to a member's home host for that member's handoffs. */
interface HandoffsAssertion {
  v: 1;
  purpose: "dm-handoffs";
  relay_host: string;
  home_host: string;
  channel_id: number;
  user_id: number;
  since: number;
  iat: number;
  nonce: string;
}

const sha256 = (data: Buffer) => createHash("sha256").update(data).digest("base64url");
const positive = (v: unknown): v is number => Number.isSafeInteger(v) && (v as number) > 0;

function parseAssertion(text: string): RelayAssertion {
  let a: Partial<RelayAssertion>;
  try {
    a = JSON.parse(Buffer.from(text, "base64url").toString("utf8")) as Partial<RelayAssertion>;
  } catch {
    throw badRequest("Malformed assertion");
  }
  const ok = !!a && a.v === 1 && typeof a.home_host === "string" && HOST_NAME.test(a.home_host) && typeof a.home_api_base_url === "string" &&
    positive(a.origin_user_id) && typeof a.relay_host === "string" && positive(a.channel_id) && typeof a.op === "string" && OPS.has(a.op) &&
    (a.after === undefined || (typeof a.after === "string" && /^(0|[1-9][0-9]{0,18})$/.test(a.after))) &&
    (a.frame_id === undefined || (typeof a.frame_id === "string" && a.frame_id.length <= 64)) &&
    (a.op === "handoffs" ? positive(a.user_id) && isRevisionNumber(a.since) : a.user_id === undefined && a.since === undefined) &&
    typeof a.body_sha256 === "string" && typeof a.iat === "number" && typeof a.nonce === "string" && a.nonce.length <= 64;
  if (!ok) throw badRequest("Malformed assertion");
  return a as RelayAssertion;
}

function parseHandoffsAssertion(text: string): HandoffsAssertion {
  let a: Partial<HandoffsAssertion>;
  try {
    a = JSON.parse(Buffer.from(text, "base64url").toString("utf8")) as Partial<HandoffsAssertion>;
  } catch {
    throw badRequest("Malformed assertion");
  }
  const ok = !!a && a.v === 1 && a.purpose === "dm-handoffs" && typeof a.relay_host === "string" && HOST_NAME.test(a.relay_host) &&
    typeof a.home_host === "string" && positive(a.channel_id) && positive(a.user_id) && isRevisionNumber(a.since) &&
    typeof a.iat === "number" && typeof a.nonce === "string" && a.nonce.length <= 64;
  if (!ok) throw badRequest("Malformed assertion");
  return a as HandoffsAssertion;
}

/** A list of handoffs as another host answers it: an array of records, not absurdly long. */
function handoffList(body: Record<string, unknown>): unknown[] {
  const list = body.handoffs;
  if (!Array.isArray(list) || list.length > HANDOFFS_MAX || list.some((h) => !h || typeof h !== "object" || Array.isArray(h))) throw unavailable();
  return list;
}

export function registerFederatedPairs(app: App, ids: DmIdentities, relay: GroupRelay) {
  const seenNonces = new Map<string, number>();
  app.resetHooks.push(() => seenNonces.clear());
  const self = () => app.hostname.toLowerCase();

  /** A fresh assertion may be used once: refuses an old one or one seen before. */
  function checkFresh(a: { iat: number; nonce: string }, now: number) {
    if (Math.abs(now - a.iat) > ASSERTION_MAX_AGE_S) throw forbidden("Assertion expired");
    for (const [nonce, at] of seenNonces) if (at < now - ASSERTION_MAX_AGE_S * 2) seenNonces.delete(nonce);
    if (seenNonces.has(a.nonce)) throw forbidden("Assertion already used");
  }

  // Relay side: a member of another host, vouched for by its home host.
  app.router.post(
    PATH,
    async (ctx) => {
      const text = ctx.header("x-tuvimo-relay-assertion") ?? "";
      const signature = ctx.header("x-tuvimo-relay-signature") ?? "";
      const a = parseAssertion(text);
      const now = Math.floor(Date.now() / 1000);
      if (Math.abs(now - a.iat) > ASSERTION_MAX_AGE_S) throw forbidden("Assertion expired");
      if (a.relay_host !== self()) throw forbidden("Assertion is for another host");
      if (a.home_host === self()) throw forbidden("Assertion from this host");
      if (!baseBelongsTo(a.home_api_base_url, a.home_host)) throw forbidden("Home address does not belong to the home host");
      checkFresh(a, now);
      const manifest = await fetchManifest(withoutTrailingSlash(a.home_api_base_url));
      if (!manifestNames(manifest).includes(a.home_host) || !verifyAssertion(manifest, Buffer.from(text, "base64url"), signature))
        throw forbidden("Bad assertion signature");
      seenNonces.set(a.nonce, now);
      const body = await readBody(ctx.req, BODY_MAX);
      if (sha256(body) !== a.body_sha256) throw badRequest("Body does not match the assertion");

      if (!ids.enabled()) throw notFound();
      const member = federatedAccountOf(app, a.home_host, a.origin_user_id);
      if (member === null || channelById(app, a.channel_id)?.type !== "dm" || !isParticipant(app, a.channel_id, member))
        throw notFound("Conversation not found");
      await relay.rememberRemote(member, a.entry);

      if (a.op === "page") return relay.page(a.channel_id, member, a.after ?? "0");
      if (a.op === "handoffs") {
        // Only this host keeps the handoffs of its own accounts.
        if (originOf(app, a.user_id!) || !isParticipant(app, a.channel_id, a.user_id!)) throw notFound("Member not found");
        return { handoffs: ids.handoffs(a.user_id!, a.since!) };
      }
      if (a.op === "frame") {
        let frame: unknown;
        try {
          frame = JSON.parse(body.toString("utf8"));
        } catch {
          throw badRequest("invalid_dm_frame");
        }
        return { frame: await relay.accept(a.channel_id, member, frame) };
      }
      if (a.op === "attachment-frame") {
        const { frame, ciphertext } = splitAttachmentBody(body);
        return { frame: await relay.accept(a.channel_id, member, frame, ciphertext) };
      }
      const data = relay.attachment(a.channel_id, String(a.frame_id));
      if (!data) throw notFound("Attachment not found");
      ctx.res.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": String(data.length), "Cache-Control": "no-store" });
      ctx.res.end(data);
    },
    { stream: true },
  );

  // Home side: the relay asks for the handoffs of a member of this host in a conversation it keeps.
  app.router.post(HANDOFFS_PATH, async (ctx) => {
    const text = ctx.header("x-tuvimo-relay-assertion") ?? "";
    const signature = ctx.header("x-tuvimo-relay-signature") ?? "";
    const a = parseHandoffsAssertion(text);
    const now = Math.floor(Date.now() / 1000);
    if (a.home_host !== self()) throw forbidden("Assertion is for another host");
    if (a.relay_host === self()) throw forbidden("Assertion from this host");
    checkFresh(a, now);
    // The relay is reached where this host linked the conversation to it, never where the caller says.
    const link = app.db.prepare("SELECT channel_id, relay_api_base_url FROM federated_dm_links WHERE relay_host = ? AND relay_channel_id = ?")
      .get(a.relay_host, a.channel_id) as { channel_id: number; relay_api_base_url: string } | undefined;
    if (!link || !baseBelongsTo(link.relay_api_base_url, a.relay_host)) throw forbidden("No conversation is kept on that host");
    const manifest = await fetchManifest(withoutTrailingSlash(link.relay_api_base_url));
    if (!manifestNames(manifest).includes(a.relay_host) || !verifyAssertion(manifest, Buffer.from(text, "base64url"), signature))
      throw forbidden("Bad assertion signature");
    seenNonces.set(a.nonce, now);

    if (!ids.enabled()) throw notFound();
    if (originOf(app, a.user_id) || !isParticipant(app, link.channel_id, a.user_id)) throw notFound("Conversation not found");
    return { handoffs: ids.handoffs(a.user_id, a.since) };
  });

  /** POSTs a signed assertion (and a body) to another host; a refusal there reaches the caller as it is. */
  async function signedCall(url: string, assertion: RelayAssertion | HandoffsAssertion, body = Buffer.alloc(0)): Promise<Response> {
    const payload = Buffer.from(JSON.stringify(assertion), "utf8");
    let res: Response;
    try {
      res = await fetch(url, {
        method: "POST",
        headers: { "Content-Type": "application/octet-stream", "X-Tuvimo-Relay-Assertion": payload.toString("base64url"), "X-Tuvimo-Relay-Signature": signAsHost(app, payload) },
        body,
        redirect: "error",
        signal: AbortSignal.timeout(RELAY_TIMEOUT_MS),
      });
    } catch {
      throw unavailable();
    }
    if (res.status >= 400 && res.status < 500) {
      const answer = (await res.json().catch(() => null)) as { error?: unknown } | null;
      // The relay's refusals of the frame itself reach the member as they are.
      throw new HttpError(res.status, typeof answer?.error === "string" ? answer.error : "dm_federated_host_unavailable");
    }
    if (res.status !== 200) throw unavailable();
    return res;
  }

  // Home side: a member's call, passed on to the host keeping the conversation.
  function call(link: FederatedDmLink, me: number, op: string, extra: { after?: string; frame_id?: string; user_id?: number; since?: number },
    body = Buffer.alloc(0)): Promise<Response> {
    const assertion: RelayAssertion = {
      v: 1, home_host: self(), home_api_base_url: app.baseUrl, origin_user_id: me, relay_host: link.relay_host, channel_id: link.relay_channel_id,
      op, ...extra, entry: ids.entry(me), body_sha256: sha256(body), iat: Math.floor(Date.now() / 1000), nonce: randomBytes(12).toString("base64url"),
    };
    return signedCall(`${withoutTrailingSlash(link.relay_api_base_url)}${PATH}`, assertion, body);
  }
  const json = async (res: Response) => {
    const body = (await res.json().catch(() => null)) as Record<string, unknown> | null;
    if (!body || typeof body !== "object") throw unavailable();
    return body;
  };

  return {
    /** The relay's page, each member also named by its account on this host. */
    async page(link: FederatedDmLink, me: number, after: string) {
      const page = await json(await call(link, me, "page", { after }));
      if (Array.isArray(page.participants)) {
        page.participants = page.participants.map((p: Record<string, unknown>) => {
          if (!p || typeof p !== "object" || typeof p.home_host !== "string" || !positive(p.user_id)) return p;
          const local = p.home_host === self() ? p.user_id : federatedAccountOf(app, p.home_host, p.user_id);
          const { local_user_id: _relayOwn, ...rest } = p;
          return local === null ? rest : { ...rest, local_user_id: local };
        });
      }
      return page;
    },
    frame: async (link: FederatedDmLink, me: number, frame: unknown) =>
      (await json(await call(link, me, "frame", {}, Buffer.from(JSON.stringify(frame ?? null), "utf8")))).frame as Record<string, unknown>,
    async attachmentFrame(link: FederatedDmLink, me: number, frame: unknown, ciphertext: Buffer) {
      const head = Buffer.from(JSON.stringify(frame), "utf8");
      const length = Buffer.alloc(4);
      length.writeUInt32BE(head.length, 0);
      return (await json(await call(link, me, "attachment-frame", {}, Buffer.concat([length, head, ciphertext])))).frame as Record<string, unknown>;
    },
    /** Home side: the handoffs of the relay's own member `user` (its id there), read from the relay. */
    handoffs: async (link: FederatedDmLink, me: number, user: number, since: number) =>
      handoffList(await json(await call(link, me, "handoffs", { user_id: user, since }))),
    /** Relay side: the handoffs of the member of another host that `standIn` stands for, read from its home host. */
    async homeHandoffs(standIn: number, channel: number, since: number) {
      const origin = originOf(app, standIn);
      if (!origin || !baseBelongsTo(origin.home_api_base_url, origin.home_host)) throw unavailable();
      const assertion: HandoffsAssertion = {
        v: 1, purpose: "dm-handoffs", relay_host: self(), home_host: origin.home_host, channel_id: channel, user_id: origin.origin_user_id, since,
        iat: Math.floor(Date.now() / 1000), nonce: randomBytes(12).toString("base64url"),
      };
      return handoffList(await json(await signedCall(`${withoutTrailingSlash(origin.home_api_base_url)}${HANDOFFS_PATH}`, assertion)));
    },
    async attachment(link: FederatedDmLink, me: number, frameId: string) {
      const res = await call(link, me, "attachment", { frame_id: frameId });
      const data = Buffer.from(await res.arrayBuffer());
      if (String(data.length) !== res.headers.get("content-length")) throw unavailable();
      return data;
    },
  };
}
