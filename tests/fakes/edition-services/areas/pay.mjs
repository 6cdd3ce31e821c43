// The partner's payment service.
import { json, ok } from './answers.mjs';

export const routes = [
  { host: 'both', route: 'GET /api/wallet/balance', answer: json({ balances: [] }) },
  { host: 'both', route: 'POST /api/wallet/init', answer: ok },
  { host: 'both', route: 'GET /api/wallet/transactions', answer: json({ transactions: [] }) },
  { host: 'both', route: 'GET /api/wallet/card', answer: json({}) },
];
