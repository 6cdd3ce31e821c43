// Invites.
import { ok } from './answers.mjs';

export const routes = [{ host: 'partner', route: 'POST /api/vantle/invite', answer: ok }];
