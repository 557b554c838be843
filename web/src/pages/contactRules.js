// The contact form's rules: the query preselection, the record it stores and its texts.

/** The subject whose preselection also changes the message placeholder. */
export const DELETION_SUBJECT = 'data-deletion';
export const DELETION_PLACEHOLDER = 'Please include your registered email address and confirm that you have downloaded any data you wish to keep. Note: You must be logged out of your account before we can process deletion requests.';
export const SEND_LABEL = 'Send Message';
export const SENDING_LABEL = 'Sending...';
export const FAILURE_TEXT = 'Something went wrong. Please try again later.';

/** The success text for the address the message was sent from (shown as plain text). */
export const successText = (email) => `Thank you for contacting us! We've received your message and will get back to you at ${email} within 24-48 hours.`;

/** The `subject` query parameter of a page address's search part, or null when absent. */
export const subjectFromQuery = (search) => new URLSearchParams(search).get('subject');

/** The row stored for the form's fields at time `now` (a Date). */
export function buildContactRecord({ name, email, subject, message }, now) {
  return { name, email, subject, message, created_at: now.toISOString() };
}
