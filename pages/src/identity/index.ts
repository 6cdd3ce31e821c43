// Who the member is: secrets, sign-in, the session and the operations console.
export { emailSupportLink, supportLink, type SupportLink } from './support';
export { appSecretStore, appVersion, deleteSecret, readSecret, saveSecret, userKeyStore } from './secrets';
export { PASSWORD_NAME, removePassword, savePassword, savedPasswords, type SavedSecret } from './passwords';
export { emptyIdentity, IDENTITY_KEY, storedSession, type Identity } from './identity';
export { collectiveSignIn, type CollectiveSignIn } from './collectiveSignIn';
export { IdentityProvider, useIdentity } from './IdentityProvider';
export { sessionExpiry, signInPost, signInWithPasskey, type PendingSignIn, type SignInResult } from './signIn';
export { checkSession, onSessionEnd, onSessionRejected, reportSessionRejected } from './session';
export { SignInCard } from './SignInCard';
export { openExternal } from './openExternal';
export { consoleFetch, pairConsole, refreshConsole, unpairConsole, useConsole, type ConsoleMe, type ConsoleState } from './console';
