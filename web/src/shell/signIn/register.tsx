// Registers the sign-in screen with the client's root.
import { lazy } from 'react';
import { registerSignInScreen, type SignInScreenProps } from '../routing/registry';

const LoginScreen = lazy(() => import('./LoginScreen'));

function SignInScreen({ onSignedIn }: SignInScreenProps) {
  return <LoginScreen onLogin={onSignedIn} />;
}

registerSignInScreen(SignInScreen);
