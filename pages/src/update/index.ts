// Self-update: mounted once by the page shell (shortly after start), plus the channel row of Settings.
export { SelfUpdate } from './SelfUpdate';
export { SelfUpdateLater } from './SelfUpdateLater';
export { EarlyUpdates } from './EarlyUpdates';
