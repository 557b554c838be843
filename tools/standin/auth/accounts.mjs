// The auth service's accounts: users with scrypt-hashed passwords, sessions with rotating
// refresh tokens, signed access tokens, the e-mail links it "sends" (kept in an outbox that
// tests read) and the social providers it plays. In memory only; `reset` forgets everything.
import { randomBytes, randomUUID, scrypt, timingSafeEqual } from 'node:crypto';
import { promisify } from 'node:util';
import { signJwt, verifyJwt } from './jwt.mjs';
import { checkNoNul, DbError } from './tables.mjs';

const scryptAsync = promisify(scrypt);

export const ACCESS_TOKEN_SECONDS = 3600;
export const MIN_PASSWORD_LENGTH = 6;
/** How long an e-mail link stays valid. */
export const LINK_SECONDS = 24 * 3600;
/** A refresh token may be used again this long after its rotation (tabs refreshing at once). */
const REUSE_SECONDS = 10;
export const SOCIAL_PROVIDERS = Object.freeze(['google', 'facebook', 'apple', 'twitter']);
export const INVALID_CREDENTIALS = 'Invalid login credentials';

/** An auth failure with its HTTP status and the service's error code. */
export class AuthError extends Error {
  constructor(status, code, message) {
    super(message);
    this.status = status;
    this.code = code;
  }
}

const EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
const iso = (ms) => new Date(ms).toISOString();
const token = () => randomBytes(24).toString('base64url');
const normaliseEmail = (email) => email.trim().toLowerCase();

async function hashPassword(password, salt = randomBytes(16)) {
  return { salt, hash: await scryptAsync(password, salt, 32) };
}

// Compared against when the address is unknown, so a sign-in takes as long either way.
const DECOY = await hashPassword(randomBytes(12).toString('hex'));

async function passwordMatches(stored, password) {
  const { salt, hash } = stored ?? DECOY;
  const given = await scryptAsync(password, salt, 32);
  return timingSafeEqual(given, hash) && stored !== null && stored !== undefined;
}

function checkPassword(password) {
  if (typeof password !== 'string' || password === '') {
    throw new AuthError(422, 'validation_failed', 'Signup requires a valid password');
  }
  if (password.length < MIN_PASSWORD_LENGTH) {
    throw new AuthError(422, 'weak_password', `Password should be at least ${MIN_PASSWORD_LENGTH} characters.`);
  }
}

function checkEmail(email) {
  if (typeof email !== 'string' || !EMAIL_PATTERN.test(email.trim())) {
    throw new AuthError(400, 'validation_failed', 'Unable to validate email address: invalid format');
  }
}

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

export class Accounts {
  #users = new Map(); // id -> user
  #byEmail = new Map(); // normalised address -> id
  #sessions = new Map(); // session id -> {id, userId}
  #refresh = new Map(); // refresh token -> {sessionId, rotatedAt}
  #links = new Map(); // link token -> {userId, type, expiresAt}
  #outbox = [];

  /**
   * `secret` signs the tokens; `issuer` is the service's auth address; `onUserCreated(user)`
   * plays the database trigger that makes the profile row; `onMail(mail)` hears each e-mail sent.
   */
  constructor({ secret, issuer, onUserCreated = () => {}, onMail = () => {}, now = () => Date.now() }) {
    this.secret = secret;
    this.issuer = issuer;
    this.onUserCreated = onUserCreated;
    this.onMail = onMail;
    this.now = now;
  }

