// The application object: construction, the visualisation glue and resetApp.
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { expect, test } from '@playwright/test';
import { openApp } from './support/page.mjs';

test.beforeEach(async ({ page }) => {
  await openApp(page);
});

test('construction sets the documented fields and leaves the others unset', async ({ page }) => {
  const fields = await page.evaluate(() => ({
    own: Object.keys(app).sort(),
    values: {
      audioContext: app.audioContext, audioBuffer: app.audioBuffer, currentSource: app.currentSource,
      stems: app.stems, isPlaying: app.isPlaying, startTime: app.startTime, pauseTime: app.pauseTime,
      psychedelicViz: app.psychedelicViz, stemFormats: app.stemFormats,
    },
    cdn: app.cloudfrontDomain === app.demucsClient.currentConfig.cdnHost,
    client: app.demucsClient.constructor.name,
  }));
  expect(fields.own).toEqual(['audioBuffer', 'audioContext', 'cloudfrontDomain', 'currentSource', 'demucsClient',
    'isPlaying', 'pauseTime', 'psychedelicViz', 'startTime', 'stemFormats', 'stems']);
  expect(fields.values).toEqual({
    audioContext: null, audioBuffer: null, currentSource: null, stems: {}, isPlaying: false, startTime: 0,
    pauseTime: 0, psychedelicViz: null,
    stemFormats: { vocals: 'wav', drums: 'wav', bass: 'wav', other: 'wav', instrumental: 'wav' },
  });
  expect(fields.cdn).toBe(true);
  expect(fields.client).toBe('CloudDemucsClient');
});

test('initializePsychedelicViz replaces the visualisation and forwards progress with its stage', async ({ page }) => {
  const calls = await page.evaluate(async () => {
    const { loadedClasses } = await import('/src/app/loadedClasses.js');
    const log = [];
    let made = 0;
    loadedClasses.PsychedelicWaveform = class {
      constructor(canvas, buffer, theme) { this.n = made++; log.push(['new', canvas.id, buffer.length, theme]); }
      startProcessing() { log.push(['start', this.n]); }
      destroy() { log.push(['destroy', this.n]); }
      updateProgress(progress, stage) { log.push(['progress', progress, stage]); }
    };
    app.initializePsychedelicViz(true); // no decoded song: nothing starts
    app.audioBuffer = new AudioBuffer({ length: 4410, sampleRate: 44100 });
    app.initializePsychedelicViz(true);
    app.initializePsychedelicViz('drums');
    app.audioBuffer = null;
    app.initializePsychedelicViz('vocals'); // keeps the drums one
    app.updateVisualizationProgress({ progress: 40, details: 'Analyzing and separating audio... (IN_PROGRESS)' });
    app.updateVisualizationProgress({ message: 'Network error - check server connection' });
    app.updateVisualizationProgress({ progress: 0, details: 'Finalizing stem separation...' });
    app.updateVisualizationProgress(null);
    return log;
  });
  expect(calls).toEqual([
    ['new', 'psychedelicCanvas', 4410, true], ['start', 0],
    ['destroy', 0], ['new', 'psychedelicCanvas', 4410, 'drums'], ['start', 1],
    ['progress', 40, 'decoder'], ['progress', 0, 'processing'], ['progress', 0, 'finalizing'],
  ]);
});

