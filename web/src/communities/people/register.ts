// Plugs the people windows in beside the chat view: the member list, user menus, profile windows
// and reports.
import { setToken } from '../../shell/api/requestCore';
import { registerSignedInFeatures } from '../../shell/signedIn/features';
import { handleStatusUpdated } from '../presence/presenceStore';
import { PeopleLayer } from './PeopleLayer';
import { openUserMenu, openUserProfile, openReport, registerPeopleActions } from './peopleStore';

export function registerPeople(): void {
  registerSignedInFeatures({ overlays: [PeopleLayer] });
}

// The end-to-end tests open windows directly, stand in for the call layer and feed status frames.
declare global {
  interface Window {
    __tuvimoPeople?: {
      openUserProfile: typeof openUserProfile;
      openUserMenu: typeof openUserMenu;
      openReport: typeof openReport;
      registerPeopleActions: typeof registerPeopleActions;
      statusFrame: typeof handleStatusUpdated;
      /** Another sign-in of this page's server, as an account switch in another tab leaves it. */
      setSessionToken: typeof setToken;
    };
  }
}
if (typeof window !== 'undefined' && (window as Window & { __tuvimoE2E?: unknown }).__tuvimoE2E) {
  window.__tuvimoPeople = { openUserProfile, openUserMenu, openReport, registerPeopleActions, statusFrame: handleStatusUpdated, setSessionToken: setToken };
}
