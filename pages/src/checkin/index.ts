// The member's signed acts: check-ins, venue anchors, access and consents.
export { canonicalHash, canonicalJson, londonDate } from './canonical';
export { checkIn, checkInsSupported, turnOffCheckIns, turnOnCheckIns, type CheckInResult, type CheckInStatus } from './checkins';
export { checkInAtPlace, makeVenueAnchor, placeSteward } from './venue';
export { liveGrant, liveGrantId, useCheckIns, type CheckInEntry, type ParticipationGrant } from './store';
export { accessLevels, pickableRoles, proposeAccessChange, useAccess, type AccessChange, type AccessGrid, type AccessLevel, type AccessMe } from './access';
export { setWeeklyConsent, useConsents, type Consents } from './consents';
