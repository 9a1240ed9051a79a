// The findings the atlas knows of and lets pass in CI until their mend lands: each names what it
// waits for. This is the only place a finding may be excused; take an entry off once its mend is
// in (the CI run prints the entries it no longer sees).
//
// An entry: known(check, element, waitsFor, {by, screen}): `element` is the finding's element
// exactly; `by` the element lying over a covered control; `screen` (a regular expression) narrows
// it to some screens.
// Not a fault: beside a shown call dock below 1,440 px the member list the user opened lies over the
// chat's right edge (as below 1,100 px), so that the chat keeps its room; it covers what it lies over
// until it is closed.
const MEMBERS_BESIDE_DOCK = 'by design: the member list opened beside a call dock lies over the chat until it is closed';

const known = (check, element, waitsFor, { by = null, screen = null } = {}) => ({
  label: `${check} ${element}${by ? ` under ${by}` : ''}${screen ? ` on ${screen}` : ''} (${waitsFor})`,
  matches: (f) =>
    f.check === check && f.element === element && (!by || f.value.startsWith(`${by} at `)) && (!screen || screen.test(f.screen)),
});

export const KNOWN_FINDINGS = [
  ...['div.member-list', 'aside.member-panel', 'input.member-panel__search', 'p.member-panel__about'].flatMap((by) =>
    ['button.join-row__name', 'button.join-row__emoji', 'div.chat-message__actions > button', 'span.chat-markdown-mention', 'span.status-avatar'].map((element) =>
      known('covered', element, MEMBERS_BESIDE_DOCK, { by, screen: /voice-call/ }),
    ),
  ),
];

export const isKnown = (finding) => KNOWN_FINDINGS.some((k) => k.matches(finding));