// Puts the page in the state a finished run with sub-separations leaves behind.
async function dirtyEverything(page) {
  return page.evaluate(async () => {
    const blob = (text) => URL.createObjectURL(new Blob([text], { type: 'audio/wav' }));
    const byId = (id) => document.getElementById(id);
    const urls = { main: blob('main'), hidden: blob('hidden'), html5: blob('html5'), kept: blob('kept') };

    const mainAudio = byId('mainAudio');
    mainAudio.src = urls.main;
    window.__handlerCalls = 0;
    const handler = () => { window.__handlerCalls += 1; };
    app._mainAudioHandlers = { loadedmetadata: handler, timeupdate: handler, ended: handler };
    for (const [event, h] of Object.entries(app._mainAudioHandlers)) mainAudio.addEventListener(event, h);
    app.mainAudioElement = mainAudio;

    const hidden = document.createElement('audio');
    hidden.id = 'leftoverHidden';
    hidden.style.display = 'none';
    hidden.src = urls.hidden;
    document.body.appendChild(hidden);
    const html5 = new Audio(urls.html5);
    html5.id = 'html5Preview';
    document.body.appendChild(html5);
    app.html5Audio = html5;

    window.__ticks = 0;
    const tick = () => { window.__ticks += 1; };
    app.drumPositionInterval = setInterval(tick, 10);
    app.vocalPositionInterval = setInterval(tick, 10);
    app.instrumentIntervals = { guitar: setInterval(tick, 10), piano: setInterval(tick, 10) };

    Object.assign(app, {
      originalFile: new File(['x'], 'song.wav'), stems: { vocals: 'http://cdn/v.wav' },
      audioBuffer: new AudioBuffer({ length: 10, sampleRate: 44100 }), waveformData: { vocals: [0.5] },
      drumWaveformData: {}, vocalWaveformData: {}, instrumentWaveformData: {}, savedDrumStems: {},
      savedInstrumentStems: {}, savedVocalStems: {}, noInstrumentsDetected: true, pendingFilename: 'song.wav',
      pendingDuration: 12.5, currentDrumStem: 'kick', currentVocalStem: 'lead', currentQuillationId: 'q-1',
      useHTML5Audio: true, browserPreviewSupported: true, isPlaying: true, pauseTime: 3, startTime: 4,
      currentSource: { stop() {} }, originalSampleRate: 48000, originalFileFormat: 'wav',
      // kept by the reset
      stemFormats: { vocals: 'mp3', drums: 'aiff' }, stemCache: { vocals: new Blob(['v']) },
      stemBlobUrls: { vocals: urls.kept }, originalUploadUrl: 'http://storage/song.wav', pendingFileSize: 1234,
    });

    byId('dropzone').style.display = 'none';
    byId('audioContainer').classList.add('active');
    byId('loadingContainer').classList.add('active', 'studio-theme');
    byId('stemsContainer').classList.add('active');
    byId('quillorbitApp').classList.add('processing');
    byId('backToAppContainer').style.display = 'block';
    document.querySelector('.main').classList.add('stems-active');
    byId('stemsList').innerHTML = '<div class="stem-item">vocals</div>';
    byId('progressFill').style.cssText = 'background: rgb(33, 150, 243); width: 64%;';
    const headline = document.querySelector('#loadingContainer .loading-text');
    headline.style.color = 'rgb(33, 150, 243)';
    headline.textContent = 'Quillating your audio...';
    byId('playbackPosition').style.left = '37%';
    const canvas = byId('waveformCanvas');
    canvas.width = 800;
    canvas.height = 120;
    canvas.style.width = '400px';
    canvas.style.height = '60px';
    byId('currentTime').textContent = '1:23';
    byId('totalTime').textContent = '4:56';
    return urls;
  });
}

