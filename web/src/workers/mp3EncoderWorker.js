// Encodes one segment of a stem to MP3 off the page thread, so playback and painting go on
// during a download. A classic worker: the lamejs build is a classic script (importScripts);
// the encoding is the page's own module, loaded with import().
// In: {lamejsUrl, keepFrom, keepCount} and either {channels, sampleRate} (decoded samples) or
// {file, layout, from, to} (a 16-bit WAV read here); out: {blob} or {error}.
self.onmessage = async (event) => {
  const { lamejsUrl, channels, sampleRate, file, keepFrom, keepCount } = event.data;
  try {
    if (!self.lamejs) importScripts(lamejsUrl);
    let bytes;
    if (file) {
      const { encodeWavSegmentMp3 } = await import('../audio/mp3WavSegment.js');
      bytes = await encodeWavSegmentMp3(self.lamejs, file, event.data.layout, event.data);
    } else {
      const { encodeMp3Segment } = await import('../audio/mp3Encoder.js');
      bytes = encodeMp3Segment(self.lamejs, channels, sampleRate, keepFrom, keepCount);
    }
    // A Blob travels by reference: the page never copies the encoded bytes itself.
    self.postMessage({ blob: new Blob([bytes], { type: 'audio/mpeg' }) });
  } catch (error) {
    self.postMessage({ error: String(error?.message ?? error) });
  }
};