  reset() {
    for (const map of [this.#users, this.#byEmail, this.#sessions, this.#refresh, this.#links]) map.clear();
    this.#outbox = [];
  }

  /** The user record as the service answers it. */
  publicUser(user) {
    return {
      id: user.id,
      aud: 'authenticated',
      role: 'authenticated',
      email: user.email,
      email_confirmed_at: user.confirmedAt ? iso(user.confirmedAt) : undefined,
      phone: '',
      confirmation_sent_at: user.confirmationSentAt ? iso(user.confirmationSentAt) : undefined,
      confirmed_at: user.confirmedAt ? iso(user.confirmedAt) : undefined,
      recovery_sent_at: user.recoverySentAt ? iso(user.recoverySentAt) : undefined,
      last_sign_in_at: user.lastSignInAt ? iso(user.lastSignInAt) : undefined,
      app_metadata: { provider: user.providers[0], providers: [...user.providers], ...(user.appRole ? { role: user.appRole } : {}) },
      user_metadata: { ...user.metadata, email: user.email, email_verified: !!user.confirmedAt, phone_verified: false, sub: user.id },
      identities: user.providers.map((provider) => ({
        identity_id: user.identityIds[provider],
        id: provider === 'email' ? user.id : user.identityIds[provider],
        user_id: user.id,
        identity_data: { email: user.email, email_verified: !!user.confirmedAt, phone_verified: false, sub: user.id },
        provider,
        email: user.email,
        created_at: iso(user.createdAt),
        updated_at: iso(user.updatedAt),
        last_sign_in_at: iso(user.lastSignInAt ?? user.createdAt),
      })),
      created_at: iso(user.createdAt),
      updated_at: iso(user.updatedAt),
      is_anonymous: false,
    };
  }

  #newUser({ email, passwordHash = null, metadata = {}, provider = 'email', confirmed = false }) {
    const at = this.now();
    const user = {
      id: randomUUID(),
      email: normaliseEmail(email),
      passwordHash,
      metadata: { ...metadata },
      providers: [provider],
      identityIds: { [provider]: randomUUID() },
      createdAt: at,
      updatedAt: at,
      confirmedAt: confirmed ? at : null,
      confirmationSentAt: null,
      recoverySentAt: null,
      lastSignInAt: null,
      appRole: null, // set by the server only (test control), never by the user
    };
    return user;
  }

  #store(user) {
    // The users table is the database's too: a text it refuses fails the whole sign-up.
    try {
      checkNoNul({ email: user.email, metadata: user.metadata });
    } catch (error) {
      if (error instanceof DbError) throw new AuthError(500, 'unexpected_failure', 'Database error saving new user');
      throw error;
    }
    this.#users.set(user.id, user);
    this.#byEmail.set(user.email, user.id);
    this.onUserCreated(this.publicUser(user));
    return user;
  }

