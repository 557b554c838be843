// The web origin: static files, vendor libraries, path escapes, test pages and the
// control interface (present only in test mode).
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync } from 'node:fs';
import { mkdir, mkdtemp, readFile, rm, stat, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { REPO_ROOT } from './repoRoot.mjs';
import { ICON_FONT, VENDOR_FILES } from './services/web.mjs';
import { postJson, request, startTestStandin, upload } from './testkit.mjs';

const FILES = {
  'web/index.html': '<!doctype html><title>page</title>',
  'web/app.js': 'export {};',
  'web/lib.mjs': 'export {};',
  'web/style.css': 'body{}',
  'web/code.wasm': '\0asm',
  'web/icon.svg': '<svg/>',
  'web/icons/icon_16x16.png': 'png',
  'web/favicon.ico': 'ico',
  'web/sub/index.html': '<p>sub</p>',
  'tests/pages/blank.html': '<p>test page</p>',
  'secret.txt': 'outside web/',
  ...Object.fromEntries(Object.values(VENDOR_FILES).map((file) => [file, `/* ${file} */`])),
};

let root;
const instances = {};

before(async () => {
  root = await mkdtemp(path.join(os.tmpdir(), 'quill-web-root-'));
  for (const [file, text] of Object.entries(FILES)) {
    await mkdir(path.dirname(path.join(root, file)), { recursive: true });
    await writeFile(path.join(root, file), text);
  }
  instances.test = await startTestStandin({ repoRoot: root });
  instances.plain = await startTestStandin({ repoRoot: root, testMode: false });
});

after(async () => {
  await Promise.all(Object.values(instances).map((s) => s.stop()));
  await rm(root, { recursive: true, force: true });
});

const web = (mode = 'test') => instances[mode].addresses.webOrigin;

describe('static files', () => {
  test('are served with their media type, index.html standing for a folder', async () => {
    const cases = [
      ['/', 'text/html; charset=utf-8', FILES['web/index.html']],
      ['/index.html', 'text/html; charset=utf-8', FILES['web/index.html']],
      ['/app.js', 'text/javascript; charset=utf-8', FILES['web/app.js']],
      ['/lib.mjs', 'text/javascript; charset=utf-8', FILES['web/lib.mjs']],
      ['/style.css', 'text/css; charset=utf-8', FILES['web/style.css']],
      ['/code.wasm', 'application/wasm', FILES['web/code.wasm']],
      ['/icon.svg', 'image/svg+xml', FILES['web/icon.svg']],
      ['/icons/icon_16x16.png', 'image/png', FILES['web/icons/icon_16x16.png']],
      ['/favicon.ico', 'image/x-icon', FILES['web/favicon.ico']],
      ['/sub/', 'text/html; charset=utf-8', FILES['web/sub/index.html']],
      ['/vendor/supabase.js', 'text/javascript; charset=utf-8', FILES[VENDOR_FILES['/vendor/supabase.js']]],
      ['/vendor/lame.min.js', 'text/javascript; charset=utf-8', FILES[VENDOR_FILES['/vendor/lame.min.js']]],
      ['/vendor/fonts/css2?family=Inter:wght@400..900&display=swap', 'text/css; charset=utf-8', FILES[VENDOR_FILES['/vendor/fonts/css2']]],
      ['/vendor/fonts/icon?family=Material+Icons&display=swap', 'text/css; charset=utf-8', FILES[VENDOR_FILES['/vendor/fonts/icon']]],
    ];
    for (const [p, type, text] of cases) {
      const res = await request(web(), 'GET', p);
      assert.equal(res.status, 200, p);
      assert.equal(res.headers['content-type'], type, p);
      assert.equal(res.text, text, p);
    }
  });

  test('the icon sheet names the local icon font, which is served as a web font', { skip: !existsSync(ICON_FONT.file) && 'no icon font installed' }, async () => {
    const sheet = await readFile(path.join(REPO_ROOT, VENDOR_FILES['/vendor/fonts/icon']), 'utf8');
    assert.equal(sheet.match(/url\(([^)]+)\)/g).length, 3);
    assert.ok(sheet.split('url(').slice(1).every((rest) => rest.startsWith(`${ICON_FONT.path})`)));
    const font = await request(web(), 'GET', ICON_FONT.path);
    assert.equal(font.status, 200);
    assert.equal(font.headers['content-type'], 'font/woff2');
    assert.equal(font.headers['content-length'], String((await stat(ICON_FONT.file)).size));
  });

  test('a folder without its slash is redirected, HEAD has no body, other methods are refused', async () => {
    const redirect = await request(web(), 'GET', '/sub?x=1');
    assert.equal(redirect.status, 301);
    assert.equal(redirect.headers.location, '/sub/?x=1');
    const head = await request(web(), 'HEAD', '/app.js');
    assert.equal(head.status, 200);
    assert.equal(head.headers['content-length'], String(FILES['web/app.js'].length));
    assert.equal(head.body.length, 0);
    assert.equal((await request(web(), 'POST', '/app.js')).status, 405);
  });

  test('paths that would leave web/ or are malformed are refused', async () => {
    for (const p of ['/../secret.txt', '/..%2fsecret.txt', '/sub/..%2f..%2fsecret.txt', '/%2e%2e%2fsecret.txt',
      '/..%5csecret.txt', '/app.js%00', '/sub//index.html', '/%E0%A4%A', '/missing.js', '/icons']) {
      const res = await request(web(), 'GET', p);
      assert.ok([404, 301].includes(res.status) && !res.text.includes('outside'), `${p}: ${res.status}`);
      if (p !== '/icons') assert.equal(res.status, 404, p);
    }
  });

  test('the vendor files exist where the npm packages put them', () => {
    for (const file of Object.values(VENDOR_FILES)) assert.ok(existsSync(path.join(REPO_ROOT, file)), file);
  });
});

