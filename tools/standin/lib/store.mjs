// Object storage on disk: <dataDir>/objects/<bucket>/<key>, with a JSON sidecar of
// metadata under <dataDir>/meta. Bodies are streamed, never held whole in memory.
import { createHash, randomBytes } from 'node:crypto';
import { createReadStream, createWriteStream } from 'node:fs';
import { mkdir, readFile, readdir, rename, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { pipeline } from 'node:stream/promises';
import { Transform } from 'node:stream';
import { BUCKETS } from '../addresses.mjs';
import { HttpError } from './http.mjs';

const SEGMENT = /^[A-Za-z0-9._-]+$/;

/** True for keys made of plain path segments (no empty, "." or ".." segment). */
export function isSafeKey(key) {
  if (typeof key !== 'string' || key.length === 0 || key.length > 1024) return false;
  return key.split('/').every((s) => SEGMENT.test(s) && s !== '.' && s !== '..');
}

export class ObjectStore {
  constructor(dataDir) {
    this.dataDir = dataDir;
  }

  #paths(bucket, key) {
    if (!BUCKETS.includes(bucket) || !isSafeKey(key)) return null;
    return {
      file: path.join(this.dataDir, 'objects', bucket, ...key.split('/')),
      meta: path.join(this.dataDir, 'meta', bucket, ...key.split('/')) + '.json',
    };
  }

  /** Metadata and file path of a stored object, or null. */
  async stat(bucket, key) {
    const p = this.#paths(bucket, key);
    if (!p) return null;
    try {
      const meta = JSON.parse(await readFile(p.meta, 'utf8'));
      return { ...meta, bucket, key, file: p.file };
    } catch {
      return null;
    }
  }

  /** Finds a key in any bucket (the CDN's view of the store). */
  async find(key) {
    for (const bucket of BUCKETS) {
      const found = await this.stat(bucket, key);
      if (found) return found;
    }
    return null;
  }

  /**
   * Streams `source` into the object; more than `maxBytes` fails with 413 and stores
   * nothing. `onChunk` sees the byte count so far (for steering a dropped upload).
   */
  async put(bucket, key, source, { contentType, maxBytes = Infinity, onChunk } = {}) {
    const p = this.#paths(bucket, key);
    if (!p) throw new HttpError(400, `invalid object key: ${key}`);
    const tmp = await this.#tempFile();
    const md5 = createHash('md5');
    const sha256 = createHash('sha256');
    let size = 0;
    const meter = new Transform({
      transform(chunk, _enc, done) {
        size += chunk.length;
        if (size > maxBytes) return done(new HttpError(413, `object larger than ${maxBytes} bytes`));
        md5.update(chunk);
        sha256.update(chunk);
        onChunk?.(size);
        done(null, chunk);
      },
    });
    try {
      await pipeline(source, meter, createWriteStream(tmp, { mode: 0o600 }));
    } catch (error) {
      await rm(tmp, { force: true });
      throw error;
    }
    return this.#commit(p, tmp, { size, contentType, etag: md5.digest('hex'), sha256: sha256.digest('hex') });
  }

  /** Stores a local file (a job's output) as an object. */
  putFile(bucket, key, file, contentType) {
    return this.put(bucket, key, createReadStream(file), { contentType });
  }

  async #tempFile() {
    const dir = path.join(this.dataDir, 'tmp');
    await mkdir(dir, { recursive: true });
    return path.join(dir, randomBytes(12).toString('hex'));
  }

  async #commit(p, tmp, meta) {
    const full = { ...meta, lastModified: new Date().toUTCString() };
    await mkdir(path.dirname(p.file), { recursive: true });
    await mkdir(path.dirname(p.meta), { recursive: true });
    await rename(tmp, p.file);
    await writeFile(p.meta, JSON.stringify(full));
    return full;
  }

  /** Every stored object's metadata, optionally of one bucket. */
  async list(onlyBucket) {
    const out = [];
    for (const bucket of BUCKETS.filter((b) => !onlyBucket || b === onlyBucket)) {
      const root = path.join(this.dataDir, 'meta', bucket);
      for (const rel of await walk(root)) {
        const key = rel.slice(0, -'.json'.length).split(path.sep).join('/');
        const found = await this.stat(bucket, key);
        if (found) {
          const { file, ...meta } = found;
          out.push(meta);
        }
      }
    }
    return out;
  }
}

async function walk(root, prefix = '') {
  let entries;
  try {
    entries = await readdir(path.join(root, prefix), { withFileTypes: true });
  } catch {
    return [];
  }
  const files = [];
  for (const e of entries) {
    const rel = path.join(prefix, e.name);
    if (e.isDirectory()) files.push(...await walk(root, rel));
    else if (e.name.endsWith('.json')) files.push(rel);
  }
  return files;
}
