// The findings the atlas knows of and lets pass in CI until their mend lands: each names what it
// waits for. This is the only place a finding may be excused; take an entry off once its mend is
// in (the CI run prints the entries it no longer sees).
//
// An entry: known(check, element, waitsFor, {by, screen}): `element` is the finding's element
// exactly; `by` the element lying over a covered control; `screen` (a regular expression) narrows
// it to some screens.
const CALL_NARROW = 'screens-layout: below 1024 px the call sheet lies over the header, the rail and the composer';
const DRAWER_STAYS = 'screens-layout: below 1024 px the drawer stays open over the chat once a channel is chosen';
const TITLEBAR_EDGE = "screens-layout: the main screen's top edge lies over the lowest 2 px of the title bar's buttons";
const USER_PANEL_NARROW = 'screens-layout: below 1024 px the user panel lies over the composer';

const known = (check, element, waitsFor, { by = null, screen = null } = {}) => ({
  label: `${check} ${element}${by ? ` under ${by}` : ''}${screen ? ` on ${screen}` : ''} (${waitsFor})`,
  matches: (f) =>
    f.check === check && f.element === element && (!by || f.value.startsWith(`${by} at `)) && (!screen || screen.test(f.screen)),
});

export const KNOWN_FINDINGS = [
  known('covered', 'button.chat-open__shared-button', CALL_NARROW, { by: 'button.call-sheet__handle' }),
  known('covered', 'button.chat-view__drawer-toggle', CALL_NARROW, { by: 'button.call-sheet__handle' }),
  known('covered', 'button.guild-rail__add', CALL_NARROW, { by: 'div.call-panel__body' }),
  known('covered', 'button.guild-rail__guild', CALL_NARROW, { by: 'span.kit-icon__paint' }),
  known('covered', 'button.guild-rail__guild', CALL_NARROW, { by: 'header.call-panel__header' }),
  known('covered', 'button.guild-rail__guild', CALL_NARROW, { by: 'div.call-panel__body' }),
  known('covered', 'button.guild-rail__dm', CALL_NARROW, { by: 'button.call-sheet__handle' }),
  known('covered', 'button.join-row__emoji', CALL_NARROW, { by: 'div.call-panel__body' }),
  known('covered', 'button.join-row__name', CALL_NARROW, { by: 'div.call-panel__body' }),
  known('covered', 'button.member-panel__toggle', CALL_NARROW, { by: 'button.call-sheet__handle' }),
  known('covered', 'button.message-composer__button', CALL_NARROW, { by: 'div.voice-channel-controls' }),
  known('covered', 'button[data-testid="context-search-button"]', CALL_NARROW, { by: 'button.call-sheet__handle' }),
  known('covered', 'button[data-testid="global-search-button"]', CALL_NARROW, { by: 'button.call-sheet__handle' }),
  known('covered', 'button[data-testid="notification-bell"]', CALL_NARROW, { by: 'button.call-sheet__handle' }),
  known('covered', 'div.chat-message__actions > button', CALL_NARROW, { by: 'div.call-panel__body' }),
  known('covered', 'div.composer-editor', CALL_NARROW, { by: 'div.voice-channel-controls' }),
  known('covered', 'span.status-avatar', CALL_NARROW, { by: 'div.call-tile__audio' }),
  known('covered', 'span.chat-markdown-mention', CALL_NARROW, { by: 'div.call-panel__title' }),
  known('covered', 'div.chat-message__actions > button', CALL_NARROW, { by: 'header.call-panel__header' }),
  known('covered', 'span.chat-markdown-mention', CALL_NARROW, { by: 'div.call-panel__status' }),
  known('covered', 'div.chat-message__actions > button', DRAWER_STAYS, { by: 'div.channel-list__body' }),
  known('covered', 'span.status-avatar', DRAWER_STAYS, { by: 'div.channel-list__body' }),
  known('covered', 'span.chat-markdown-mention', DRAWER_STAYS, { by: 'header.channel-list__header' }),
  known('covered', 'button.join-row__emoji', DRAWER_STAYS, { by: 'div.channel-list__body' }),
  known('covered', 'button.join-row__name', DRAWER_STAYS, { by: 'nav.chat-side' }),
  known('covered', 'button.titlebar-button', TITLEBAR_EDGE, { by: 'div.chat-screen' }),
  known('covered', 'button.message-composer__button', USER_PANEL_NARROW, { by: 'button.user-panel__status' }),
  known('covered', 'div.composer-editor', USER_PANEL_NARROW, { by: 'section.user-panel' }),
];

export const isKnown = (finding) => KNOWN_FINDINGS.some((k) => k.matches(finding));
