import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { App } from "./app.js";
import type { ServerConfig } from "./config.js";
import { openDatabase } from "./db.js";
import * as account from "./modules/account.js";
import * as auth from "./modules/auth.js";
import * as calls from "./modules/calls.js";
import * as conversations from "./modules/conversations.js";
import * as expressionPacks from "./modules/expressionPacks.js";
import * as publics from "./modules/publics.js";
import * as federation from "./modules/federation.js";
import * as federationJoin from "./modules/federationJoin.js";
import * as folders from "./modules/folders.js";
import * as dmEncryption from "./modules/dmEncryption.js";
import * as friends from "./modules/friends.js";
import * as guildAdmin from "./modules/guildAdmin.js";
import * as inbox from "./modules/inbox.js";
import * as guildManagement from "./modules/guildManagement.js";
import * as guilds from "./modules/guilds.js";
import * as host from "./modules/host.js";
import * as hostProvisioning from "./modules/hostProvisioning.js";
import * as mail from "./modules/mail.js";
import * as media from "./modules/media.js";
import * as messaging from "./modules/messaging.js";
import * as messageExtras from "./modules/messageExtras.js";
import * as messagingLive from "./modules/messagingLive.js";
import * as pins from "./modules/pins.js";
import * as sharedContent from "./modules/sharedContent.js";
import * as polls from "./modules/polls.js";
import * as presence from "./modules/presence.js";
import * as profile from "./modules/profile.js";
import * as push from "./modules/push.js";
import * as reports from "./modules/reports.js";
import * as search from "./modules/search.js";
import * as sessions from "./modules/sessions.js";
import * as storage from "./modules/storage.js";
import * as testControl from "./modules/testControl.js";
import * as uploads from "./modules/uploads.js";
import * as ws from "./modules/ws.js";
import type { RunningServer } from "./runningServer.js";
import { RuntimeState } from "./state.js";

// Order matters only where a module reads another's table at start.
const MODULES: { register(app: App): unknown }[] = [sessions, media, mail, profile, auth, account, reports, push, host, { register: (app: App) => hostProvisioning.register(app, startServer) }, federation, guilds, messaging, federationJoin, ws, messagingLive, storage, uploads, guildManagement, guildAdmin, calls, friends, presence, folders, messageExtras, polls, pins, conversations, expressionPacks, publics, sharedContent, dmEncryption, inbox, search];

export type { RunningServer } from "./runningServer.js";

export async function startServer(config: ServerConfig): Promise<RunningServer> {
  const db = openDatabase(config.dbPath);
  const app = new App(config, db, new RuntimeState(config));
  for (const m of MODULES) m.register(app);
  if (config.testControl) testControl.register(app);

  if (config.seedDemo) {
    const seed = async () => {
      await auth.createVerifiedUser(app, config.demoEmail.trim().toLowerCase(), config.demoUsername, config.demoPassword);
    };
    app.resetHooks.push(seed);
    await seed();
  }

  const server: Server = createServer((req, res) => {
    app.handle(req, res).catch((err: unknown) => {
      app.log.error("Http", `request failed: ${err instanceof Error ? err.message : String(err)}`);
      if (!res.headersSent) res.writeHead(500);
      res.end();
    });
  });
  server.on("upgrade", (req, socket, head) => {
    app.handleUpgrade(req, socket, head).catch(() => socket.destroy());
  });
  server.on("clientError", (_err, socket) => socket.destroy());

  await new Promise<void>((resolve, reject) => {
    server.once("error", reject);
    server.listen(config.port, config.bindHost, () => {
      server.off("error", reject);
      resolve();
    });
  });
  const port = (server.address() as AddressInfo).port;
  app.setBoundPort(port);

  let stopped: Promise<void> | null = null;
  return {
    app,
    port,
    baseUrl: app.baseUrl,
    stop() {
      stopped ??= new Promise<void>((resolve) => {
        for (const hook of app.stopHooks) hook();
        server.close(() => {
          db.close();
          resolve();
        });
        server.closeAllConnections();
      });
      return stopped;
    },
  };
}
