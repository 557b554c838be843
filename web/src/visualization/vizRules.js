// Pure rules of the processing display: themes, texts by progress, waveform levels, the
// two drawing variants, tip timing and tip text layout. Nothing here touches the DOM.

/** Clock advance per drawn frame (seconds at 60 frames per second). */
export const CLOCK_STEP = 0.016;

/** Window width at or below which the display draws its compact variant and small texts. */
export const COMPACT_MAX_WIDTH = 768;

const LIGHT_GREEN = Object.freeze([129, 199, 132]);
const GREEN = Object.freeze([76, 175, 80]);

/** White, for stars, sparks and texts. */
export const WHITE = Object.freeze([255, 255, 255]);

/** Fixed accent colours, the same in every theme. */
export const ACCENTS = Object.freeze({ processed: LIGHT_GREEN, network: LIGHT_GREEN, grid: GREEN, tipBorder: GREEN });

const theme = (name, headline, processing, complete, showTips) =>
  Object.freeze({ name, headline, processing: Object.freeze(processing), complete: Object.freeze(complete), showTips });

/** The five display themes. */
export const THEMES = Object.freeze({
  default: theme('default', 'QUILLATING YOUR AUDIO', [76, 175, 80], [56, 142, 60], true),
  studio: theme('studio', 'QUILLATING YOUR AUDIO', [118, 75, 162], [102, 126, 234], true),
  drums: theme('drums', 'QUILLATING YOUR DRUMS', [33, 150, 243], [30, 136, 229], false),
  other: theme('other', 'QUILLATING YOUR INSTRUMENTS', [156, 39, 176], [142, 36, 170], false),
  vocals: theme('vocals', 'QUILLATING YOUR VOCALS', [255, 82, 82], [229, 57, 53], false),
});

/** The theme for a selector: "drums", "vocals", "other", else any true value is studio. */
export function selectTheme(selector) {
  if (selector === 'drums' || selector === 'vocals' || selector === 'other') return THEMES[selector];
  return selector ? THEMES.studio : THEMES.default;
}

/** The theme's colour for a stage: the completion colour for "complete", else the processing one. */
export function stageColor(themeEntry, stage) {
  return stage === 'complete' ? themeEntry.complete : themeEntry.processing;
}

/** CSS colour text of an [r, g, b] triple at an opacity. */
export function rgba([r, g, b], alpha = 1) {
  return `rgba(${r}, ${g}, ${b}, ${alpha})`;
}

const STAGE_TEXTS = [
  [10, true, 'UPLOADING YOUR FILE'],
  [25, false, 'NEURAL NETWORK INITIALIZATION'],
  [45, false, 'FREQUENCY PATTERN ANALYSIS'],
  [65, false, 'SOURCE SEPARATION ALGORITHM'],
  [85, false, 'TRACK EXTRACTION PROCESS'],
];

/** The stage text shown under the headline for a progress value. */
export function stageTextFor(progress) {
  for (const [limit, inclusive, text] of STAGE_TEXTS) {
    if (inclusive ? progress <= limit : progress < limit) return text;
  }
  return 'FINALIZING SEPARATION';
}

/** Whether explosions may appear: progress above 0 whose whole part is a multiple of 10. */
export function explosionsAllowed(progress) {
  return progress > 0 && Math.floor(progress) % 10 === 0;
}

const PHONE_OR_TABLET = /Android|webOS|iPhone|iPad|iPod|BlackBerry|IEMobile|Opera Mini/i;

/** Compact mode: a narrow window, or a browser that names itself a phone or tablet. */
export function isCompactMode(innerWidth, userAgent = '') {
  return innerWidth <= COMPACT_MAX_WIDTH || PHONE_OR_TABLET.test(userAgent);
}

/** Backing-store pixel ratio: 1 for the compact frame, else the device's, at most 2. */
export function canvasPixelRatio(compactFrame, devicePixelRatio) {
  if (compactFrame) return 1;
  return Math.min(devicePixelRatio || 1, 2);
}

