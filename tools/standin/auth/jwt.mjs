// HS256 JSON Web Tokens of the auth service: the same signing as the per-machine anon key.
import { createHmac, timingSafeEqual } from 'node:crypto';
import { signJwt } from '../secrets.mjs';

export { signJwt };

function decodePart(part) {
  try {
    return JSON.parse(Buffer.from(part, 'base64url').toString('utf8'));
  } catch {
    return null;
  }
}

/**
 * The claims of a token signed with `secret` that has not expired at `now` (seconds), or
 * null for anything else: another algorithm, a bad signature, a missing or past `exp`.
 */
export function verifyJwt(token, secret, now = Math.floor(Date.now() / 1000)) {
  if (typeof token !== 'string') return null;
  const parts = token.split('.');
  if (parts.length !== 3 || !parts.every((p) => /^[A-Za-z0-9_-]+$/.test(p))) return null;
  const header = decodePart(parts[0]);
  if (header?.alg !== 'HS256') return null;
  const expected = createHmac('sha256', secret).update(`${parts[0]}.${parts[1]}`).digest();
  const given = Buffer.from(parts[2], 'base64url');
  if (given.length !== expected.length || !timingSafeEqual(given, expected)) return null;
  const claims = decodePart(parts[1]);
  if (!claims || typeof claims !== 'object' || !Number.isFinite(claims.exp) || claims.exp <= now) return null;
  return claims;
}
