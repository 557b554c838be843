// Checks of what a user types at registration. Pure: no DOM, no service.

const EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
const MIN_NAME_LENGTH = 2;
const MAX_NAME_LENGTH = 200;

export class EmailValidator {
  /** {valid, error}: one at sign, no white space, a dot with text on both sides after it. */
  static validateEmail(email) {
    if (typeof email === 'string' && EMAIL_PATTERN.test(email)) return { valid: true, error: null };
    return { valid: false, error: 'Please enter a valid email address' };
  }

  /** {valid, error}: a name of 2 to 200 characters once trimmed. */
  static validateUsername(username) {
    if (typeof username !== 'string' || username === '') return { valid: false, error: 'Name is required' };
    const name = username.trim();
    if (name.length < MIN_NAME_LENGTH) return { valid: false, error: 'Name must be at least 2 characters long' };
    if (name.length > MAX_NAME_LENGTH) return { valid: false, error: 'Name is too long' };
    return { valid: true, error: null };
  }
}
