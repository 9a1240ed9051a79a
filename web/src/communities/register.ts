// Plugs communities into the shell: the activity publisher of the signed-in frame.
import { registerSignedInFeatures } from '../shell/signedIn/features';
import { useActivityReporting } from './activity/useActivityReporting';

registerSignedInFeatures({ useActivityReporting });
