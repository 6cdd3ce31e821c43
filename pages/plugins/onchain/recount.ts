// Counting the group's members on this computer: the memberships Kreivo holds
// for the community, read through the light client at its latest final block.
import { addressTools, chainClient, type ChainClient } from '../../src/plugin-api';

/** The community's own account: "modlkv/cmtys", the id as two bytes (low first), then zeros. */
export function communityAccount(community: number): string {
  const bytes = new Uint8Array(32);
  bytes.set(new TextEncoder().encode('modlkv/cmtys'));
  bytes[12] = community & 0xff;
  bytes[13] = (community >> 8) & 0xff;
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

/** Distinct owners of the entries, leaving out the community's own account. */
export async function countOwners(owners: unknown[], community: number): Promise<number> {
  const { addressKey } = await addressTools();
  const own = communityAccount(community);
  const distinct = new Set<string>();
  for (const owner of owners) {
    const text = typeof owner === 'string' ? owner : String(owner);
    const key = addressKey(text) ?? text;
    if (key !== own) distinct.add(key);
  }
  distinct.delete('');
  return distinct.size;
}

export interface Recount {
  count: number;
  block: number;
}

export async function recountMembers(community: number, chain?: ChainClient): Promise<Recount> {
  const kreivo = chain ?? (await chainClient('kreivo'));
  const block = await kreivo.client.getFinalizedBlock();
  const entries = (await kreivo.api.query.CommunityMemberships.Item.getEntries(community, { at: block.hash })) as { value?: { owner?: unknown } }[];
  return { count: await countOwners(entries.map((e) => e.value?.owner ?? ''), community), block: block.number };
}
