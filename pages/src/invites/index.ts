// Invites: the link and its id, the message around it, signing the role set
// up for the invitee, and the claim once they are signed in.
export { inviteId, inviteLink, readInviteLink, type InviteNaming, type InvitePayload } from './link';
export { inviteMessage, type MessageParts } from './message';
export { signedRoleKey, signInviteRole, type SignResult } from './sign';
export { claimInvite, claimNotice, type ClaimOutcome, type ClaimResult } from './claim';
