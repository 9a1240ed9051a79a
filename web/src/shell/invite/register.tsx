// Registers the invite page and the guest preview with the client's root.
import { lazy } from 'react';
import { registerGuestPreview, registerInvitePage, type GuestPreviewProps, type InvitePageProps } from '../routing/registry';

const InviteCodePage = lazy(() => import('./InviteCodePage'));
const PreviewPage = lazy(() => import('./PreviewPage'));

registerInvitePage(({ code }: InvitePageProps) => <InviteCodePage code={code} />);
registerGuestPreview(({ slug }: GuestPreviewProps) => <PreviewPage key={slug} slug={slug} />);
