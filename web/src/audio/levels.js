// Waveform levels of decoded audio: the mean absolute sample per block, scaled to 0..1.
import { FRAMES_PER_TASK, inTasks } from './taskYield.js';

/** The mean absolute sample of block `i` of `block` samples. */
function blockLevel(samples, i, block) {
  let sum = 0;
  const end = (i + 1) * block;
  for (let j = i * block; j < end; j++) sum += Math.abs(samples[j]);
  return sum / block;
}

/** Divides every level by the largest one when that is above 0. */
function normalize(levels) {
  const largest = Math.max(0, ...levels);
  if (largest > 0) for (let i = 0; i < levels.length; i++) levels[i] /= largest;
  return levels;
}

/**
 * `count` levels of `samples`: block = floor(length / count); level i is the mean absolute
 * sample of block i (samples past `count` whole blocks are not counted; an empty block is 0);
 * every level is then divided by the largest one when that is above 0.
 */
export function computeLevels(samples, count = 200) {
  const levels = new Array(count).fill(0);
  const block = Math.floor(samples.length / count);
  if (block === 0) return levels;
  for (let i = 0; i < count; i++) levels[i] = blockLevel(samples, i, block);
  return normalize(levels);
}

/** The same levels, computed about 1 Mi samples per task for long audio on the page thread. */
export async function computeLevelsInTasks(samples, count = 200) {
  const levels = new Array(count).fill(0);
  const block = Math.floor(samples.length / count);
  if (block === 0) return levels;
  await inTasks(count, (from, to) => {
    for (let i = from; i < to; i++) levels[i] = blockLevel(samples, i, block);
  }, Math.max(1, Math.floor(FRAMES_PER_TASK / block)));
  return normalize(levels);
}
