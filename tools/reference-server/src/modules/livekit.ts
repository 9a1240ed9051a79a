// LiveKit access tokens and room administration for the call endpoints: tokens are minted with
// livekit-server-sdk against the media node's key and secret, which come from the environment
// (scripts/run makes a fresh pair for each start; there is no built-in secret).
import { AccessToken, RoomServiceClient, type VideoGrant } from "livekit-server-sdk";

export interface LivekitSettings {
  /** The media node's signal address, "ws://127.0.0.1:7880". */
  url: string;
  apiKey: string;
  apiSecret: string;
}

export function livekitSettings(env: NodeJS.ProcessEnv = process.env): LivekitSettings | null {
  const url = env.LIVEKIT_URL ?? "";
  const apiKey = env.LIVEKIT_API_KEY ?? "";
  const apiSecret = env.LIVEKIT_API_SECRET ?? "";
  if (!url || !apiKey || !apiSecret) return null;
  return { url, apiKey, apiSecret };
}

export interface JoinTokenRequest {
  room: string;
  identity: string;
  name?: string;
  /** JSON text the client reads (username, avatar_url, banner_url). */
  metadata?: string;
  /** Seconds; ten minutes by default, long enough to join, short enough to be worthless later. */
  ttlSeconds?: number;
  canPublish?: boolean;
  canSubscribe?: boolean;
}

/** A token that lets one identity join one room. */
export async function mintJoinToken(settings: LivekitSettings, req: JoinTokenRequest): Promise<string> {
  const at = new AccessToken(settings.apiKey, settings.apiSecret, {
    identity: req.identity,
    name: req.name,
    metadata: req.metadata,
    ttl: req.ttlSeconds ?? 600,
  });
  const grant: VideoGrant = {
    room: req.room,
    roomJoin: true,
    canPublish: req.canPublish ?? true,
    canSubscribe: req.canSubscribe ?? true,
    canPublishData: true,
  };
  at.addGrant(grant);
  return at.toJwt();
}

/** RoomService (remove a participant, mute a track, list participants) of the media node. */
export function roomService(settings: LivekitSettings): RoomServiceClient {
  return new RoomServiceClient(settings.url.replace(/^ws/, "http"), settings.apiKey, settings.apiSecret);
}
