// Starts the crash-report upload when the signed-in client is first shown in this page.
import { useEffect } from 'react';
import { registerAppOverlay, type AppOverlayProps } from '../routing/registry';
import { scheduleCrashReportUpload } from './crashReports';

function CrashReportUpload({ signedIn }: AppOverlayProps) {
  useEffect(() => {
    if (signedIn) scheduleCrashReportUpload();
  }, [signedIn]);
  return null;
}

registerAppOverlay(CrashReportUpload);
