// The processing display's pure rules, checked as tables in the test runner itself.
import { expect, test } from '@playwright/test';
import {
  createBolt,
  createExplosion,
  createFirework,
  createFloater,
  createFragment,
  stepBolt,
  stepExplosion,
  stepFirework,
  stepFloater,
  stepFragment,
} from '../../web/src/visualization/particles.js';
import {
  CLOCK_STEP,
  TIPS,
  advanceTips,
  canvasPixelRatio,
  createTipState,
  explosionsAllowed,
  extractWaveform,
  isCompactMode,
  selectTheme,
  splitTipLead,
  stageColor,
  stageTextFor,
  tipBoxLayout,
  variantFor,
  visibleTip,
  wrapWords,
} from '../../web/src/visualization/vizRules.js';

test('the selector picks the theme, its headline, colours and whether tips show', () => {
  const cases = [
    // selector, theme, headline, colour while processing, colour when complete, tips
    [false, 'default', 'QUILLATING YOUR AUDIO', [76, 175, 80], [56, 142, 60], true],
    [undefined, 'default', 'QUILLATING YOUR AUDIO', [76, 175, 80], [56, 142, 60], true],
    [true, 'studio', 'QUILLATING YOUR AUDIO', [118, 75, 162], [102, 126, 234], true],
    ['studio', 'studio', 'QUILLATING YOUR AUDIO', [118, 75, 162], [102, 126, 234], true],
    ['drums', 'drums', 'QUILLATING YOUR DRUMS', [33, 150, 243], [30, 136, 229], false],
    ['other', 'other', 'QUILLATING YOUR INSTRUMENTS', [156, 39, 176], [142, 36, 170], false],
    ['vocals', 'vocals', 'QUILLATING YOUR VOCALS', [255, 82, 82], [229, 57, 53], false],
  ];
  for (const [selector, name, headline, processing, complete, tips] of cases) {
    const theme = selectTheme(selector);
    expect(theme.name, String(selector)).toBe(name);
    expect(theme.headline).toBe(headline);
    expect(theme.showTips).toBe(tips);
    for (const stage of ['initializing', 'decoder', 'finalizing']) expect(stageColor(theme, stage)).toEqual(processing);
    expect(stageColor(theme, 'complete')).toEqual(complete);
  }
});

test('stage text follows the progress bands; explosions only on whole tens above 0', () => {
  const texts = [
    [0, 'UPLOADING YOUR FILE'], [10, 'UPLOADING YOUR FILE'], [10.5, 'NEURAL NETWORK INITIALIZATION'],
    [24.9, 'NEURAL NETWORK INITIALIZATION'], [25, 'FREQUENCY PATTERN ANALYSIS'], [45, 'SOURCE SEPARATION ALGORITHM'],
    [64.9, 'SOURCE SEPARATION ALGORITHM'], [65, 'TRACK EXTRACTION PROCESS'], [85, 'FINALIZING SEPARATION'],
    [100, 'FINALIZING SEPARATION'],
  ];
  for (const [progress, text] of texts) expect(stageTextFor(progress), String(progress)).toBe(text);

  const explosions = [[0, false], [0.5, true], [10, true], [10.9, true], [15, false], [99.9, false], [100, true]];
  for (const [progress, allowed] of explosions) expect(explosionsAllowed(progress), String(progress)).toBe(allowed);
});

test('waveform levels are the RMS of each block peak and trough; unreadable songs give none', () => {
  const bufferOf = (samples) => ({ getChannelData: () => Float32Array.from(samples) });
  // Four points of two samples; the ninth sample is past the last whole block and unused.
  const levels = extractWaveform(bufferOf([0.6, -0.8, 0.5, 0.2, -0.4, -0.3, 0, 0, 1]), 4);
  const expected = [Math.sqrt((0.36 + 0.64) / 2), Math.sqrt(0.25 / 2), Math.sqrt(0.16 / 2), 0];
  expect(Array.from(levels).map((v) => v.toFixed(5))).toEqual(expected.map((v) => v.toFixed(5)));
  expect(Array.from(extractWaveform(bufferOf([0.9, 0.9]), 4))).toEqual([0, 0, 0, 0]);
  expect(extractWaveform({ getChannelData: () => { throw new Error('no channel'); } }, 4)).toBeNull();
  expect(extractWaveform({}, 4)).toBeNull();
  expect(variantFor(false).waveformPoints).toBe(1000);
  expect(variantFor(true).waveformPoints).toBe(500);
});

test('compact mode by width or device, and the canvas pixel ratio', () => {
  const desktop = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 Chrome/120 Safari/537.36';
  const modes = [
    [768, desktop, true], [769, desktop, false], [900, desktop, false],
    [1280, 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)', true],
    [1280, 'Mozilla/5.0 (Linux; Android 14; Pixel 8)', true], [1280, 'Opera Mini/9', true],
  ];
  for (const [width, ua, compact] of modes) expect(isCompactMode(width, ua), `${width} ${ua}`).toBe(compact);

  const ratios = [[true, 3, 1], [false, 3, 2], [false, 1.5, 1.5], [false, undefined, 1]];
  for (const [compactFrame, dpr, ratio] of ratios) expect(canvasPixelRatio(compactFrame, dpr)).toBe(ratio);
});

