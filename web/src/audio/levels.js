// Waveform levels of decoded audio: the mean absolute sample per block, scaled to 0..1.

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
  const levels = new LevelsInOrder(samples.length, count);
  levels.add(samples);
  return levels.levels();
}

/**
 * The levels of `length` samples handed over in order, a stretch at a time, without holding
 * them: the very numbers computeLevels gives for all of them at once.
 */
export class LevelsInOrder {
  #levels;
  #block;
  #seen = 0; // samples counted so far
  #sum = 0; // of the block being counted

  constructor(length, count = 200) {
    this.#levels = new Array(count).fill(0);
    this.#block = Math.floor(length / count);
  }

  /** Counts `samples[from]` to `samples[to - 1]`, the next samples in order. */
  add(samples, from = 0, to = samples.length) {
    const block = this.#block;
    const counted = block * this.#levels.length; // samples past the last whole block are not
    for (let j = from; j < to && this.#seen < counted;) {
      const end = Math.min(to, j + block - (this.#seen % block));
      let sum = this.#sum;
      for (let k = j; k < end; k++) sum += Math.abs(samples[k]);
      this.#seen += end - j;
      j = end;
      if (this.#seen % block === 0) {
        this.#levels[this.#seen / block - 1] = sum / block;
        this.#sum = 0;
      } else {
        this.#sum = sum;
      }
    }
  }

  /** The levels of the samples counted, scaled as computeLevels scales them. */
  levels() {
    return this.#block === 0 ? this.#levels : normalize(this.#levels);
  }
}
