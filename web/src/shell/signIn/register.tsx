// Registers the sign-in screen with the client's root. Its code is fetched as soon as this runs
// (beside the root's own modules and the dictionary), not when the root first asks for it.
import { lazy, useEffect } from 'react';
import { noteFirstScreenDrawn } from '../boot/firstScreen';
import { registerSignInScreen, type SignInScreenProps } from '../routing/registry';

const loadLoginScreen = () => import('./LoginScreen');
const LoginScreen = lazy(loadLoginScreen);
void loadLoginScreen().catch(() => {});

function SignInScreen({ onSignedIn }: SignInScreenProps) {
  // Effects run once the screen has been committed; the frame after it has been drawn.
  useEffect(() => {
    requestAnimationFrame(() => setTimeout(noteFirstScreenDrawn));
  }, []);
  return <LoginScreen onLogin={onSignedIn} />;
}

registerSignInScreen(SignInScreen);
