// A stand-in for the maker's update service, for tests: HTTPS on a free port
// of 127.0.0.1 with a throw-away certificate authority, Node built-ins only.
//
//   GET /api/vantle/update?...   204, or 200 {version, notes, pub_date, url, signature}
//                                for the channel the X-Update-Channel header names
//   GET /download/<name>         the release file, sent in slow chunks so a
//                                download's progress can be watched
//
// `makeTls(dir)` writes ca.pem, server.pem and server.key for 127.0.0.1 with
// `openssl`; `signFile(file, secretKey)` signs with Debian's `minisign` the
// way a release is signed (its trusted comment says when and which file) and
// answers the base64 of the signature file, as the service hands it out.
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import https from 'node:https';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

export function makeTls(dir) {
  const at = (name) => path.join(dir, name);
  writeFileSync(at('server.ext'), 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n');
  const run = (...args) => execFileSync('openssl', args, { stdio: 'ignore' });
  run('req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-keyout', at('ca.key'),
    '-out', at('ca.pem'), '-days', '2', '-subj', '/CN=Vantle update test authority',
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign');
  run('req', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-keyout', at('server.key'),
    '-out', at('server.csr'), '-subj', '/CN=127.0.0.1');
  run('x509', '-req', '-in', at('server.csr'), '-CA', at('ca.pem'), '-CAkey', at('ca.key'), '-CAcreateserial',
    '-out', at('server.pem'), '-days', '2', '-extfile', at('server.ext'));
  return { ca: at('ca.pem'), cert: at('server.pem'), key: at('server.key') };
}

/**
 * Signs now with minisign's own trusted comment ("timestamp:{now}\tfile:{name}…"),
 * or, with `signedAt` (seconds since 1970), as a release signed back then.
 */
export function signFile(file, secretKey, { signedAt } = {}) {
  const comment = signedAt === undefined ? [] : ['-t', `timestamp:${signedAt}\tfile:${path.basename(file)}`];
  execFileSync('minisign', ['-S', '-s', secretKey, '-m', file, '-x', `${file}.minisig`, ...comment], { stdio: 'ignore' });
  return readFileSync(`${file}.minisig`).toString('base64');
}

/**
 * Starts the service. `releases` maps a channel ("stable", "early") to
 * {version, notes, file (bytes), signature} or null for no update; the
 * service's own address for downloads is `downloadBase` (the address the
 * program uses, which its test set-up routes here).
 */
export function startUpdateService({ tls, downloadBase, releases = {}, chunks = 8, chunkDelayMs = 120 }) {
  const log = [];
  const server = https.createServer({ cert: readFileSync(tls.cert), key: readFileSync(tls.key) }, async (req, res) => {
    const url = new URL(req.url, 'https://127.0.0.1');
    log.push({ path: url.pathname, query: Object.fromEntries(url.searchParams), headers: req.headers });
    const channel = req.headers['x-update-channel'] === 'early' ? 'early' : 'stable';
    const release = releases[channel] ?? null;
    if (url.pathname === '/api/vantle/update') {
      if (!release) return res.writeHead(204).end();
      const body = JSON.stringify({
        version: release.version,
        notes: release.notes,
        pub_date: '2026-12-13T00:00:00Z',
        url: `${downloadBase}/download/${channel}`,
        signature: release.signature,
      });
      return res.writeHead(200, { 'Content-Type': 'application/json' }).end(body);
    }
    if (url.pathname.startsWith('/download/')) {
      const wanted = releases[url.pathname.slice('/download/'.length)];
      if (!wanted) return res.writeHead(404).end();
      res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': wanted.file.length });
      const step = Math.ceil(wanted.file.length / chunks);
      for (let at = 0; at < wanted.file.length; at += step) {
        res.write(wanted.file.subarray(at, at + step));
        await sleep(chunkDelayMs);
      }
      return res.end();
    }
    res.writeHead(404).end();
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () =>
      resolve({
        port: server.address().port,
        log,
        releases,
        close: () => new Promise((r) => { server.closeAllConnections(); server.close(r); }),
      }),
    );
  });
}
