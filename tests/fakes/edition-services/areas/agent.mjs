// The group agent's context.
import { json } from './answers.mjs';

export const routes = [{ host: 'partner', route: 'POST /app/context', answer: json({}) }];
