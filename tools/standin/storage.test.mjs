// Upload addresses, presigned PUTs, object reads on the bucket hosts and the CDN,
// byte ranges and the CORS rules the page depends on.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { parseRange } from './lib/http.mjs';
import { cleanFileName } from './services/backend.mjs';
import { postJson, request, startTestStandin, upload } from './testkit.mjs';

const SONG = Buffer.from(Array.from({ length: 1000 }, (_, i) => i % 251));
let s;
let web;
before(async () => {
  s = await startTestStandin({ maxUploadBytes: 4096 });
  web = s.addresses.webOrigin;
});
after(() => s.stop());

const pathOf = (address) => {
  const url = new URL(address);
  return url.pathname + url.search;
};
const put = (uploadUrl, body, headers = { 'content-type': 'audio/wav' }) =>
  request(new URL(uploadUrl).host, 'PUT', pathOf(uploadUrl), { headers, body });

describe('upload address', () => {
  test('refuses malformed requests with 400 and a message', async () => {
    const cases = [
      [{}, /fileName/],
      [{ fileName: 'a.wav' }, /fileType/],
      [{ fileName: '', fileType: 'audio/wav' }, /fileName/],
      [{ fileName: 7, fileType: 'audio/wav' }, /fileName/],
      [{ fileName: 'a.wav', fileType: ['audio/wav'] }, /fileType/],
      [{ fileName: 'a.wav', fileType: 'audio/wav\r\nX-Evil: 1' }, /media type/],
      [['a.wav', 'audio/wav'], /JSON object/],
      [null, /JSON object/],
    ];
    for (const [body, message] of cases) {
      const res = await postJson(web, '/api/get-s3-upload-url', body);
      assert.equal(res.status, 400, JSON.stringify(body));
      assert.match(res.json.message, message);
    }
    const notJson = await request(web, 'POST', '/api/get-s3-upload-url', { headers: { 'content-type': 'text/plain' }, body: '{}' });
    assert.equal(notJson.status, 400);
    const broken = await request(web, 'POST', '/api/get-s3-upload-url', { headers: { 'content-type': 'application/json' }, body: '{"fileName":' });
    assert.deepEqual([broken.status, broken.json.message], [400, 'Request body is not valid JSON']);
    assert.equal((await request(web, 'GET', '/api/get-s3-upload-url')).status, 405);
  });

  test('file names become plain key segments', () => {
    const cases = [
      ['song.wav', 'song.wav'],
      ['My Song (live).mp3', 'My_Song_live_.mp3'],
      ['../../etc/passwd', 'passwd'],
      ['C:\\music\\track.flac', 'track.flac'],
      ['..', 'upload'],
      ['.hidden.wav', 'hidden.wav'],
      ['Ölçü Ñandú.wav', 'Olcu_Nandu.wav'],
      ['曲.wav', 'upload.wav'],
      ['.wav', 'upload.wav'],
      [`${'x'.repeat(300)}.wav`, `${'x'.repeat(116)}.wav`],
    ];
    for (const [name, clean] of cases) assert.equal(cleanFileName(name), clean, name);
  });

  test('answers a presigned upload address and the public address on a storage host', async () => {
    const res = await postJson(web, '/api/get-s3-upload-url', { fileName: '../My Song.wav', fileType: 'audio/wav' });
    assert.equal(res.status, 200);
    const { uploadUrl, publicUrl } = res.json;
    const up = new URL(uploadUrl);
    const pub = new URL(publicUrl);
    assert.equal(up.host, s.addresses.storageHost('uploads', 'regional'));
    assert.ok(s.addresses.storageHosts.includes(pub.host));
    assert.equal(up.pathname, pub.pathname);
    assert.match(pub.pathname, /^\/uploads\/[\w-]+\/My_Song.wav$/);
    assert.equal(pub.search, '');
    assert.match(up.searchParams.get('X-Amz-Signature'), /^[0-9a-f]{64}$/);
  });
});

