// Which rows of a long list are near the view: row heights (measured where seen, else the mean
// of those measured) and the range of rows that covers a span of the list. No DOM here.

/** Heights of `count` rows; rows not measured yet count as the mean of the measured ones. */
export class RowHeights {
  constructor(count, estimate) {
    this.count = count;
    this.estimate = estimate;
    this.measured = new Float64Array(count).fill(NaN);
    this.sum = 0;
    this.seen = 0;
    this.cached = null;
  }

  /** Records row `index`'s height; answers whether it changed. */
  set(index, height) {
    const old = this.measured[index];
    if (old === height) return false;
    if (Number.isNaN(old)) this.seen += 1;
    else this.sum -= old;
    this.sum += height;
    this.measured[index] = height;
    this.cached = null;
    return true;
  }

  /** The height assumed for rows not measured yet. */
  get mean() {
    return this.seen ? this.sum / this.seen : this.estimate;
  }

  /** Top offsets: entry i is where row i starts, entry `count` the list's whole height. */
  offsets() {
    if (this.cached) return this.cached;
    const mean = this.mean;
    const tops = new Float64Array(this.count + 1);
    for (let i = 0; i < this.count; i++) {
      const height = this.measured[i];
      tops[i + 1] = tops[i] + (Number.isNaN(height) ? mean : height);
    }
    this.cached = tops;
    return tops;
  }
}

/** First index whose value in the ascending `tops` exceeds `value` (tops.length if none). */
function firstAbove(tops, value) {
  let low = 0;
  let high = tops.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (tops[middle] > value) high = middle;
    else low = middle + 1;
  }
  return low;
}

/**
 * The rows [first, last) that overlap the span `from`..`to` (pixels from the list's top) given
 * the `offsets()` of RowHeights; an empty span next to the list still yields its nearest row.
 */
export function rowsInSpan(tops, from, to) {
  const count = tops.length - 1;
  if (count <= 0) return { first: 0, last: 0 };
  const first = Math.min(count - 1, Math.max(0, firstAbove(tops, from) - 1));
  const last = Math.max(first + 1, Math.min(count, firstAbove(tops, to - 1e-9)));
  return { first, last };
}
