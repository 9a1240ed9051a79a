// Opens the host setup panel on its signed-in route (see HostSetupRoute).
import { registerAppOverlay } from '../routing/registry';
import { HostSetupRoute } from './HostSetupRoute';

registerAppOverlay(HostSetupRoute);
