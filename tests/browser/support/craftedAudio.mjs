// Byte-level audio fixtures for cases sox cannot make: headers placed or sized on purpose,
// tags that hide false frame syncs, files whose headers lie. Each returns a Buffer.

const ascii = (text) => Buffer.from(text, 'latin1');

function chunkLE(id, body) {
  const head = Buffer.alloc(8);
  ascii(id).copy(head, 0);
  head.writeUInt32LE(body.length, 4);
  return Buffer.concat([head, body, Buffer.alloc(body.length & 1)]);
}

function chunkBE(id, body, declaredSize = body.length) {
  const head = Buffer.alloc(8);
  ascii(id).copy(head, 0);
  head.writeUInt32BE(declaredSize, 4);
  return Buffer.concat([head, body, Buffer.alloc(body.length & 1)]);
}

/**
 * A WAV file, integer PCM (format 1) or float (format 3), optionally in the extensible form;
 * `chunks` go before "fmt " (e.g. [['JUNK', Buffer.alloc(12000)]]).
 */
export function wavFile({
  rate = 44100, channels = 2, bits = 16, format = 1, extensible = false, frames = 0, chunks = [], data,
} = {}) {
  const fmt = Buffer.alloc(extensible ? 40 : 16);
  const blockAlign = channels * (bits / 8);
  fmt.writeUInt16LE(extensible ? 0xfffe : format, 0);
  if (extensible) {
    fmt.writeUInt16LE(22, 16);
    fmt.writeUInt16LE(bits, 18);
    fmt.writeUInt16LE(format, 24); // the sub-format GUID begins with the format tag
  }
  fmt.writeUInt16LE(channels, 2);
  fmt.writeUInt32LE(rate, 4);
  fmt.writeUInt32LE(rate * blockAlign, 8);
  fmt.writeUInt16LE(blockAlign, 12);
  fmt.writeUInt16LE(bits, 14);
  const body = Buffer.concat([
    ascii('WAVE'),
    ...chunks.map(([id, b]) => chunkLE(id, b)),
    chunkLE('fmt ', fmt),
    chunkLE('data', data ?? Buffer.alloc(frames * blockAlign)),
  ]);
  return Buffer.concat([chunkLE('RIFF', body).subarray(0, 8), body]);
}

/** The ten bytes of an 80-bit extended number for a positive integer (0 gives ten zeros). */
export function extended80(value) {
  const out = Buffer.alloc(10);
  if (value === 0) return out;
  const exponent = Math.floor(Math.log2(value));
  out.writeUInt16BE(16383 + exponent, 0);
  out.writeBigUInt64BE(BigInt(value) << BigInt(63 - exponent), 2);
  return out;
}

/**
 * An AIFF file. `rateBytes` overrides the 80-bit rate; `ssnd` = false leaves the sound data out;
 * `ssndDeclared` lets the SSND chunk claim more bytes than it holds.
 */
export function aiffFile({
  rate = 44100, rateBytes, channels = 2, bits = 16, frames = 0, sound, ssnd = true, ssndDeclared,
} = {}) {
  const comm = Buffer.alloc(18);
  comm.writeUInt16BE(channels, 0);
  comm.writeUInt32BE(frames, 2);
  comm.writeUInt16BE(bits, 6);
  (rateBytes ?? extended80(rate)).copy(comm, 8);
  const chunks = [chunkBE('COMM', comm)];
  if (ssnd) {
    const data = sound ?? Buffer.alloc(frames * channels * Math.ceil(bits / 8));
    const body = Buffer.concat([Buffer.alloc(8), data]);
    chunks.push(chunkBE('SSND', body, ssndDeclared === undefined ? body.length : ssndDeclared + 8));
  }
  const body = Buffer.concat([ascii('AIFF'), ...chunks]);
  return Buffer.concat([chunkBE('FORM', body).subarray(0, 8), body]);
}

/** An ID3v2.3 tag of `size` body bytes (optionally with a footer flag), filled with `fill`. */
export function id3Tag(size, { footer = false, fill = Buffer.alloc(0) } = {}) {
  const head = Buffer.from([0x49, 0x44, 0x33, 4, 0, footer ? 0x10 : 0, 0, 0, 0, 0]);
  head[6] = (size >> 21) & 0x7f;
  head[7] = (size >> 14) & 0x7f;
  head[8] = (size >> 7) & 0x7f;
  head[9] = size & 0x7f;
  const body = Buffer.alloc(size);
  fill.copy(body, 0);
  const tail = footer ? Buffer.concat([ascii('3DI'), head.subarray(3)]) : Buffer.alloc(0);
  return Buffer.concat([head, body, tail]);
}

/** Four bytes of an MPEG audio frame header: version 3 = MPEG-1, 2 = MPEG-2, 0 = MPEG-2.5. */
export function mp3FrameHeader({ version = 3, layer = 1, bitrateIndex = 9, rateIndex = 0 } = {}) {
  return Buffer.from([0xff, 0xe0 | (version << 3) | (layer << 1) | 1, (bitrateIndex << 4) | (rateIndex << 2), 0]);
}

/** The start of a FLAC file (marker and STREAMINFO) stating `rate`. */
export function flacHeader(rate) {
  const out = Buffer.alloc(42);
  ascii('fLaC').copy(out, 0);
  out[18] = (rate >> 12) & 0xff;
  out[19] = (rate >> 4) & 0xff;
  out[20] = (rate & 0xf) << 4;
  return out;
}

/** Interleaved little-endian samples of a sine (integer PCM, 8-bit unsigned, or 32-bit float). */
export function wavSine({ rate = 44100, channels = 2, bits = 16, float = false, seconds = 1, tone = 440 } = {}) {
  const frames = Math.round(rate * seconds);
  const width = bits / 8;
  const data = Buffer.alloc(frames * channels * width);
  for (let i = 0; i < frames; i += 1) {
    const value = 0.5 * Math.sin((2 * Math.PI * tone * i) / rate);
    for (let c = 0; c < channels; c += 1) {
      const at = (i * channels + c) * width;
      const v = c === 0 ? value : -value;
      if (float) data.writeFloatLE(v, at);
      else if (bits === 8) data.writeUInt8(Math.round(v * 127) + 128, at);
      else data.writeIntLE(Math.round(v * (2 ** (bits - 1) - 1)), at, width);
    }
  }
  return wavFile({ rate, channels, bits, format: float ? 3 : 1, data });
}