describe('presigned PUT', () => {
  test('stores the body; the object reads back from its bucket host and the CDN', async () => {
    const { publicUrl } = await upload(s, SONG);
    const key = new URL(publicUrl).pathname;
    for (const host of [new URL(publicUrl).host, s.addresses.cdnHost]) {
      const res = await request(host, 'GET', key);
      assert.equal(res.status, 200, host);
      assert.deepEqual(res.body, SONG, host);
      assert.equal(res.headers['content-type'], 'audio/wav');
      assert.equal(res.headers['accept-ranges'], 'bytes');
      const again = await request(host, 'GET', key, { headers: { 'if-none-match': res.headers.etag } });
      assert.equal(again.status, 304, host);
    }
    // Objects live in their own bucket only: the stems hosts do not know uploads.
    assert.equal((await request(s.addresses.storageHost('stems', 'global'), 'GET', key)).status, 404);
    assert.match((await request(s.addresses.cdnHost, 'GET', key)).headers['cache-control'], /max-age=\d+/);
  });

  test('refuses an altered, expired or unsigned address with 403 and stores nothing', async () => {
    const { json } = await postJson(web, '/api/get-s3-upload-url', { fileName: 'b.wav', fileType: 'audio/wav' });
    const good = new URL(json.uploadUrl);
    const variant = (change) => {
      const url = new URL(good);
      change(url);
      return url.toString();
    };
    const expired = s.ctx.signer.presign({ host: good.host, key: good.pathname.slice(1), contentType: 'audio/wav', now: Date.now() - 3_600_000 });
    const cases = [
      ['other key', variant((u) => { u.pathname = u.pathname.replace('b.wav', 'c.wav'); }), 'audio/wav', 'SignatureDoesNotMatch'],
      ['other type', good.toString(), 'audio/mpeg', 'SignatureDoesNotMatch'],
      ['no type', good.toString(), undefined, 'SignatureDoesNotMatch'],
      ['altered signature', variant((u) => u.searchParams.set('X-Amz-Signature', '0'.repeat(64))), 'audio/wav', 'SignatureDoesNotMatch'],
      ['longer lifetime', variant((u) => u.searchParams.set('X-Amz-Expires', '999999')), 'audio/wav', 'SignatureDoesNotMatch'],
      ['unsigned', `http://${good.host}${good.pathname}`, 'audio/wav', 'AccessDenied'],
      ['expired', expired, 'audio/wav', 'Request has expired'],
      ['other bucket', variant((u) => { u.host = s.addresses.storageHost('stems', 'global'); }), 'audio/wav', 'AccessDenied'],
    ];
    for (const [name, address, type, code] of cases) {
      const res = await put(address, SONG, type ? { 'content-type': type } : {});
      assert.equal(res.status, 403, name);
      assert.match(res.text, new RegExp(code), name);
    }
    assert.equal((await request(s.addresses.cdnHost, 'GET', good.pathname)).status, 404);
  });

  test('refuses a body over the size cap with 413, declared or streamed', async () => {
    const big = Buffer.alloc(5000, 1);
    for (const headers of [{ 'content-type': 'audio/wav' }, { 'content-type': 'audio/wav', 'transfer-encoding': 'chunked' }]) {
      const { json } = await postJson(web, '/api/get-s3-upload-url', { fileName: 'big.wav', fileType: 'audio/wav' });
      const res = await put(json.uploadUrl, big, headers);
      assert.equal(res.status, 413, JSON.stringify(headers));
      assert.equal((await request(s.addresses.cdnHost, 'GET', new URL(json.publicUrl).pathname)).status, 404);
    }
  });
});

describe('byte ranges', () => {
  test('parseRange reads single byte ranges and ignores the rest', () => {
    const cases = [
      [undefined, null],
      ['bytes=0-3', { start: 0, end: 3 }],
      ['bytes=10-', { start: 10, end: 99 }],
      ['bytes=-4', { start: 96, end: 99 }],
      ['bytes=-500', { start: 0, end: 99 }],
      ['bytes=90-500', { start: 90, end: 99 }],
      ['bytes=100-', 'unsatisfiable'],
      ['bytes=-0', 'unsatisfiable'],
      ['bytes=5-2', null],
      ['bytes=0-1,5-6', null],
      ['items=0-1', null],
      ['bytes=-', null],
    ];
    for (const [header, expected] of cases) assert.deepEqual(parseRange(header, 100), expected, header);
  });

  test('the CDN answers 206 with Content-Range, and 416 past the end', async () => {
    const { publicUrl } = await upload(s, SONG);
    const key = new URL(publicUrl).pathname;
    const part = await request(s.addresses.cdnHost, 'GET', key, { headers: { range: 'bytes=10-19' } });
    assert.equal(part.status, 206);
    assert.equal(part.headers['content-range'], `bytes 10-19/${SONG.length}`);
    assert.equal(part.headers['content-length'], '10');
    assert.deepEqual(part.body, SONG.subarray(10, 20));
    const past = await request(s.addresses.cdnHost, 'GET', key, { headers: { range: `bytes=${SONG.length}-` } });
    assert.equal(past.status, 416);
    assert.equal(past.headers['content-range'], `bytes */${SONG.length}`);
  });
});

