// The registrations a signed-out start draws before anything else of the client: the sign-in
// screen, the invite page and guest preview, the offline page and connection indicator, the crash
// report overlay and the updater the root asks for at its mount. The signed-in client's layers
// (registerLayers) load after the sign-in screen has been drawn, or before the first render when a
// session is stored.
import './shell/api/register';
import './shell/crash/register';
import './shell/external/register';
import './shell/invite/register';
import './shell/otherHosts/register';
import './shell/signIn/register';
import './shell/updates/register';
