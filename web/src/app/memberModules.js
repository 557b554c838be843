// Builds the application object from its member modules. Each module is {name, members, reset}:
// `members` are mixed into the prototype, `reset` is its part of `resetApp`, keyed by the steps
// below. A name given twice would silently replace a member, so mixing refuses it.

/** The steps of `resetApp`, in the order they run; each reset part fills the steps it needs. */
export const RESET_STEPS = Object.freeze([
  'silence', // stop whatever plays
  'release', // audio elements and the object addresses they hold
  'screens', // back to the drop zone
  'fields', // the song's, the run's and the kept results' fields
  'timers', // position timers
  'elements', // lists, inputs, bars and canvases
]);

function describe(key) {
  return typeof key === 'symbol' ? key.toString() : `"${key}"`;
}

/** Copies every module's members onto `target`; throws when a name is already taken there or earlier. */
export function mixMembers(target, modules) {
  const owners = new Map();
  for (const { name, members } of modules) {
    for (const key of Reflect.ownKeys(members ?? {})) {
      if (owners.has(key)) throw new Error(`Member ${describe(key)} of ${name} is already defined by ${owners.get(key)}`);
      if (key in target) throw new Error(`Member ${describe(key)} of ${name} is already defined by the application object`);
      owners.set(key, name);
    }
  }
  for (const { members } of modules) Object.defineProperties(target, Object.getOwnPropertyDescriptors(members ?? {}));
}

/** The reset plan: for each step in order, the modules' functions for it in module order. */
export function planReset(modules) {
  const plan = RESET_STEPS.map((step) => ({ step, parts: [] }));
  for (const { name, reset } of modules) {
    for (const [step, part] of Object.entries(reset ?? {})) {
      const entry = plan.find((p) => p.step === step);
      if (!entry) throw new Error(`Reset part of ${name} names an unknown step "${step}"`);
      if (typeof part !== 'function') throw new Error(`Reset step "${step}" of ${name} is not a function`);
      entry.parts.push(part);
    }
  }
  return plan.flatMap((p) => p.parts);
}