// Everything resetApp is responsible for, read back from the page.
function snapshot(page) {
  return page.evaluate(() => {
    const byId = (id) => document.getElementById(id);
    const canvas = byId('waveformCanvas');
    const pick = (names) => Object.fromEntries(names.map((n) => [n, app[n] instanceof Blob ? 'blob' : app[n]]));
    return {
      cleared: pick(['originalFile', 'stems', 'audioBuffer', 'waveformData', 'drumWaveformData', 'vocalWaveformData',
        'instrumentWaveformData', 'savedDrumStems', 'savedInstrumentStems', 'savedVocalStems', 'noInstrumentsDetected',
        'pendingFilename', 'pendingDuration', 'currentDrumStem', 'currentVocalStem', 'currentQuillationId', 'useHTML5Audio',
        'browserPreviewSupported', 'isPlaying', 'pauseTime', 'startTime', 'currentSource', 'originalSampleRate',
        'originalFileFormat', 'mainAudioElement', '_mainAudioHandlers', 'html5Audio', 'instrumentIntervals']),
      kept: {
        stemFormats: app.stemFormats, stemCache: Object.keys(app.stemCache ?? {}), stemBlobUrls: Object.keys(app.stemBlobUrls ?? {}),
        originalUploadUrl: app.originalUploadUrl, pendingFileSize: app.pendingFileSize,
        client: app.demucsClient?.constructor.name,
      },
      screens: {
        dropzone: byId('dropzone').style.display,
        active: ['audioContainer', 'loadingContainer', 'stemsContainer'].filter((id) => byId(id).classList.contains('active')),
        studioTheme: byId('loadingContainer').classList.contains('studio-theme'),
        backToApp: byId('backToAppContainer').style.display,
        stemsActive: document.querySelector('.main').classList.contains('stems-active'),
        processing: byId('quillorbitApp').classList.contains('processing'),
      },
      dom: {
        stemsList: byId('stemsList').innerHTML,
        fileInput: byId('fileInput').value,
        progressFill: byId('progressFill').getAttribute('style'),
        headlineColor: document.querySelector('#loadingContainer .loading-text').style.color,
        headline: document.querySelector('#loadingContainer .loading-text').textContent,
        playhead: byId('playbackPosition').style.left,
        canvas: [canvas.width, canvas.height, canvas.style.width, canvas.style.height],
        times: [byId('currentTime').textContent, byId('totalTime').textContent],
        mainAudioSrc: byId('mainAudio').getAttribute('src'),
        leftovers: [!!byId('leftoverHidden'), !!byId('html5Preview')],
      },
    };
  });
}

test('resetApp returns to the drop zone, clears the run and keeps formats, caches and the upload address', async ({ page }) => {
  const urls = await dirtyEverything(page);
  const logged = [];
  page.on('console', (msg) => logged.push(msg.text()));
  await page.evaluate(() => app.resetApp());
  const once = await snapshot(page);

  expect(once.cleared).toEqual({
    originalFile: null, stems: {}, audioBuffer: null, waveformData: null, drumWaveformData: null,
    vocalWaveformData: null, instrumentWaveformData: null, savedDrumStems: null, savedInstrumentStems: null,
    savedVocalStems: null, noInstrumentsDetected: false, pendingFilename: null, pendingDuration: null,
    currentDrumStem: null, currentVocalStem: null, currentQuillationId: null, useHTML5Audio: false,
    browserPreviewSupported: null, isPlaying: false, pauseTime: 0, startTime: 0, currentSource: null,
    originalSampleRate: null, originalFileFormat: null, mainAudioElement: null, _mainAudioHandlers: null,
    html5Audio: null, instrumentIntervals: {},
  });
  expect(once.kept).toEqual({
    stemFormats: { vocals: 'mp3', drums: 'aiff' }, stemCache: ['vocals'], stemBlobUrls: ['vocals'],
    originalUploadUrl: 'http://storage/song.wav', pendingFileSize: 1234, client: 'CloudDemucsClient',
  });
  expect(once.screens).toEqual({ dropzone: 'flex', active: [], studioTheme: true, backToApp: 'none', stemsActive: false, processing: false });
  expect(once.dom).toEqual({
    stemsList: '', fileInput: '', progressFill: 'width: 0%;', headlineColor: '', headline: 'Quillating your audio...',
    playhead: '0%', canvas: [0, 0, '', ''], times: ['0:00', '0:00'], mainAudioSrc: null, leftovers: [false, false],
  });
  await expect(page.locator('#dropzone')).toBeVisible();
  expect(logged).toContain('💬 [success] Ready for a new track!');

  // Timers stopped, preview listeners gone, object addresses of the song released, the kept one not.
  const after = await page.evaluate(async (u) => {
    const ticks = window.__ticks;
    await new Promise((r) => setTimeout(r, 60));
    document.getElementById('mainAudio').dispatchEvent(new Event('timeupdate'));
    const readable = async (url) => fetch(url).then(() => true, () => false);
    return {
      ticking: window.__ticks !== ticks,
      handlerCalls: window.__handlerCalls,
      main: await readable(u.main), hidden: await readable(u.hidden), html5: await readable(u.html5), kept: await readable(u.kept),
    };
  }, urls);
  expect(after).toEqual({ ticking: false, handlerCalls: 0, main: false, hidden: false, html5: false, kept: true });

  await page.evaluate(() => app.resetApp());
  expect(await snapshot(page)).toEqual(once);
});

