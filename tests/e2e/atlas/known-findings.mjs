// The findings the atlas knows of and lets pass in CI until their mend lands: each names what it
// waits for. This is the only place a finding may be excused; take an entry off once its mend is
// in (the CI run prints the entries it no longer sees).
//
// An entry: known(check, element, waitsFor, {by, screen}): `element` is the finding's element
// exactly; `by` the element lying over a covered control; `screen` (a regular expression) narrows
// it to some screens.
const TITLEBAR_EDGE = "screens-layout: the main screen's top edge lies over the lowest 2 px of the title bar's buttons";

const known = (check, element, waitsFor, { by = null, screen = null } = {}) => ({
  label: `${check} ${element}${by ? ` under ${by}` : ''}${screen ? ` on ${screen}` : ''} (${waitsFor})`,
  matches: (f) =>
    f.check === check && f.element === element && (!by || f.value.startsWith(`${by} at `)) && (!screen || screen.test(f.screen)),
});

export const KNOWN_FINDINGS = [
  known('covered', 'button.titlebar-button', TITLEBAR_EDGE, { by: 'div.chat-screen' }),
];

export const isKnown = (finding) => KNOWN_FINDINGS.some((k) => k.matches(finding));
