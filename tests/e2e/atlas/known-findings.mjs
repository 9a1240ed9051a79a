// The findings the atlas knows of and lets pass in CI until their mend lands: each names what it
// waits for. This is the only place a finding may be excused; take an entry off once its mend is
// in (the CI run prints entries it no longer sees).
//
// An entry: {check, element, screen?, waitsFor}; `element` is the finding's element exactly,
// `screen` (a regular expression) narrows it to some screens.
const known = (check, element, waitsFor, screen = null) => ({
  label: `${check} ${element}${screen ? ` on ${screen}` : ''} (${waitsFor})`,
  matches: (f) => f.check === check && f.element === element && (!screen || screen.test(f.screen)),
});

export const KNOWN_FINDINGS = [
];

export const isKnown = (finding) => KNOWN_FINDINGS.some((k) => k.matches(finding));
