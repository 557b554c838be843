// From a real page on the web origin, the stand-in's services answer the page's
// cross-origin requests: upload address, presigned PUT, CDN range read, GPU preflight.
import { readFileSync } from 'node:fs';
import { createHash } from 'node:crypto';
import { makeAudio } from './support/audio.mjs';
import { addresses, expect, requests, test, toCdn } from './support/standin.mjs';

test('the page reaches every service across origins', async ({ page }) => {
  const song = makeAudio({ format: 'wav', seconds: 1 });
  const bytes = readFileSync(song.path);
  await page.goto('/__test/pages/blank.html');

  const result = await page.evaluate(async ({ base64, type, backendUrl, apiKey, toCdnHost, storageHosts }) => {
    const body = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const addressRes = await fetch('/api/get-s3-upload-url', {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ fileName: 'song.wav', fileType: type }),
    });
    const { uploadUrl, publicUrl } = await addressRes.json();
    const put = await fetch(uploadUrl, { method: 'PUT', headers: { 'Content-Type': type }, body: new Blob([body]) });

    const cdnUrl = new URL(publicUrl);
    if (storageHosts.includes(cdnUrl.host)) cdnUrl.host = toCdnHost;
    const part = await fetch(cdnUrl, { headers: { Range: 'bytes=0-3' }, cache: 'force-cache' });
    const head = new TextDecoder().decode(await part.arrayBuffer());

    // Authorization makes this a preflighted request; the real job runs from the stored song.
    const run = await fetch(backendUrl, {
      method: 'POST',
      headers: { Authorization: `Bearer ${apiKey}`, 'Content-Type': 'application/json' },
      body: JSON.stringify({ input: { audio_url: publicUrl, model: 'htdemucs_ft', job_id: `job_${Date.now()}`,
        output_format: 'both', quality: 'high', quality_mode: 'high_quality' } }),
    });
    return {
      addressStatus: addressRes.status, publicUrl, putStatus: put.status,
      partStatus: part.status, contentRange: part.headers.get('Content-Range'), head,
      runStatus: run.status, run: await run.json(),
    };
  }, {
    base64: bytes.toString('base64'), type: song.type, backendUrl: addresses.backendUrl, apiKey: addresses.runpodApiKey,
    toCdnHost: addresses.cdnHost, storageHosts: addresses.storageHosts,
  });

  expect(result).toMatchObject({
    addressStatus: 200, putStatus: 200, partStatus: 206, contentRange: `bytes 0-3/${bytes.length}`, head: 'RIFF',
    runStatus: 200, run: { status: 'IN_QUEUE' },
  });
  expect(new URL(toCdn(result.publicUrl)).host).toBe(addresses.cdnHost);

  const storage = await requests('storage');
  const sent = storage.find((e) => e.method === 'PUT');
  expect(sent.headers['content-type']).toBe('audio/wav');
  expect(sent.body).toEqual({ size: bytes.length, sha256: createHash('sha256').update(bytes).digest('hex') });
  const gpu = await requests('gpu');
  expect(gpu.map((e) => e.method)).toEqual(['OPTIONS', 'POST']);
  expect(gpu[0].headers['access-control-request-headers']).toBe('authorization,content-type');
  expect(gpu[1].headers.authorization).toBe(`Bearer ${addresses.runpodApiKey}`);
});
