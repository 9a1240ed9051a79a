// The findings the atlas knows of and lets pass in CI until their mend lands: each names what it
// waits for. This is the only place a finding may be excused; take an entry off once its mend is
// in (the CI run prints the entries it no longer sees).
//
// An entry: known(check, element, waitsFor, {by, screen}): `element` is the finding's element
// exactly; `by` the element lying over a covered control; `screen` (a regular expression) narrows
// it to some screens.
const CONTRAST = 'screens-look: text and badges keep a contrast of at least 4.5:1 in both themes';
const BADGE = "screens-layout: the user panel's friends badge lies over the settings button";
const RAIL_VOICE = "screens-layout: the rail's voice mark lies over its guild button";
const TITLEBAR_EDGE = "screens-layout: the main screen's top edge lies over the lowest 2 px of the title bar's buttons";
const UPLOADER = "screens-look: the profile section's two image pickers lie over each other";
const NEW_LAYOUTS = "message layouts: the reply bar's author name and a forwarded post's view count keep 4.5:1 in the light theme";
const BACKGROUND_TILES = "backgrounds: the background choices' labels keep 4.5:1 on their tiles in the light theme";

const known = (check, element, waitsFor, { by = null, screen = null } = {}) => ({
  label: `${check} ${element}${by ? ` under ${by}` : ''}${screen ? ` on ${screen}` : ''} (${waitsFor})`,
  matches: (f) =>
    f.check === check && f.element === element && (!by || f.value.startsWith(`${by} at `)) && (!screen || screen.test(f.screen)),
});

export const KNOWN_FINDINGS = [
  known('covered', 'button.user-panel__settings', BADGE, { by: 'span.user-panel__badge' }),
  known('contrast', 'a.chat-markdown-link', CONTRAST),
  known('contrast', 'span.message-reply-name', NEW_LAYOUTS),
  known('contrast', 'span.message-forwarded-post__views', NEW_LAYOUTS),
  known('contrast', 'label.chat-background-option > span', BACKGROUND_TILES),
  known('contrast', 'button.appearance-mode', CONTRAST),
  known('contrast', 'button[data-testid="delete-guild"]', CONTRAST),
  known('contrast', 'button.friends-page__tab', CONTRAST),
  known('contrast', 'button.global-search__filter', CONTRAST),
  known('contrast', 'button.guild-admin-button', CONTRAST),
  known('contrast', 'button.guild-admin-chip', CONTRAST),
  known('contrast', 'button.guild-admin-link', CONTRAST),
  known('contrast', 'button.image-viewer__close', CONTRAST),
  known('contrast', 'button.image-viewer__download', CONTRAST),
  known('contrast', 'button.image-viewer__zoom', CONTRAST),
  known('contrast', 'button.image-viewer__zoom-in', CONTRAST),
  known('contrast', 'button.image-viewer__zoom-out', CONTRAST),
  known('contrast', 'button.inbox__action', CONTRAST),
  known('contrast', 'button.inbox__tool', CONTRAST),
  known('contrast', 'button.is-danger', CONTRAST),
  known('contrast', 'button.kit-button', CONTRAST),
  known('contrast', 'button.report-form__submit', CONTRAST),
  known('contrast', 'button.screen-share-primary', CONTRAST),
  known('contrast', 'button.settings-button-danger', CONTRAST),
  known('contrast', 'button.settings-link-button', CONTRAST),
  known('contrast', 'button[data-testid="post-comments"]', CONTRAST),
  known('contrast', 'div.forward-dialog__tabs > button', CONTRAST),
  known('contrast', 'div.member-list__heading', CONTRAST),
  known('contrast', 'div.profile-actions > button', CONTRAST),
  known('contrast', 'p.settings-card-description', CONTRAST),
  known('contrast', 'p.settings-control__description', CONTRAST),
  known('contrast', 'span.about-tile__caption', CONTRAST),
  known('contrast', 'span.chat-markdown-mention', CONTRAST),
  known('contrast', 'span.friends-page__badge', CONTRAST),
  known('contrast', 'span.friends-row__status', CONTRAST),
  known('contrast', 'span.guild-admin-badge', CONTRAST),
  known('contrast', 'span.guild-rail__badge', CONTRAST),
  known('contrast', 'span.image-viewer__name', CONTRAST),
  known('contrast', 'span.image-viewer__size', CONTRAST),
  known('contrast', 'span.inbox__age', CONTRAST),
  known('contrast', 'span.inbox__body', CONTRAST),
  known('contrast', 'span.language-row__state', CONTRAST),
  known('contrast', 'span.message-author-name', CONTRAST),
  known('contrast', 'span.notification-badge', CONTRAST),
  known('contrast', 'span.public-post__views', CONTRAST),
  known('contrast', 'span.settings-hotkeys__keys', CONTRAST),
  known('contrast', 'span.settings-nav__description', CONTRAST),
  known('contrast', 'span.status-avatar__initials', CONTRAST),
  known('contrast', 'span.titlebar-guild-letter', CONTRAST),
  known('contrast', 'span.user-panel__badge', CONTRAST),
  known('contrast', 'time.public-post__time', CONTRAST),
  known('covered', 'button.guild-rail__guild', RAIL_VOICE, { by: 'span.guild-rail__voice' }),
  known('covered', 'button.guild-rail__guild', RAIL_VOICE, { by: 'span.kit-icon__paint' }),
  known('covered', 'button.titlebar-button', TITLEBAR_EDGE, { by: 'div.chat-screen' }),
  known('covered', 'button.profile-uploader__pick', UPLOADER, { by: 'button.profile-uploader__pick' }),
];

export const isKnown = (finding) => KNOWN_FINDINGS.some((k) => k.matches(finding));
