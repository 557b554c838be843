// Encodes segments of stems to MP3 off the page thread, so playback and painting go on during a
// download; one at a time, for as long as the page keeps the worker. A classic worker: the lamejs
// build is a classic script (importScripts); the encoding is the page's own module, via import().
// In: {job, lamejsUrl, keepFrom, keepCount} and either {channels, sampleRate} (decoded samples) or
// {file, layout, from, to} (a 16-bit WAV, a Blob or its bytes, read here); out: {job, blob} or {job, error}.
self.onmessage = async (event) => {
  const { job, lamejsUrl, channels, sampleRate, file, keepFrom, keepCount } = event.data;
  try {
    if (!self.lamejs) importScripts(lamejsUrl);
    let bytes;
    if (file) {
      const { encodeWavSegmentMp3 } = await import('../audio/mp3WavSegment.js');
      const { releaseBytes } = await import('../audio/releaseBytes.js');
      bytes = await encodeWavSegmentMp3(self.lamejs, file, event.data.layout, event.data);
      // The segment's bytes were moved here: give their memory back now, not when this
      // worker's collector next runs (an idle worker's may not run for a long time).
      if (file instanceof ArrayBuffer) releaseBytes(new Uint8Array(file));
    } else {
      const { encodeMp3Segment } = await import('../audio/mp3Encoder.js');
      bytes = encodeMp3Segment(self.lamejs, channels, sampleRate, keepFrom, keepCount);
    }
    // A Blob travels by reference: the page never copies the encoded bytes itself.
    self.postMessage({ job, blob: new Blob([bytes], { type: 'audio/mpeg' }) });
  } catch (error) {
    self.postMessage({ job, error: String(error?.message ?? error) });
  }
};
