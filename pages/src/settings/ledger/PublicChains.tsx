import { List, Sections } from '../../kit';
import { FollowRow } from './FollowRow';
import { LedgerCard } from './LedgerCard';

/** Kreivo and Asset Hub: followed here on request, and their full nodes. Desktop app only. */
export function PublicChains() {
  return (
    <Sections
      label="Kreivo and Asset Hub"
      lede="Membership and votes live on Kreivo, money on Asset Hub. Both sit on Kusama, and this app can check them itself, the same way it checks the ledger."
    >
      <List>
        <FollowRow title="Kreivo" what="Who is a member of each collective, and how votes went." net="kreivo" />
        <FollowRow title="Asset Hub" what="KSM and qUSD balances, and swaps." net="kusama" />
      </List>
      <LedgerCard
        chain="kreivo"
        title="Help keep Kreivo"
        off="Off. Run a Kreivo node here, with a small copy of Kusama beside it. About 3 GB, and 15 minutes to catch up."
        note="Parity's node program, checked against the fingerprint this app was built with before it runs. It keeps recent state, not the whole history, reads only, runs only when plugged in and stops when the app quits."
      />
      <LedgerCard
        chain="asset-hub"
        title="Help keep Asset Hub"
        off="Off. Run an Asset Hub node here, with a small copy of Kusama beside it. About 4 GB, and 20 minutes to catch up."
        note="The same program and the same rules as Kreivo's. With both on, each keeps its own copy of Kusama."
      />
    </Sections>
  );
}
