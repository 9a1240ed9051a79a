// The signed-in shell is the client while a user is signed in.
import { lazy } from 'react';
import { registerSignedInShell } from '../routing/registry';

registerSignedInShell(lazy(() => import('./AuthenticatedApp')));
