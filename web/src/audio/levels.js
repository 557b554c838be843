// Waveform levels of decoded audio: the mean absolute sample per block, scaled to 0..1.

/**
 * `count` levels of `samples`: block = floor(length / count); level i is the mean absolute
 * sample of block i (samples past `count` whole blocks are not counted; an empty block is 0);
 * every level is then divided by the largest one when that is above 0.
 */
export function computeLevels(samples, count = 200) {
  const levels = new Array(count).fill(0);
  const block = Math.floor(samples.length / count);
  if (block === 0) return levels;
  let largest = 0;
  for (let i = 0; i < count; i++) {
    let sum = 0;
    const end = (i + 1) * block;
    for (let j = i * block; j < end; j++) sum += Math.abs(samples[j]);
    levels[i] = sum / block;
    if (levels[i] > largest) largest = levels[i];
  }
  if (largest > 0) for (let i = 0; i < count; i++) levels[i] /= largest;
  return levels;
}