/**
 * Waveform levels of a decoded song's first channel: per point the root mean square of its
 * peak and trough. Points past the last whole block get nothing; null when unreadable.
 */
export function extractWaveform(audioBuffer, points) {
  let samples;
  try {
    samples = audioBuffer.getChannelData(0);
  } catch {
    return null;
  }
  if (!samples || typeof samples.length !== 'number') return null;
  const levels = new Float32Array(points);
  const perPoint = Math.floor(samples.length / points);
  if (perPoint === 0) return levels;
  for (let i = 0; i < points; i += 1) {
    let hi = 0;
    let lo = 0;
    const end = Math.min((i + 1) * perPoint, samples.length);
    for (let s = i * perPoint; s < end; s += 1) {
      const v = samples[s];
      if (v > hi) hi = v;
      else if (v < lo) lo = v;
    }
    levels[i] = Math.sqrt((hi * hi + lo * lo) / 2);
  }
  return levels;
}

const FULL = {
  waveformPoints: 1000, pointStep: 1, stars: 100, gridStep: 50, gridSway: true,
  nodes: 15, nodeCircle: 0.3, linkChance: 0.3, nodeRadius: [4, 3],
  waveScale: 0.35, waveWidth: 3, processedWidth: 4, processedPulse: 30, glow: true,
  beamSparks: 10, beamWidth: 3,
  firework: { chance: 0.1, particles: 20, radius: 3, trails: true },
  explosion: { chance: 0.05, maxRadius: 150, growth: 8, rings: 3, flash: true },
  bolt: { chance: 0.08, segments: 8, jitter: 20, width: 3 },
  floater: { chance: 0.2, max: 50, size: [2, 6], decay: 0.015 },
  fragment: { chance: 0.05, size: [3, 8], decay: 0.02 },
};

const COMPACT = {
  waveformPoints: 500, pointStep: 2, stars: 50, gridStep: 80, gridSway: false,
  nodes: 10, nodeCircle: 0.25, linkChance: 0.2, nodeRadius: [3, 2],
  waveScale: 0.2, waveWidth: 2, processedWidth: 3, processedPulse: 15, glow: false,
  beamSparks: 8, beamWidth: 2,
  firework: { chance: 0.08, particles: 12, radius: 2, trails: false },
  explosion: { chance: 0.04, maxRadius: 100, growth: 10, rings: 3, flash: false },
  bolt: { chance: 0.06, segments: 5, jitter: 12.5, width: 2 },
  floater: { chance: 0.12, max: 25, size: [2, 4], decay: 0.02 },
  fragment: { chance: 0.04, size: [2, 5], decay: 0.03 },
};

/** Counts, sizes and chances of the full or the compact drawing variant. */
export function variantFor(compact) {
  return compact ? COMPACT : FULL;
}

/** Position of star i of count on a width x height canvas at clock t. */
export function starPosition(i, count, t, width, height) {
  const wrap = (v, m) => ((v % m) + m) % m;
  return {
    x: wrap(Math.sin(0.1 * t + i) * 50 + (i * width) / count, width),
    y: wrap(Math.cos(0.15 * t + i) * 30 + (i * height) / count, height),
  };
}

/** Half-height of waveform bar i in the theme colour (pulsing only while processing). */
export function barHalfHeight(level, i, t, progress, height, compact, processing) {
  const base = level * variantFor(compact).waveScale * height;
  if (!processing) return base;
  if (compact) return base + Math.sin(4 * t + 0.1 * i) * 15;
  return base + (Math.sin(4 * t + 0.1 * i) * 20 + Math.cos(6 * t + 0.05 * i) * 15) * (progress / 100);
}

/** Half-height of processed bar i, drawn again in light green over the theme-coloured bar. */
export function processedHalfHeight(level, i, t, height, compact) {
  const v = variantFor(compact);
  return level * v.waveScale * height + Math.sin(8 * t + 0.2 * i) * v.processedPulse;
}

