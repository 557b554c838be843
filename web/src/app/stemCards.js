// Markup of the stem list's cards. Names, labels and addresses go in through DOM properties
// only; the caller wires the behaviour through the handlers it passes.

const FORMAT_OPTIONS = [['wav', 'WAV'], ['aiff', 'AIFF'], ['mp3', 'MP3']];
const MISSING_FORMAT_OPTIONS = [['wav', 'WAV'], ['mp3', 'MP3'], ['aiff', 'AIFF']];
const DIMMED = '0.3';

/** A new element with a class name and DOM properties (never markup). */
export function element(tag, className, props = {}) {
  const el = document.createElement(tag);
  if (className) el.className = className;
  return Object.assign(el, props);
}

function icon(name, extraClass = '') {
  return element('span', `material-icons${extraClass ? ` ${extraClass}` : ''}`, { textContent: name });
}

function formatSelect(name, options, value) {
  const select = element('select', 'format-select');
  select.dataset.stem = name;
  for (const [format, text] of options) select.append(element('option', '', { value: format, textContent: text }));
  if (value) select.value = value;
  return select;
}

/** Sets the Material icon shown inside a button. */
export function setButtonIcon(button, name) {
  const glyph = button?.querySelector('.material-icons');
  if (glyph) glyph.textContent = name;
}

/**
 * A separation button: `spec` = {kind, action, lines: [first, second], mobileLine, tooltip,
 * state: 'offer' | 'view' | 'disabled', url, originalUrl}; `onClick` is left off when disabled.
 */
export function buildSeparationButton(spec, onClick) {
  const button = element('div', `separation-btn ${spec.kind}`);
  button.dataset.action = spec.action;
  button.dataset.url = spec.url;
  if (spec.originalUrl !== undefined) button.dataset.originalUrl = spec.originalUrl;
  if (spec.state === 'view') button.classList.add('view-state');
  if (spec.state === 'disabled') button.classList.add('disabled-sep');
  if (spec.state !== 'view') button.append(icon(spec.state === 'disabled' ? 'block' : 'call_split', 'sep-icon-left'));

  const label = element('span', 'sep-label');
  const second = element('span');
  if (spec.mobileLine && spec.state !== 'disabled') {
    second.append(
      element('span', 'sep-text-desktop', { textContent: spec.lines[1] }),
      element('span', 'sep-text-mobile', { textContent: spec.mobileLine }),
    );
  } else {
    second.textContent = spec.lines[1];
  }
  label.append(element('span', '', { textContent: spec.lines[0] }), second);
  button.append(label);
  if (spec.state === 'view') button.append(icon('arrow_forward', 'sep-icon-right'));
  button.append(element('span', 'sep-tooltip', { textContent: spec.tooltip }));
  if (onClick) button.addEventListener('click', onClick);
  return button;
}

/**
 * The card of an available stem. `row` is its display row; `handlers` = {play, seek, download,
 * format}; `separation` is a separation button or null. Answers the card element.
 */
export function buildStemCard(row, url, format, separation, handlers) {
  const { name, key } = row;
  const card = element('div', 'stem-item');

  const play = element('button', `stem-btn stem-play-btn ${key}`);
  play.dataset.stem = name;
  play.dataset.url = url;
  play.append(icon('play_arrow'));
  play.addEventListener('click', handlers.play);

  const info = element('div', 'stem-info');
  const wave = element('div', `stem-waveform ${key}-bg`, { id: `stem-wave-${name}` });
  wave.append(
    element('canvas'),
    element('div', 'stem-progress', { id: `stem-progress-${name}` }),
    element('div', 'stem-playhead', { id: `stem-playhead-${name}` }),
  );
  wave.addEventListener('click', handlers.seek);
  info.append(element('div', `stem-name ${key}-color`, { textContent: row.label }), wave);

  const controls = element('div', 'stem-controls');
  if (separation) controls.append(separation);
  const group = element('div', 'download-group');
  const download = element('button', `stem-btn ${key}`);
  Object.assign(download.dataset, { stem: name, url, action: 'download' });
  download.append(icon('download'));
  download.addEventListener('click', handlers.download);
  const select = formatSelect(name, FORMAT_OPTIONS, format);
  select.addEventListener('change', () => handlers.format(select.value));
  group.append(download, select);
  controls.append(group);

  const audio = element('audio', '', { id: `stem-audio-${name}`, preload: 'auto', crossOrigin: 'anonymous' });
  audio.append(element('source', '', { src: url, type: 'audio/mp3' }));

  card.append(play, info, controls, audio);
  return card;
}

/** The card of a stem that the run did not deliver: everything disabled, no audio. */
export function buildMissingCard(row) {
  const { name, key } = row;
  const card = element('div', 'stem-item');

  const play = element('button', `stem-btn stem-play-btn ${key}`, { disabled: true });
  play.dataset.stem = name;
  play.style.opacity = DIMMED;
  play.append(icon('play_arrow'));

  const info = element('div', 'stem-info');
  const title = element('div', `stem-name ${key}-color`, { textContent: `${row.label} (Not Available)` });
  title.style.opacity = '0.5';
  const wave = element('div', `stem-waveform ${key}-bg`, { id: `stem-wave-${name}` });
  wave.style.opacity = '0.2';
  const note = element('div', '', { textContent: 'Stem not found in server response' });
  Object.assign(note.style, { textAlign: 'center', color: '#666', padding: '20px' });
  wave.append(note);
  info.append(title, wave);

  const controls = element('div', 'stem-controls');
  const group = element('div', 'download-group');
  const download = element('button', `stem-btn ${key}`, { disabled: true });
  Object.assign(download.dataset, { stem: name, action: 'download' });
  download.style.opacity = DIMMED;
  download.append(icon('download'));
  const select = formatSelect(name, MISSING_FORMAT_OPTIONS, null);
  select.disabled = true;
  select.style.opacity = DIMMED;
  group.append(download, select);
  controls.append(group);

  card.append(play, info, controls);
  return card;
}
