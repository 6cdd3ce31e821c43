import { lazy, Suspense, useEffect, useSyncExternalStore } from 'react';
import { onPendingChange, pendingSignature, setModuleLookup, type SigningModule } from './pending';

// The dialog's code loads with the first signature asked for, not with the first page.
const SigningDialog = lazy(() => import('./SigningDialog'));

interface Props {
  findModule(id: string): SigningModule | undefined;
}

/** Mounted once by the page shell: shows the signing dialog whenever a signature is waiting. */
export function SigningHost({ findModule }: Props) {
  useEffect(() => setModuleLookup(findModule), [findModule]);
  const pending = useSyncExternalStore(onPendingChange, pendingSignature);
  return pending ? (
    <Suspense fallback={null}>
      <SigningDialog findModule={findModule} />
    </Suspense>
  ) : null;
}