test('resetApp stops the instrument sub-stems when that member exists', async ({ page }) => {
  const stopped = await page.evaluate(() => {
    let calls = 0;
    app.stopAllInstrumentStems = () => { calls += 1; };
    app.resetApp();
    delete app.stopAllInstrumentStems;
    app.resetApp();
    return calls;
  });
  expect(stopped).toBe(1);
});

test('every member module is listed once; a name given twice or an unknown reset step throws', async ({ page }) => {
  const appDir = path.join(path.dirname(fileURLToPath(import.meta.url)), '../../web/src/app');
  const exported = readdirSync(appDir).filter((f) => f.endsWith('.js')).flatMap((file) => [
    ...readFileSync(path.join(appDir, file), 'utf8').matchAll(/^export const (\w+Members)\b/gm),
  ].map((m) => ({ file, name: m[1] })));
  expect(exported.length).toBeGreaterThan(0);

  const seen = await page.evaluate(async (exported) => {
    const { MEMBER_MODULES } = await import('/src/app/quillorbit.js');
    const { mixMembers, planReset } = await import('/src/app/memberModules.js');
    const listed = new Set(MEMBER_MODULES.map((m) => m.members));
    const unlisted = [];
    for (const { file, name } of exported) {
      if (!listed.has((await import(`/src/app/${file}`))[name])) unlisted.push(name);
    }
    const attempt = (fn) => { try { fn(); return 'ok'; } catch (error) { return error.message; } };
    class Target { own() {} }
    const mixing = [
      [{ name: 'a', members: { play() {} } }, { name: 'b', members: { pause() {}, play() {} } }],
      [{ name: 'a', members: { own() {} } }],
      [{ name: 'a', members: { toString() {} } }],
      [{ name: 'a', members: { play() {} } }, { name: 'b', members: { pause() {} } }],
    ].map((modules) => attempt(() => mixMembers(Target.prototype, modules)));

    const calls = [];
    const part = (label) => () => calls.push(label);
    const order = planReset([
      { name: 'a', reset: { elements: part('a.elements'), silence: part('a.silence'), fields: part('a.fields') } },
      { name: 'b' },
      { name: 'c', reset: { fields: part('c.fields'), release: part('c.release'), silence: part('c.silence') } },
    ]);
    order.forEach((run) => run());
    const unknown = attempt(() => planReset([{ name: 'a', reset: { fields() {}, feilds() {} } }]));
    return { unlisted, mixing, mixed: typeof Target.prototype.pause, calls, unknown };
  }, exported);

  expect(seen).toEqual({
    unlisted: [],
    mixing: [
      'Member "play" of b is already defined by a',
      'Member "own" of a is already defined by the application object',
      'Member "toString" of a is already defined by the application object',
      'ok',
    ],
    mixed: 'function',
    calls: ['a.silence', 'c.silence', 'c.release', 'a.fields', 'c.fields', 'a.elements'],
    unknown: 'Reset part of a names an unknown step "feilds"',
  });
});
