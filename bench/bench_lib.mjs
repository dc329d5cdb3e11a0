// What the page benchmarks share: the build they run, the ids and requests of the accounts they set
// up, and the statistics they print.
import { randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';

// Takes the build directory from the first argument into $BUILD, where the e2e helpers look for it;
// call before importing them.
export function useBuildArgument() {
  // Assigning undefined to the environment would store the text "undefined".
  if (!process.env.BUILD && process.argv[2]) process.env.BUILD = resolve(process.argv[2]);
}

// A version 7 UUID for the current time.
export function uuid7() {
  const bytes = randomBytes(16);
  const ms = BigInt(Date.now());
  for (let i = 0; i < 6; i++) bytes[i] = Number((ms >> BigInt(8 * (5 - i))) & 0xffn);
  bytes[6] = (bytes[6] & 0x0f) | 0x70;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const h = bytes.toString('hex');
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

// The session token the program kept in its data directory (the file holds the token with the
// origin it was issued for).
export function sessionToken(configHome) {
  const stored = readFileSync(join(configHome, 'app.vorsel.desktop', 'auth-token'), 'utf8').trim();
  return stored.startsWith('{') ? JSON.parse(stored).token : stored;
}

// POSTs `body` as JSON with the bearer `token`; the JSON answer, or an error naming the status.
export async function post(origin, path, token, body) {
  const r = await fetch(origin + path, {
    method: 'POST',
    headers: { 'content-type': 'application/json', authorization: `Bearer ${token}` },
    body: JSON.stringify(body),
  });
  if (!r.ok) throw new Error(`${path}: HTTP ${r.status} ${await r.text()}`);
  return r.json();
}

export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

export const quantile = (xs, q) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
};
