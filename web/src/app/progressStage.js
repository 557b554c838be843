// Maps a progress description to the processing stage the visualisation draws.
// The tests are case-sensitive substring tests; the first matching row wins.

const STAGE_RULES = [
  [['Initializing', 'neural network'], 'initializing'],
  [['encoder', 'analyzing'], 'encoder'],
  [['decoder', 'separating'], 'decoder'],
  [['vocals'], 'vocals'],
  [['drums'], 'drums'],
  [['bass'], 'bass'],
  [['other'], 'other'],
  [['post-processing', 'filters'], 'processing'],
  [['Finalizing'], 'finalizing'],
];

/** The stage name for a progress description. */
export function stageForDetails(text) {
  for (const [needles, stage] of STAGE_RULES) {
    if (needles.some((n) => text.includes(n))) return stage;
  }
  return 'processing';
}