describe('CORS', () => {
  const preflight = (host, method, headers, origin = web) => request(host, 'OPTIONS', '/any/key', {
    headers: { origin, 'access-control-request-method': method, 'access-control-request-headers': headers },
  });

  test('preflights pass for the page origin, its methods and headers only', async () => {
    const upload = s.addresses.storageHost('uploads', 'regional');
    const cases = [
      [upload, 'PUT', 'content-type', web, 204],
      [upload, 'PUT', 'content-type', 'http://evil.example', 403],
      [upload, 'PUT', 'content-type, x-amz-acl', web, 403],
      [upload, 'DELETE', '', web, 403],
      [s.addresses.cdnHost, 'GET', 'range', web, 204],
      [s.addresses.cdnHost, 'PUT', 'content-type', web, 403],
      [new URL(s.addresses.gpuOrigin).host, 'POST', 'authorization,content-type', web, 204],
      [new URL(s.addresses.gpuOrigin).host, 'GET', 'authorization', web, 204],
      [new URL(s.addresses.gpuOrigin).host, 'POST', 'authorization', 'http://evil.example', 403],
    ];
    for (const [host, method, headers, origin, status] of cases) {
      const res = await preflight(host, method, headers, origin);
      const name = `${host} ${method} ${headers} from ${origin}`;
      assert.equal(res.status, status, name);
      assert.equal(res.headers['access-control-allow-origin'], status === 204 ? web : undefined, name);
      if (status === 204) {
        assert.ok(res.headers['access-control-allow-methods'].includes(method), name);
        for (const h of headers.split(',').filter(Boolean)) {
          assert.ok(res.headers['access-control-allow-headers'].includes(h.trim()), name);
        }
      }
    }
  });

  test('object answers let the page read their length, range and validators', async () => {
    const { publicUrl } = await upload(s, SONG);
    const key = new URL(publicUrl).pathname;
    for (const host of [new URL(publicUrl).host, s.addresses.cdnHost]) {
      const mine = await request(host, 'GET', key, { headers: { origin: web, range: 'bytes=0-1' } });
      assert.equal(mine.headers['access-control-allow-origin'], web);
      assert.deepEqual(mine.headers['access-control-expose-headers'].split(', ').sort(),
        ['Accept-Ranges', 'Content-Length', 'Content-Range', 'ETag']);
      const theirs = await request(host, 'GET', key, { headers: { origin: 'http://evil.example' } });
      assert.equal(theirs.headers['access-control-allow-origin'], undefined);
    }
  });
});

describe('steering', () => {
  test('a refused upload address, and a refused or dropped PUT that stores nothing', async () => {
    await postJson(web, '/__control/reset', {});
    const bytes = Buffer.from('some song bytes');
    const ask = async () => (await postJson(web, '/api/get-s3-upload-url', { fileName: 'x.wav', fileType: 'audio/wav' })).json;

    await postJson(web, '/__control/steer', { uploadUrl: { status: 500, body: { message: 'No credentials' }, times: 1 } });
    const refusedUrl = await postJson(web, '/api/get-s3-upload-url', { fileName: 'x.wav', fileType: 'audio/wav' });
    assert.deepEqual([refusedUrl.status, refusedUrl.json], [500, { message: 'No credentials' }]);

    for (const [rule, check] of [
      [{ status: 403 }, (err, res) => assert.equal(res.status, 403)],
      [{ drop: true }, (err) => assert.ok(err, 'the connection is closed')],
    ]) {
      const { uploadUrl, publicUrl } = await ask();
      await postJson(web, '/__control/steer', { upload: { ...rule, times: 1 } });
      const url = new URL(uploadUrl);
      const res = await request(url.host, 'PUT', url.pathname + url.search, { headers: { 'content-type': 'audio/wav' }, body: bytes })
        .then((r) => [null, r], (e) => [e, null]);
      check(...res);
      assert.equal((await request(s.addresses.cdnHost, 'GET', new URL(publicUrl).pathname)).status, 404);
    }
    const log = (await request(web, 'GET', '/__control/requests?service=storage')).json;
    assert.deepEqual(log.map((e) => e.method), ['PUT', 'PUT']);
  });
});
