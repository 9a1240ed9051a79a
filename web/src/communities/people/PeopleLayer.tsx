// Beside the chat view: whichever user menu, profile window and report dialog is open.
import { lazy, Suspense } from 'react';
import { ReportDialog } from '../reports/ReportForm';
import { closeReport, closeUserProfile, usePeopleState } from './peopleStore';
import { UserMenu } from './UserMenu';

const UserProfileModal = lazy(() => import('../profiles/UserProfileModal'));

export function PeopleLayer() {
  const s = usePeopleState();
  return (
    <>
      {s.menu && <UserMenu key={`${s.menu.user.id}:${s.menu.x}:${s.menu.y}`} request={s.menu} />}
      {s.profile && (
        <Suspense fallback={null}>
          <UserProfileModal key={s.profile.userId} request={s.profile} rolesRefresh={s.rolesRefresh} onClose={closeUserProfile} />
        </Suspense>
      )}
      {s.report && <ReportDialog target={s.report} onClose={closeReport} />}
    </>
  );
}