describe('test mode', () => {
  test('test pages and the control interface exist only in test mode', async () => {
    const cases = [
      ['GET', '/__test/pages/blank.html'],
      ['POST', '/__control/reset'],
      ['POST', '/__control/steer'],
      ['GET', '/__control/requests'],
      ['GET', '/__control/objects'],
    ];
    for (const [method, p] of cases) {
      const body = method === 'POST' ? '{}' : undefined;
      const on = await request(web('test'), method, p, { headers: { 'content-type': 'application/json' }, body });
      const off = await request(web('plain'), method, p, { headers: { 'content-type': 'application/json' }, body });
      assert.equal(on.status, 200, `${method} ${p} in test mode`);
      assert.equal(off.status, 404, `${method} ${p} without test mode`);
    }
    assert.equal((await request(web(), 'GET', '/__test/pages/../../secret.txt')).status, 404);
  });

  test('the request log keeps JSON bodies parsed and other bodies as size and digest', async () => {
    const s = instances.test;
    await postJson(web(), '/__control/reset', {});
    const bytes = Buffer.from('RIFF-not-really-audio');
    const { publicUrl } = await upload(s, bytes, { fileName: 'a.wav' });
    await request(s.addresses.cdnHost, 'GET', new URL(publicUrl).pathname);

    const log = (await request(web(), 'GET', '/__control/requests')).json;
    assert.deepEqual(log.map((e) => `${e.service} ${e.method}`), ['backend POST', 'storage PUT', 'cdn GET']);
    assert.deepEqual(log[0].body, { fileName: 'a.wav', fileType: 'audio/wav' });
    assert.equal(log[0].headers['content-type'], 'application/json');
    assert.deepEqual(log[1].body, { size: bytes.length, sha256: createHash('sha256').update(bytes).digest('hex') });
    assert.equal(log[1].query['X-Amz-Algorithm'], 'AWS4-HMAC-SHA256');
    assert.equal(log[2].body, null);
    const storageOnly = (await request(web(), 'GET', '/__control/requests?service=storage')).json;
    assert.deepEqual(storageOnly.map((e) => e.method), ['PUT']);

    const objects = (await request(web(), 'GET', '/__control/objects?bucket=uploads')).json;
    assert.ok(objects.some((o) => o.sha256 === log[1].body.sha256 && o.size === bytes.length));

    await postJson(web(), '/__control/reset', {});
    assert.deepEqual((await request(web(), 'GET', '/__control/requests')).json, []);
  });

  test('steering is checked before it is applied, and reset forgets it', async () => {
    const bad = [
      [{ nonsense: {} }, /unknown steering member: nonsense/],
      [{ uploadUrl: { status: 99 } }, /uploadUrl.status/],
      [{ uploadUrl: { status: 500, extra: 1 } }, /unknown members: extra/],
      [{ upload: { drop: 'yes' } }, /upload.drop/],
      [{ probe: { drop: false } }, /probe.drop/],
      [{ statusSequence: [1] }, /statusSequence items/],
      [{ job: { delayMs: -1 } }, /job.delayMs/],
      [{ job: { fail: '' } }, /job.fail/],
      [{ run: { status: 200, times: 0 } }, /run.times/],
      [[], /JSON object/],
    ];
    for (const [rules, message] of bad) {
      const res = await postJson(web(), '/__control/steer', rules);
      assert.equal(res.status, 400, JSON.stringify(rules));
      assert.match(res.json.message, message);
    }
    // A refused steering object changes nothing, not even its valid members.
    await postJson(web(), '/__control/steer', { run: { status: 500 }, job: { delayMs: 'x' } });
    assert.deepEqual((await request(web(), 'GET', '/__control/steer')).json, {});

    const set = await postJson(web(), '/__control/steer', { uploadUrl: { status: 503, body: null, times: 1 } });
    assert.deepEqual(set.json, { uploadUrl: { status: 503, body: null, times: 1 } });
    await postJson(web(), '/__control/reset', {});
    assert.deepEqual((await request(web(), 'GET', '/__control/steer')).json, {});
  });

  test('a steered probe answers /favicon.ico only, or drops its connection, as often as asked', async () => {
    await postJson(web(), '/__control/steer', { probe: { drop: true, times: 2 } });
    assert.equal((await request(web(), 'GET', '/app.js')).status, 200);
    for (const method of ['HEAD', 'GET']) {
      await assert.rejects(request(web(), method, '/favicon.ico'), /socket hang up|ECONNRESET/, method);
    }
    assert.equal((await request(web(), 'HEAD', '/favicon.ico')).status, 200);
    await postJson(web(), '/__control/steer', { probe: { status: 503, times: 1 } });
    assert.equal((await request(web(), 'HEAD', '/favicon.ico')).status, 503);
    assert.equal((await request(web(), 'HEAD', '/favicon.ico')).status, 200);
  });
});
