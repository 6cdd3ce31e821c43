import { UserPlus } from 'lucide-react';
import { activeEdition, Button, Field, inputClass, instance, Notice, Page, PageBody, PageHeader, Sections, useSlowNotice, type PluginContext } from '../../src/plugin-api';
import { RoleSetup } from './RoleSetup';
import { useInvite } from './useInvite';
import './invite.css';

const PUBLIC_HOMESERVER = 'matrix.org';

function roomPlaceholder(): string {
  try {
    const host = new URL(instance.matrixHomeserver).host;
    return `#welcome:${host || PUBLIC_HOMESERVER}`;
  } catch {
    return `#welcome:${PUBLIC_HOMESERVER}`;
  }
}

const InviteHeader = ({ lede }: { lede: string }) => <PageHeader icon={UserPlus} eyebrow="invite" title="Invite someone in" lede={lede} />;

/** Writing an invite: the message and link to send, and the role the invitee arrives with. */
export function InvitePanel({ installed, catalogue }: PluginContext) {
  const name = instance.name;
  if (!activeEdition.invite) {
    return (
      <Page>
        <InviteHeader lede={`Invites to ${name} open once it has its own address for them. Until then, nobody gets a link that points anywhere else.`} />
      </Page>
    );
  }
  return <InviteForm plugins={(catalogue ?? []).filter((p) => installed.includes(p.id)).map((p) => ({ id: p.id, title: p.title }))} />;
}

function InviteForm({ plugins }: { plugins: { id: string; title: string }[] }) {
  const name = instance.name;
  const titles = Object.fromEntries(plugins.map((p) => [p.id, p.title]));
  const invite = useInvite(titles);
  const slowSigning = useSlowNotice(invite.busy);
  const { fields, setFields } = invite;
  const field = (key: keyof typeof fields) => ({
    value: fields[key],
    onChange: (e: { target: { value: string } }) => setFields({ ...fields, [key]: e.target.value }),
  });
  return (
    <Page>
      <InviteHeader lede={`Send someone a link that installs the app and brings them into ${name}. Once they're in, they can invite people too.`} />
      <PageBody>
        <div className="invite-fields">
          <Field label="Who you're inviting" hint="Optional. Their name opens the message.">
            <input className={inputClass} placeholder="Alice" spellCheck {...field('invitee')} />
          </Field>
          <Field label="A note" hint="Optional. A line in your own words about why.">
            <textarea className={inputClass} rows={2} {...field('note')} />
          </Field>
          <Field label="A chat room to add them to" hint="Optional. The room's Matrix address.">
            <input className={inputClass} placeholder={roomPlaceholder()} {...field('room')} />
          </Field>
          <Field label="Which collective they join" hint={`Optional. Leave it blank and they join ${name}.`}>
            <input className={inputClass} placeholder={instance.slug} {...field('community')} />
          </Field>
          {!invite.plainLook && (
            <label className="invite-switch">
              <input type="checkbox" checked={invite.carryLook} onChange={(e) => invite.setCarryLook(e.target.checked)} />
              <span>
                Carry the {invite.skin.name || name} look
                <span className="invite-small">They see the invite in your colours and can keep them in one tap.</span>
              </span>
            </label>
          )}
        </div>
        {activeEdition.access?.base && (
          <RoleSetup
            instanceName={name}
            signedIn={!!invite.session}
            grid={invite.grid}
            gridError={invite.gridError}
            readGridAgain={invite.readGridAgain}
            me={invite.me}
            role={invite.role}
            pickRole={invite.pickRole}
            overrides={invite.overrides}
            pickLevel={invite.pickLevel}
            plugins={plugins}
            signed={invite.signed}
          />
        )}
        <div className="invite-copy">
          {invite.failure && (
            <Notice tone="danger">
              {invite.failure.error}
              {invite.failure.needsCheckIns && (
                <>
                  {' '}
                  <Button variant="primary" onClick={() => void invite.copy('invite', true)}>
                    Turn on check-ins and copy
                  </Button>
                </>
              )}
            </Notice>
          )}
          {slowSigning && <p className="invite-slow">The door is slow to sign the role. Still trying…</p>}
          <div className="invite-buttons">
            <Button variant="primary" busy={invite.busy} onClick={() => void invite.copy('invite')}>
              {invite.copied === 'invite' ? 'Copied' : 'Copy invite'}
            </Button>
            <Button busy={invite.busy} onClick={() => void invite.copy('link')}>
              {invite.copied === 'link' ? 'Copied' : 'Copy link'}
            </Button>
          </div>
        </div>
        <Sections
          label="the invite"
          lede={`Send it any way you like: chat, email or in person. The app checks every download against ${activeEdition.productName}'s signing key, so it is safe whoever passes it on.`}
        >
          <pre className="invite-message" data-link={invite.current.link}>
            {invite.current.message}
          </pre>
        </Sections>
        <details className="invite-agent">
          <summary>For their agent</summary>
          <p className="invite-small">The same invite as data, for someone who sets up with their own AI agent. The link opens a page that reads it and walks them in.</p>
          <pre className="invite-message">{JSON.stringify(invite.current.payload, null, 2)}</pre>
        </details>
        <p className="invite-small">
          {invite.handle
            ? `Your invites carry your name, ${invite.handle}, so ${name} knows who brought them in.`
            : 'Sign in first so your invites show who brought them in.'}
        </p>
      </PageBody>
    </Page>
  );
}
