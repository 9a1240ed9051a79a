// Protected group conversations between browsers (one profile per member) through the reference
// server: every member joins the coordinator's group and reads the others, the codes agree, and a
// new member under strict trust makes a new group whose code must be verified again.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { code, openProtectedChannel as openProtected, ready, send, shows, status } from './protected-steps.mjs';
import { apiCall, freshUser, signedInWithHooks } from './sign-in-steps.mjs';

describe('protected group conversations', () => {
  let server;
  const clients = [];
  const pages = [];
  let group;
  const people = ['gann', 'gbob', 'gcat', 'gdan'].map((p) => freshUser(p));
  const marker = `group-${process.pid}-${Date.now()}`;

  before(async () => {
    let started;
    [server, ...started] = await Promise.all([startReferenceServer({ quiet: true }), startClient(), startClient(), startClient()]);
    clients.push(...started);
    const seeded = await server.control.seedMessaging({ users: people });
    people.forEach((p, i) => Object.assign(p, { id: seeded.users[i] }));
    const { token } = await server.control.signIn(people[0].email);
    group = (await apiCall(server, 'POST', '/api/conversations', { token, body: { title: 'Тайная группа', member_ids: [people[1].id, people[2].id] } })).channel_id;
    pages.push(...(await Promise.all(clients.map((c, i) => signedInWithHooks(c, server, people[i])))));
  });

  after(async () => {
    await Promise.all([...clients.map((c) => c.close()), server?.stop()]);
  });

  it('all three join the coordinator\'s group, read each other, and see one code', async () => {
    const [a, b, c] = pages;
    await Promise.all(pages.map((p) => openProtected(p, group)));
    await Promise.all(pages.map(ready));
    assert.equal(await a.locator('.protected-chat__title').textContent(), 'Зашифрованная группа');
    await send(a, `${marker} от Анны`);
    await Promise.all([shows(b, `${marker} от Анны`), shows(c, `${marker} от Анны`)]);
    await send(c, `${marker} от Кати`);
    await Promise.all([shows(a, `${marker} от Кати`), shows(b, `${marker} от Кати`)]);
    await send(b, `${marker} от Бори`);
    await Promise.all([shows(a, `${marker} от Бори`), shows(c, `${marker} от Бори`)]);
    // Authors are named in the group's list.
    await a.locator('[data-testid="protected-messages"] .message-author-name', { hasText: people[2].username }).first().waitFor();
    const codes = await Promise.all(pages.map(code));
    assert.match(codes[0], /^[0-9a-f]{4}( [0-9a-f]{4}){7}$/);
    assert.deepEqual(codes, [codes[0], codes[0], codes[0]]);
  });

  it('under strict trust a fourth member makes a new group whose code is verified again', async () => {
    const [a] = pages;
    const before = await code(a);
    // The switch follows the stored flag, so it turns on once the chat has stored it.
    await a.getByLabel('Требовать подтверждения устройств').click();
    await a.getByLabel('Код собеседника').waitFor();
    await a.getByLabel('Код собеседника').fill(before.replace(/ /g, '-').toUpperCase());
    await a.getByRole('button', { name: 'Подтвердить' }).click();
    await a.getByRole('button', { name: 'Устройства проверены' }).waitFor({ timeout: 30_000 });
    await send(a, `${marker} проверено`);

    const { token } = await server.control.signIn(people[0].email);
    await apiCall(server, 'POST', `/api/conversations/by-channel/${group}/members`, { token, body: { user_id: people[3].id } });
    clients.push(await startClient());
    const d = await signedInWithHooks(clients[3], server, people[3]);
    pages.push(d);
    await openProtected(d, group);
    await status(a).filter({ hasText: 'Подтвердите устройства для отправки.' }).waitFor({ timeout: 90_000 });
    const after = await a.locator('[data-testid="protected-code"]').textContent();
    assert.notEqual(after, before);
    await ready(d);
    assert.equal(await code(d), after);
    await a.getByLabel('Код собеседника').fill(after);
    await a.getByRole('button', { name: 'Подтвердить' }).click();
    await send(a, `${marker} вчетвером`);
    await Promise.all(pages.slice(1).map((p) => shows(p, `${marker} вчетвером`)));
  });
});
