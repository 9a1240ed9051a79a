// Every window: outside addresses that links or window.open would open ask first.

import { askBeforeOutsideAddresses } from './openExternalUrl';

askBeforeOutsideAddresses();
