// A file whose bytes are still arriving from the network, readable from its start while the rest
// comes: a reader that starts late replays what has come, then waits for the next piece. The
// pieces are lent by whoever appends them: once it releases the file, no new reader starts, and
// when the last reader is done the file lets go of them (`idle`), so their owner may free them.

/** `pieces` (Uint8Arrays) one after another in one new Uint8Array. */
export function joinPieces(pieces) {
  const whole = new Uint8Array(pieces.reduce((total, piece) => total + piece.length, 0));
  pieces.reduce((at, piece) => (whole.set(piece, at), at + piece.length), 0);
  return whole;
}

export class ArrivingFile {
  #pieces = [];
  #ended = false;
  #failure = null;
  #arrived = 0;
  #wake = null;
  #woken = null;
  #readers = 0;
  #released = false;

  /** `size`: the length the sender announced, or null when it announced none. */
  constructor(size = null) {
    this.size = Number.isSafeInteger(size) && size >= 0 ? size : null;
  }

  /** Bytes arrived so far. */
  get arrived() {
    return this.#arrived;
  }

  /** Adds the next piece; the caller must not change it afterwards. */
  append(bytes) {
    this.#pieces.push(bytes);
    this.#arrived += bytes.length;
    this.#notify();
  }

  /** Marks the end of the file, or that it will never be whole (`failure`). */
  end(failure = null) {
    this.#ended = true;
    this.#failure = failure;
    this.#notify();
  }

  /** Lets no new reader start, and lets go of the pieces once no reader is left. */
  release() {
    this.#released = true;
    if (this.#readers === 0) this.#pieces = [];
  }

  /** True once the file is released and its last reader is done: no one reads its pieces any more. */
  get idle() {
    return this.#released && this.#readers === 0;
  }

  /** The bytes arrived in all, once the file is whole; rejects when it fails. */
  async settled() {
    while (!this.#ended) await this.#next();
    if (this.#failure) throw this.#failure;
    return this.#arrived;
  }

  /** The whole file in one ArrayBuffer, once it has arrived; rejects when it fails. */
  async arrayBuffer() {
    await this.settled();
    this.#checkHeld();
    return joinPieces(this.#pieces).buffer;
  }

  /** The file's pieces from its first byte on, as they arrive; rejects when the file fails. */
  async *chunks() {
    this.#checkHeld();
    this.#readers += 1;
    try {
      const pieces = this.#pieces;
      for (let i = 0; ; i++) {
        while (i >= pieces.length && !this.#ended) await this.#next();
        if (i < pieces.length) yield pieces[i];
        else if (this.#failure) throw this.#failure;
        else return;
      }
    } finally {
      this.#readers -= 1;
      if (this.idle) this.#pieces = [];
    }
  }

  #checkHeld() {
    if (this.#released) throw new Error('the arrived file was released');
  }

  #next() {
    this.#woken ??= new Promise((resolve) => { this.#wake = resolve; });
    return this.#woken;
  }

  #notify() {
    const wake = this.#wake;
    this.#woken = this.#wake = null;
    wake?.();
  }
}
