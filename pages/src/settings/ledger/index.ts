export { TheLedger } from './TheLedger';
export { PublicChains } from './PublicChains';
export { LedgerCard } from './LedgerCard';
