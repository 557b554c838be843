// Encodes one segment of a stem to MP3 off the page thread, so playback and painting go on
// during a download. A classic worker: the lamejs build is a classic script (importScripts);
// the encoding is the page's own module, loaded with import().
// In: {lamejsUrl, channels, sampleRate, keepFrom, keepCount}; out: {blob} or {error}.
self.onmessage = async (event) => {
  const { lamejsUrl, channels, sampleRate, keepFrom, keepCount } = event.data;
  try {
    if (!self.lamejs) importScripts(lamejsUrl);
    const { encodeMp3Segment } = await import('../audio/mp3Encoder.js');
    const bytes = encodeMp3Segment(self.lamejs, channels, sampleRate, keepFrom, keepCount);
    // A Blob travels by reference: the page never copies the encoded bytes itself.
    self.postMessage({ blob: new Blob([bytes], { type: 'audio/mpeg' }) });
  } catch (error) {
    self.postMessage({ error: String(error?.message ?? error) });
  }
};
