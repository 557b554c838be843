// Which files the intake takes as songs, and the extension it records for them.

/** Extensions accepted even when the file reports no audio type. */
export const ACCEPTED_EXTENSIONS = Object.freeze([
  'wav', 'wave', 'mp3', 'mpeg', 'flac', 'm4a', 'aac', 'ogg', 'oga', 'aiff', 'aifc', 'aif',
]);

/** The lower-cased text after the last dot of the name; the whole lower-cased name without one. */
export function fileExtension(name) {
  const lower = String(name ?? '').toLowerCase();
  const dot = lower.lastIndexOf('.');
  return dot === -1 ? lower : lower.slice(dot + 1);
}

/** True when a file of this media type and extension is taken as a song. */
export function isAcceptedAudio(type, extension) {
  return String(type ?? '').startsWith('audio/') || ACCEPTED_EXTENSIONS.includes(extension);
}
