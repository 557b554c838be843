// The stems that the list shows, in card order, with their colour keys, colours and labels.

/** Card order; only these names ever make a card. */
export const STEM_ROWS = Object.freeze([
  { name: 'vocals', key: 'vocals', color: '#FF5252', label: 'Vocals' },
  { name: 'drums', key: 'drums', color: '#2196F3', label: 'Drums' },
  { name: 'bass', key: 'bass', color: '#FF9800', label: 'Bass' },
  { name: 'other', key: 'other', color: '#9C27B0', label: 'Ensemble' },
  { name: 'instrumental', key: 'instrumental', color: '#FFEB3B', label: 'Instrumental' },
  { name: 'drumless', key: 'drumless', color: '#00BCD4', label: 'Drumless' },
].map(Object.freeze));

/** Every name that has a card (the drumless one only when the stem map has it). */
export const STEM_NAMES = Object.freeze(STEM_ROWS.map((row) => row.name));

/** Colour of any other stem name. */
export const DEFAULT_STEM_COLOR = '#4CAF50';

/** The row of a stem name, or undefined for a name without a card. */
export function stemRow(name) {
  return STEM_ROWS.find((row) => row.name === name);
}

/** The download file name of a stem in a format: "ensemble" for other, else the stem's name. */
export function stemFileName(name, format) {
  return `${name === 'other' ? 'ensemble' : name}_stem.${format}`;
}
