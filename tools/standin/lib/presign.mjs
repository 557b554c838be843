// Presigned upload addresses in the form of object storage's query signatures. The
// signature covers method, host, key, content type, signing time and lifetime.
import { createHmac, randomBytes, timingSafeEqual } from 'node:crypto';

export const UPLOAD_TTL_SECONDS = 900;

const amzDate = (ms) => new Date(ms).toISOString().replace(/[-:]/g, '').replace(/\.\d{3}/, '');

function parseAmzDate(text) {
  const m = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})Z$/.exec(text ?? '');
  return m ? Date.UTC(m[1], m[2] - 1, m[3], m[4], m[5], m[6]) : NaN;
}

export class UploadSigner {
  #secret;

  constructor(secret = randomBytes(32)) {
    this.#secret = secret;
  }

  #signature({ host, key, contentType, date, expires }) {
    return createHmac('sha256', this.#secret)
      .update(['PUT', host, key, contentType, date, expires].join('\n'))
      .digest('hex');
  }

  /** A presigned PUT address for `key` on `host` (host:port). */
  presign({ host, key, contentType, now = Date.now(), ttlSeconds = UPLOAD_TTL_SECONDS }) {
    const date = amzDate(now);
    const expires = String(ttlSeconds);
    const url = new URL(`http://${host}/`);
    url.pathname = '/' + key.split('/').map(encodeURIComponent).join('/');
    url.searchParams.set('X-Amz-Algorithm', 'AWS4-HMAC-SHA256');
    url.searchParams.set('X-Amz-Date', date);
    url.searchParams.set('X-Amz-Expires', expires);
    url.searchParams.set('X-Amz-SignedHeaders', 'content-type;host');
    url.searchParams.set('X-Amz-Signature', this.#signature({ host, key, contentType, date, expires }));
    return url.toString();
  }

  /** Checks a PUT against its address: null when valid, else {code, message} for a 403. */
  verify({ host, key, contentType, query, now = Date.now() }) {
    const date = query.get('X-Amz-Date');
    const expires = query.get('X-Amz-Expires');
    const given = query.get('X-Amz-Signature') ?? '';
    const signedAt = parseAmzDate(date);
    if (!given || Number.isNaN(signedAt) || !/^\d{1,6}$/.test(expires ?? '')) {
      return { code: 'AccessDenied', message: 'Request is not presigned' };
    }
    const wanted = Buffer.from(this.#signature({ host, key, contentType: contentType ?? '', date, expires }));
    const got = Buffer.from(given);
    if (wanted.length !== got.length || !timingSafeEqual(wanted, got)) {
      return { code: 'SignatureDoesNotMatch', message: 'The request signature we calculated does not match the signature you provided' };
    }
    if (now > signedAt + Number(expires) * 1000) {
      return { code: 'AccessDenied', message: 'Request has expired' };
    }
    return null;
  }
}
