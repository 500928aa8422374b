// The local service's self-signed certificate, made once with openssl and kept outside the
// repository. Chromium is told to trust exactly this key (by its SPKI hash), never to ignore
// certificate errors wholesale.
import { execFileSync } from 'node:child_process';
import { createHash, X509Certificate } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, renameSync, rmSync } from 'node:fs';
import { homedir } from 'node:os';
import { join } from 'node:path';

export function defaultStateDir() {
  if (process.env.DORNAVIK_SERVICE_DIR) return process.env.DORNAVIK_SERVICE_DIR;
  const cache = process.env.XDG_CACHE_HOME || join(homedir(), '.cache');
  return join(cache, 'dornavik-service');
}

// base64 of SHA-256 over the DER SubjectPublicKeyInfo: what --ignore-certificate-errors-spki-list takes.
export function spkiHash(certPem) {
  const der = new X509Certificate(certPem).publicKey.export({ type: 'spki', format: 'der' });
  return createHash('sha256').update(der).digest('base64');
}

// Several processes may start at once (the run command and a test run); each makes its pair in a
// folder of its own and the first rename wins, so nobody ever reads a key of one pair and the
// certificate of another.
export function loadOrCreateCertificate(stateDir = defaultStateDir()) {
  const dir = join(stateDir, 'tls');
  if (!existsSync(join(dir, 'cert.pem'))) {
    mkdirSync(stateDir, { recursive: true, mode: 0o700 });
    const work = join(stateDir, `tls.${process.pid}.${Date.now()}`);
    mkdirSync(work, { mode: 0o700 });
    try {
      execFileSync('openssl', [
        'req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
        '-keyout', join(work, 'key.pem'), '-out', join(work, 'cert.pem'), '-days', '3650',
        '-subj', '/CN=Dornavik local service',
        '-addext', 'subjectAltName=DNS:localhost,DNS:*.example,DNS:*.test,IP:127.0.0.1',
      ], { stdio: ['ignore', 'ignore', 'pipe'] });
      try {
        renameSync(work, dir);
      } catch (error) {
        if (!existsSync(join(dir, 'cert.pem'))) throw error;
      }
    } finally {
      rmSync(work, { recursive: true, force: true });
    }
  }
  const cert = readFileSync(join(dir, 'cert.pem'), 'utf8');
  const key = readFileSync(join(dir, 'key.pem'), 'utf8');
  return { cert, key, spki: spkiHash(cert) };
}
