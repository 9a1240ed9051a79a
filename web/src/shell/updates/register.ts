// Plugs the update modules into the client's root, which decides when they run.
import { registerAndroidUpdater, registerUpdater } from '../routing/registry';

registerUpdater(() => import('./updater'));
registerAndroidUpdater(() => import('./androidUpdater'));