/** Runs the tip rotation for `seconds` at 60 frames per second; when each tip first shows and the last shows. */
function tipSchedule(seconds) {
  const state = createTipState();
  const firstShown = [];
  let lastShown = null;
  for (let frame = 1; frame <= seconds * 60; frame += 1) {
    advanceTips(state);
    const tip = visibleTip(state);
    if (!tip) continue;
    const at = frame * CLOCK_STEP;
    const index = TIPS.indexOf(tip.text);
    if (firstShown[index] === undefined) firstShown[index] = at;
    lastShown = at;
    if (!(tip.fade > 0 && tip.fade <= 1)) throw new Error(`fade ${tip.fade} at ${at}`);
  }
  return { firstShown, lastShown, state };
}

test('tips: none in the first 10 clock units, each once, the last gone by about 57', () => {
  expect(tipSchedule(9).lastShown).toBeNull();

  const { firstShown, lastShown, state } = tipSchedule(120);
  const expectedStarts = [10, 26, 43];
  expect(firstShown).toHaveLength(3);
  firstShown.forEach((at, i) => expect(Math.abs(at - expectedStarts[i]), `tip ${i + 1} at ${at}`).toBeLessThan(0.1));
  expect(lastShown).toBeGreaterThan(56.5);
  expect(lastShown).toBeLessThan(57.1);
  expect(state.allShown).toBe(true);
});

test('tip text wraps word by word and bolds only its "Pro Tip" lead-in', () => {
  const measure = (s) => s.length * 10; // 10 px per character
  expect(wrapWords('aa bb cc dd', 50, measure)).toEqual(['aa bb', 'cc dd']);
  expect(wrapWords('averyveryverylongword x', 50, measure)).toEqual(['averyveryverylongword', 'x']);
  expect(wrapWords('  ', 50, measure)).toEqual([]);

  const leads = [
    [TIPS[0], 'Pro Tip:'],
    [TIPS[1], 'Pro Tip For Remixers:'],
    ['Pro Tip For Two Words: no', ''],
    ['Quality matters. Pro Tip: no', ''],
  ];
  for (const [line, lead] of leads) {
    const split = splitTipLead(line);
    expect(split.lead, line).toBe(lead);
    expect(split.lead + split.rest).toBe(line);
  }

  const wide = tipBoxLayout(1600, 900, false, TIPS[1], measure);
  expect(wide).toMatchObject({ width: 800, lineHeight: 20 });
  wide.lines.forEach((line) => expect(measure(line)).toBeLessThanOrEqual(740));
  expect(wide.height).toBe(Math.max(60, wide.lines.length * 20 + 30));
  expect(wide.y + wide.height / 2).toBe(900 - 70);
  expect(tipBoxLayout(800, 800, false, 'short', measure)).toMatchObject({ width: 680, height: 60, x: 60 });
});

test('particle effects age per frame and end when their rules say', () => {
  const fixed = () => 0.75;
  const full = variantFor(false);
  const compact = variantFor(true);
  const colour = [1, 2, 3];
  const lifetime = (item, step) => {
    let frames = 0;
    while (step(item) && frames < 1000) frames += 1;
    return frames + 1;
  };
  const cases = [
    // name, item, step, frames until removed (within one frame of the rule's arithmetic)
    ['firework: particles burn out first', createFirework(0, 0, colour, full, fixed), (f) => stepFirework(f, full), 40],
    ['explosion: full reaches radius 150', createExplosion(0, 0, colour, full), (e) => stepExplosion(e, full), 19],
    ['explosion: compact reaches radius 100', createExplosion(0, 0, colour, compact), (e) => stepExplosion(e, compact), 10],
    ['bolt', createBolt({ x: 0, y: 0 }, { x: 80, y: 0 }, colour, full, fixed), stepBolt, 20],
    ['floater: full', createFloater(50, 50, full, fixed), (p) => stepFloater(p, full, 100, 100), 67],
    ['floater: compact', createFloater(50, 50, compact, fixed), (p) => stepFloater(p, compact, 100, 100), 50],
    ['fragment: fades', createFragment(0, 0, colour, full, fixed), (f) => stepFragment(f, full, 10_000), 50],
    ['fragment: falls off a short canvas', createFragment(0, 0, colour, full, fixed), (f) => stepFragment(f, full, 0), 18],
  ];
  for (const [name, item, step, frames] of cases) {
    expect(Math.abs(lifetime(item, step) - frames), name).toBeLessThanOrEqual(1);
  }

  const firework = createFirework(10, 20, colour, full, fixed);
  expect(firework.particles).toHaveLength(20);
  expect(createFirework(0, 0, colour, compact, fixed).particles).toHaveLength(12);
  const [spark] = firework.particles;
  expect(spark.vx).toBeCloseTo(3.75);
  for (let i = 0; i < 15; i += 1) stepFirework(firework, full);
  expect(spark.trail).toHaveLength(10);
  expect(spark.vy).toBeCloseTo(3.75 + 15 * 0.2);
  const quiet = createFirework(0, 0, colour, compact, fixed);
  stepFirework(quiet, compact);
  expect(quiet.particles[0].trail).toHaveLength(0);

  const bolt = createBolt({ x: 0, y: 0 }, { x: 80, y: 40 }, colour, full, fixed);
  expect(bolt.points).toHaveLength(9);
  expect(bolt.points[0]).toEqual({ x: 0, y: 0 });
  expect(bolt.points[8]).toEqual({ x: 80, y: 40 });
  expect(bolt.points[4]).toEqual({ x: 40 + 10, y: 20 + 10 });

  const floater = createFloater(99, 50, full, () => 1); // speed +2 on both axes
  stepFloater(floater, full, 100, 100);
  expect(floater.vx).toBe(-2);
  expect(floater.vy).toBe(2);
});
