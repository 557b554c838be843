// A bounded set of MP3 encoder workers kept for the page's life: each compiles lamejs once, so
// only the first encoding pays for it. Jobs wait in one queue for the next idle worker; a worker
// holds one job at a time and its answer settles that job alone. A worker that fails is replaced.

/** Workers started on demand, at most `size`, each running the classic worker script at `url`. */
export class Mp3WorkerPool {
  #url;
  #size;
  #workers = new Set();
  #idle = [];
  #queue = [];
  #jobs = new Map(); // worker -> the job it runs
  #nextJob = 1;

  constructor(url, size) {
    this.#url = url;
    this.#size = size;
  }

  /**
   * Runs `message` (its `transfer` list moved along) in the next idle worker; answers the Blob the
   * worker sends back, or rejects. `batch`, an AbortController shared by the jobs of one task:
   * aborting it drops those not yet started, and the pool aborts it when one of them fails.
   */
  encode(message, transfer = [], batch = null) {
    const signal = batch?.signal;
    if (signal?.aborted) return Promise.reject(signal.reason);
    return new Promise((resolve, reject) => {
      const job = { message, transfer, resolve, reject, batch };
      job.onAbort = () => {
        const at = this.#queue.indexOf(job);
        if (at >= 0) this.#queue.splice(at, 1)[0].reject(signal.reason);
      };
      signal?.addEventListener('abort', job.onAbort, { once: true });
      this.#queue.push(job);
      this.#dispatch();
    });
  }

  /** Ends every worker; jobs not yet answered reject. A later job starts new workers. */
  end() {
    const error = new Error('MP3 workers ended with the page');
    for (const job of this.#queue.splice(0)) job.reject(error);
    for (const worker of [...this.#workers]) this.#fail(worker, error);
  }

  #dispatch() {
    while (this.#queue.length) {
      let worker = this.#idle.pop();
      if (!worker && this.#workers.size >= this.#size) return;
      const job = this.#queue.shift();
      job.batch?.signal.removeEventListener('abort', job.onAbort);
      try {
        worker ??= this.#start();
        job.id = this.#nextJob++;
        this.#jobs.set(worker, job);
        worker.postMessage({ ...job.message, job: job.id }, job.transfer);
      } catch (error) {
        if (worker) {
          this.#fail(worker, error);
        } else {
          job.batch?.abort(error);
          job.reject(error);
        }
      }
    }
  }

  #start() {
    const worker = new Worker(this.#url);
    this.#workers.add(worker);
    worker.onmessage = ({ data }) => {
      if (data?.blob && data.job === this.#jobs.get(worker)?.id) this.#settle(worker, data.blob);
      else this.#fail(worker, new Error(data?.error || 'MP3 worker answered nothing'));
    };
    worker.onerror = (event) => {
      event.preventDefault();
      this.#fail(worker, new Error(event.message || 'MP3 worker failed to start'));
    };
    worker.onmessageerror = () => this.#fail(worker, new Error('MP3 worker answer could not be read'));
    return worker;
  }

  /** Answers the worker's job and gives the worker the next one. */
  #settle(worker, blob) {
    const job = this.#jobs.get(worker);
    this.#jobs.delete(worker);
    this.#idle.push(worker);
    job.resolve(blob);
    this.#dispatch();
  }

  /** Ends a worker whose state is no longer known and rejects its job; a new one takes its place. */
  #fail(worker, error) {
    worker.terminate();
    this.#workers.delete(worker);
    const idle = this.#idle.indexOf(worker);
    if (idle >= 0) this.#idle.splice(idle, 1);
    const job = this.#jobs.get(worker);
    this.#jobs.delete(worker);
    job?.batch?.abort(error); // before the replacement takes the batch's next job
    job?.reject(error);
    this.#dispatch();
  }
}
