// Stands in for the separation client when its module cannot be loaded or constructed:
// it answers the status check the same way and refuses every separation clearly.

export const SEPARATION_UNAVAILABLE =
  'Separation is unavailable: the separation client could not be loaded. Please reload the page.';

export class UnavailableDemucsClient {
  constructor() {
    this.isProduction = true;
  }

  /** Same answer as the real client. */
  checkServerStatus() {
    return Promise.resolve({ status: 'online', mode: 'cloud', gpu_available: true });
  }

  /** Always rejects: nothing can be separated without the client. */
  processAudioFile() {
    return Promise.reject(new Error(SEPARATION_UNAVAILABLE));
  }
}
