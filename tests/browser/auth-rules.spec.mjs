// The registration checks, pure, as tables in the test runner itself.
import { expect, test } from '@playwright/test';
import { EmailValidator } from '../../web/src/auth/emailValidator.js';

test('an address needs one at sign, no white space and a dot with text on both sides after it', () => {
  const cases = [
    ['a@b.c', true],
    ['ada.lovelace+quill@mail.example.co.uk', true],
    ['<b>x</b>@example.com', true],
    ['a@b..c', true],
    ['a@b.', false],
    ['a@.c', false],
    ['a@bc', false],
    ['@b.c', false],
    ['a@@b.c', false],
    ['a@b@c.d', false],
    ['a b@c.d', false],
    [' a@b.c', false],
    ['a@b.c\n', false],
    ['', false],
    [undefined, false],
  ];
  for (const [email, valid] of cases) {
    expect(EmailValidator.validateEmail(email), JSON.stringify(email))
      .toEqual(valid ? { valid: true, error: null } : { valid: false, error: 'Please enter a valid email address' });
  }
});

test('a name has 2 to 200 characters once trimmed', () => {
  const cases = [
    ['Ada', null],
    [' Al ', null],
    ['n'.repeat(200), null],
    [` ${'n'.repeat(200)} `, null],
    ['n'.repeat(201), 'Name is too long'],
    ['A', 'Name must be at least 2 characters long'],
    ['   ', 'Name must be at least 2 characters long'],
    ['', 'Name is required'],
    [null, 'Name is required'],
    [42, 'Name is required'],
  ];
  for (const [name, error] of cases) {
    expect(EmailValidator.validateUsername(name), JSON.stringify(name)).toEqual({ valid: error === null, error });
  }
});