/** The three tips, shown once each per run in this order. */
export const TIPS = Object.freeze([
  'Pro Tip: For best results, use lossless audio files (.wav, .aiff, .flac)',
  'Pro Tip For Remixers: Warp your track to your desired BPM before uploading. Your stems will import grid-aligned and ready to remix.',
  "Pro Tip: Quality matters. You'll get limited quality stems if your input audio is below 256kbps. Quillorbit thrives with uncompressed audio files.",
]);

const TIP_INITIAL_DELAY = 10;
const TIP_SHOWN_UNTIL = 12;
const TIP_GONE_AT = 13;
const TIP_FADE_IN_AT = 16;
const TIP_CYCLE = 17;
const TIP_FADE_IN_STEP = 0.03;

/** Fresh tip rotation state: first tip, nothing shown yet, the initial delay ahead. */
export function createTipState() {
  return { index: 0, timer: 0, fade: 0, initialDelay: TIP_INITIAL_DELAY, inTransition: false, nextChosen: false, allShown: false };
}

/**
 * Advances the tip rotation by one frame of dt clock units: the initial delay, a fade-in, the
 * tip held until 12, faded out by 13 (the next tip is chosen then), a gap, and a fade-in 16-17.
 */
export function advanceTips(state, dt = CLOCK_STEP) {
  if (state.allShown) return state;
  if (state.initialDelay > 0) {
    state.initialDelay -= dt;
    if (state.initialDelay > 1e-9) return state;
    state.initialDelay = 0;
  }
  state.timer += dt;
  if (!state.inTransition) {
    if (state.timer < TIP_SHOWN_UNTIL) {
      state.fade = Math.min(1, state.fade + TIP_FADE_IN_STEP);
      return state;
    }
    state.inTransition = true;
  }
  const t = state.timer;
  if (t < TIP_GONE_AT) {
    state.fade = Math.max(0, Math.min(1, TIP_GONE_AT - t));
  } else if (t < TIP_FADE_IN_AT) {
    state.fade = 0;
    if (!state.nextChosen) {
      state.nextChosen = true;
      if (state.index >= TIPS.length - 1) state.allShown = true;
      else state.index += 1;
    }
  } else if (t < TIP_CYCLE) {
    state.fade = t - TIP_FADE_IN_AT;
  } else {
    Object.assign(state, { timer: 0, fade: 1, inTransition: false, nextChosen: false });
  }
  return state;
}

/** The tip to draw now, {text, fade}, or null while none is visible. */
export function visibleTip(state) {
  if (state.allShown || state.initialDelay > 0 || state.fade <= 0) return null;
  return { text: TIPS[state.index], fade: state.fade };
}

/** Breaks a text into lines no wider than maxWidth, word by word (measure gives a width). */
export function wrapWords(text, maxWidth, measure) {
  const lines = [];
  let line = '';
  for (const word of text.split(/\s+/).filter(Boolean)) {
    const candidate = line ? `${line} ${word}` : word;
    if (line && measure(candidate) > maxWidth) {
      lines.push(line);
      line = word;
    } else {
      line = candidate;
    }
  }
  if (line) lines.push(line);
  return lines;
}

/** Splits a tip line into its bold lead-in ("Pro Tip:" or "Pro Tip For <word>:") and the rest. */
export function splitTipLead(line) {
  const match = /^(Pro Tip(?: For \S+)?:)(.*)$/s.exec(line);
  return match ? { lead: match[1], rest: match[2] } : { lead: '', rest: line };
}

/**
 * Tip box geometry and text lines for a canvas: the text wrapped to the box width less its
 * margins, the box as tall as its lines need and centred a fixed distance above the bottom.
 */
export function tipBoxLayout(canvasWidth, canvasHeight, narrow, text, measure) {
  const width = Math.min(0.85 * canvasWidth, 800);
  const lineHeight = narrow ? 16 : 20;
  const lines = wrapWords(text, width - (narrow ? 40 : 60), measure);
  const height = Math.max(60, lines.length * lineHeight + 30);
  const centreY = canvasHeight - (narrow ? 100 : 70);
  return { x: (canvasWidth - width) / 2, y: centreY - height / 2, width, height, lineHeight, lines };
}
