// Every area of the fake services; one file each, so areas grow apart.
export * as agent from './agent.mjs';
export * as calls from './calls.mjs';
export * as chat from './chat.mjs';
export * as catalogue from './catalogue.mjs';
export * as downloads from './downloads.mjs';
export * as invites from './invites.mjs';
export * as notes from './notes.mjs';
export * as pay from './pay.mjs';
export * as privateChats from './privateChats.mjs';
export * as sessions from './sessions.mjs';
export * as shell from './shell.mjs';
export * as standins from './standins.mjs';
export * as wallet from './wallet.mjs';
export * as tamsels from './tamsels.mjs';