  #findByEmail(email) {
    const id = this.#byEmail.get(normaliseEmail(email));
    return id ? this.#users.get(id) : null;
  }

  #mail(user, type, redirectTo) {
    const linkToken = token();
    this.#links.set(linkToken, { userId: user.id, type, expiresAt: this.now() + LINK_SECONDS * 1000 });
    const link = new URL(`${this.issuer}/verify`);
    link.searchParams.set('token', linkToken);
    link.searchParams.set('type', type);
    if (redirectTo) link.searchParams.set('redirect_to', redirectTo);
    const mail = { to: user.email, type, link: link.toString(), sentAt: iso(this.now()) };
    this.#outbox.push(mail);
    this.onMail({ ...mail });
  }

  /**
   * Registers an address. An address that already has an account is answered like a new
   * one (a made-up user), without changing the account, so the answer tells nobody anything.
   */
  async signUp({ email, password, data, redirectTo }) {
    checkEmail(email);
    checkPassword(password);
    const metadata = isObject(data) ? data : {};
    const passwordHash = await hashPassword(password);
    const existing = this.#findByEmail(email);
    if (existing) {
      if (!existing.confirmedAt) {
        existing.confirmationSentAt = this.now();
        this.#mail(existing, 'signup', redirectTo);
      }
      const decoy = this.#newUser({ email, metadata });
      decoy.confirmationSentAt = this.now();
      return this.publicUser(decoy);
    }
    const user = this.#store(this.#newUser({ email, passwordHash, metadata }));
    user.confirmationSentAt = this.now();
    this.#mail(user, 'signup', redirectTo);
    return this.publicUser(user);
  }

  /** A session for an address and password; every failure gives the same answer. */
  async signInWithPassword({ email, password }) {
    const user = typeof email === 'string' ? this.#findByEmail(email) : null;
    const matches = await passwordMatches(user?.passwordHash, typeof password === 'string' ? password : '');
    if (!user || !matches || !user.confirmedAt) throw new AuthError(400, 'invalid_credentials', INVALID_CREDENTIALS);
    return this.#issueSession(user, 'password');
  }

  #issueSession(user, method, sessionId = randomUUID()) {
    const at = this.now();
    if (!this.#sessions.has(sessionId)) {
      this.#sessions.set(sessionId, { id: sessionId, userId: user.id });
      user.lastSignInAt = at;
    }
    const iat = Math.floor(at / 1000);
    const exp = iat + ACCESS_TOKEN_SECONDS;
    const pub = this.publicUser(user);
    const accessToken = signJwt({
      aud: 'authenticated', exp, iat, iss: this.issuer, sub: user.id, email: user.email, phone: '',
      app_metadata: pub.app_metadata, user_metadata: pub.user_metadata, role: 'authenticated',
      aal: 'aal1', amr: [{ method, timestamp: iat }], session_id: sessionId, is_anonymous: false,
    }, this.secret);
    const refreshToken = token();
    this.#refresh.set(refreshToken, { sessionId, rotatedAt: null });
    return {
      access_token: accessToken, token_type: 'bearer', expires_in: ACCESS_TOKEN_SECONDS, expires_at: exp,
      refresh_token: refreshToken, user: pub,
    };
  }

  /** A new session from a refresh token, which is used up (rotation). */
  refresh(refreshToken) {
    const entry = typeof refreshToken === 'string' ? this.#refresh.get(refreshToken) : null;
    const session = entry && this.#sessions.get(entry.sessionId);
    const user = session && this.#users.get(session.userId);
    if (!user) throw new AuthError(400, 'refresh_token_not_found', 'Invalid Refresh Token: Refresh Token Not Found');
    if (entry.rotatedAt !== null && this.now() - entry.rotatedAt > REUSE_SECONDS * 1000) {
      throw new AuthError(400, 'refresh_token_already_used', 'Invalid Refresh Token: Already Used');
    }
    entry.rotatedAt ??= this.now();
    return this.#issueSession(user, 'token_refresh', session.id);
  }

  /**
   * The caller a bearer token names: {role: 'anon'} for the public key, {role:
   * 'authenticated', user, sessionId, claims} for a live session, {role: 'authenticated', ended:
   * true} for a session that was signed out, or null for anything else.
   */
  caller(bearer) {
    const claims = verifyJwt(bearer, this.secret, Math.floor(this.now() / 1000));
    if (!claims) return null;
    if (claims.role === 'anon') return { role: 'anon' };
    if (claims.role !== 'authenticated' || typeof claims.sub !== 'string') return null;
    const session = this.#sessions.get(claims.session_id);
    const user = session && session.userId === claims.sub ? this.#users.get(claims.sub) : null;
    return user ? { role: 'authenticated', user, sessionId: session.id, claims } : { role: 'authenticated', ended: true };
  }

  /** Changes the signed-in user's password and metadata. */
  async updateUser(user, changes) {
    if (!isObject(changes)) throw new AuthError(400, 'validation_failed', 'Request body must be a JSON object');
    if (changes.password !== undefined && changes.password !== null) {
      checkPassword(changes.password);
      if (user.passwordHash && await passwordMatches(user.passwordHash, changes.password)) {
        throw new AuthError(422, 'same_password', 'New password should be different from the old password.');
      }
      user.passwordHash = await hashPassword(changes.password);
      if (!user.providers.includes('email')) {
        user.providers.push('email');
        user.identityIds.email = randomUUID();
      }
    }
    if (isObject(changes.data)) user.metadata = { ...user.metadata, ...changes.data };
    user.updatedAt = this.now();
    return this.publicUser(user);
  }

  /** Ends the caller's session ("local"), all of the user's ("global") or all but it ("others"). */
  logout(caller, scope = 'global') {
    if (!['global', 'local', 'others'].includes(scope)) {
      throw new AuthError(400, 'validation_failed', 'Unsupported logout scope');
    }
    const ends = (session) => (scope === 'local' ? session.id === caller.sessionId
      : session.userId === caller.user.id && (scope === 'global' || session.id !== caller.sessionId));
    for (const session of [...this.#sessions.values()]) {
      if (ends(session)) this.#sessions.delete(session.id);
    }
    for (const [refreshToken, entry] of this.#refresh) {
      if (!this.#sessions.has(entry.sessionId)) this.#refresh.delete(refreshToken);
    }
  }

  /** Sends a recovery link when the address has an account; the caller cannot tell. */
  recover(email, redirectTo) {
    checkEmail(email);
    const user = this.#findByEmail(email);
    if (!user) return;
    user.recoverySentAt = this.now();
    this.#mail(user, 'recovery', redirectTo);
  }

  /** Uses an e-mail link: confirms the address and answers a session, or throws. */
  verify(linkToken, type) {
    const link = typeof linkToken === 'string' ? this.#links.get(linkToken) : null;
    const user = link && this.#users.get(link.userId);
    if (!user || link.type !== type || link.expiresAt < this.now()) {
      throw new AuthError(403, 'otp_expired', 'Email link is invalid or has expired');
    }
    this.#links.delete(linkToken);
    user.confirmedAt ??= this.now();
    user.updatedAt = this.now();
    return this.#issueSession(user, type === 'recovery' ? 'recovery' : 'otp');
  }

  /** Plays a social provider's consent: the provider's user, created or linked on first use. */
  socialSignIn(provider, identity = {}) {
    if (!SOCIAL_PROVIDERS.includes(provider)) {
      throw new AuthError(400, 'validation_failed', 'Unsupported provider: provider is not enabled');
    }
    const email = identity.email ?? `${provider}.user@standin.test`;
    const fullName = identity.fullName ?? `${provider[0].toUpperCase()}${provider.slice(1)} User`;
    const metadata = { full_name: fullName, name: fullName };
    let user = this.#findByEmail(email);
    if (!user) {
      user = this.#store(this.#newUser({ email, provider, confirmed: true, metadata }));
    } else if (!user.confirmedAt) {
      // Nobody proved they own this address: whoever registered it loses the password, name
      // and links they chose, so the provider's user never signs into an account set up for them.
      Object.assign(user, {
        passwordHash: null, providers: [provider], identityIds: { [provider]: randomUUID() },
        metadata, confirmedAt: this.now(), updatedAt: this.now(),
      });
      for (const [linkToken, link] of this.#links) if (link.userId === user.id) this.#links.delete(linkToken);
    } else if (!user.providers.includes(provider)) {
      user.providers.push(provider);
      user.identityIds[provider] = randomUUID();
    }
    return this.#issueSession(user, 'oauth');
  }

  /** Test control: an account made directly, confirmed unless told otherwise; `operator` reads contact messages. */
  async createUser({ email, password, fullName = '', confirmed = true, operator = false }) {
    checkEmail(email);
    checkPassword(password);
    if (this.#findByEmail(email)) throw new AuthError(422, 'email_exists', 'A user with this email address has already been registered');
    const user = this.#store(this.#newUser({
      email, passwordHash: await hashPassword(password), confirmed,
      metadata: { full_name: fullName, terms_accepted: true, terms_accepted_at: iso(this.now()) },
    }));
    if (operator) user.appRole = 'operator';
    return this.publicUser(user);
  }

  /** Test control: confirms an address as its confirmation link would; false when unknown. */
  confirm(email) {
    const user = typeof email === 'string' ? this.#findByEmail(email) : null;
    if (!user) return false;
    user.confirmedAt ??= this.now();
    return true;
  }

  /** Test control: the e-mails sent, oldest first, optionally only those to one address. */
  outbox(to) {
    return this.#outbox.filter((m) => !to || m.to === normaliseEmail(to));
  }
}
