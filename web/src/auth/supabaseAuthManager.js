// The page's one gateway to the auth and database service: owns the client, holds the
// signed-in user, follows the client's auth events, and runs every account operation.
// Loading this module publishes the single instance as `window.authManager`.
import { getConfig } from '../api/config.js';
import { showQuillorbitApp } from '../shell/navigation.js';
import { landingShown } from './appView.js';
import { runAuthInit } from './authInit.js';
import { openResetFormWhenReady } from './dialogSoon.js';
import { loadClientFactory } from './clientFactory.js';
import { EmailValidator } from './emailValidator.js';
import { cleanAddress, fetchCleaningAddress } from './loadAddress.js';
import { ReCaptcha } from './recaptcha.js';
import { runHistoryMembers } from './runHistory.js';

const SOCIAL_NAVIGATION_DELAY_MS = 100;
const SOCIAL_REDIRECT_RESET_MS = 2000;
const SIGNED_IN_NAVIGATION_DELAY_MS = 500;
const RESET_FORM_LOOKS = 10;
const NAVIGATION_RETRY_MS = 500;
const NAVIGATION_RETRIES = 10;
const FACEBOOK_MONITOR_MS = 500;
const FACEBOOK_MONITOR_TICKS = 30;
const FACEBOOK_GLOBAL_CHECK_MS = 2000;

const PROFILE_TABLE = 'user_profiles';
const STORAGE = Object.freeze({
  googleIntent: 'google_login_intent',
  googleTime: 'google_login_time',
  facebookIntent: 'facebook_login_intent',
  facebookTime: 'facebook_login_time',
  pendingReset: 'pendingPasswordReset',
  resetEmail: 'passwordResetEmail',
});

const pageHome = () => `${window.location.origin}/`;

/** An Error carrying the cause's message, or `fallback` when it has none. */
const failure = (cause, fallback) => new Error(cause?.message || fallback);

export class SupabaseAuthManager {
  #startUp = null;
  #profileLoad = null; // the newest profile load under way: {userId, done}

  /** `createClient` is the client library's factory, or null when the library did not load. */
  constructor(createClient) {
    const { url, anonKey } = getConfig().auth;
    this.supabase = null;
    if (typeof createClient === 'function' && url && anonKey) {
      try {
        this.supabase = createClient(url, anonKey, {
          auth: { autoRefreshToken: true, persistSession: true, detectSessionInUrl: true, flowType: 'implicit' },
          global: { fetch: fetchCleaningAddress },
        });
      } catch (error) {
        console.error('❌ Auth client could not be created:', error?.message ?? error);
      }
    }
    this.currentUser = null;
    this.isLoggedIn = false;
    this.listeners = [];
    this.socialLoginRedirectHandled = false;

    // Not awaited: the client holds its lock while it notifies, and the handler calls it again.
    this.supabase?.auth.onAuthStateChange((event, session) => {
      this.handleAuthStateChange(event, session);
    });
    this.startFacebookRedirectMonitor();
    this.startGlobalFacebookCheck();
  }

  /** The service client, or an error saying the service cannot be reached from this page. */
  requireClient() {
    if (!this.supabase) throw new Error('Authentication service unavailable. Please refresh the page.');
    return this.supabase;
  }

  /** Adds a callback(user, isLoggedIn) called after every change of the signed-in state. */
  onAuthStateChange(callback) {
    this.listeners.push(callback);
  }

  /** Calls every listener in the order added; one failing listener does not stop the rest. */
  notifyListeners() {
    for (const listener of this.listeners) {
      try {
        listener(this.currentUser, this.isLoggedIn);
      } catch (error) {
        console.error('Auth listener error:', error);
      }
    }
  }

  /** Follows one event of the client; never rejects. */
  async handleAuthStateChange(event, session) {
    try {
      const provider = session?.user?.app_metadata?.provider;
      if (event === 'SIGNED_IN' && (provider === 'facebook' || provider === 'google')) {
        // The page's own sign-in listener sets the user for these; only the view moves here.
        setTimeout(() => {
          this.forceNavigateToApp();
          setTimeout(() => { this.socialLoginRedirectHandled = false; }, SOCIAL_REDIRECT_RESET_MS);
        }, SOCIAL_NAVIGATION_DELAY_MS);
        return;
      }
      if (event === 'PASSWORD_RECOVERY') {
        openResetFormWhenReady(RESET_FORM_LOOKS, () => console.error('❌ Failed to show password reset form after 10 retries'));
      }

      if (session?.user) {
        // Each auth event brings its own copy of the user: keep a profile already loaded for them.
        const previous = this.currentUser;
        if (previous?.id === session.user.id && previous.profile && !session.user.profile) {
          session.user.profile = previous.profile;
        }
        this.currentUser = session.user;
        this.isLoggedIn = true;
        await this.loadUserProfile(session);
        if (event === 'SIGNED_IN' && this.isSocialLogin()) {
          this.socialLoginRedirectHandled = true;
          const hash = window.location.hash;
          if (hash.includes('access_token') || hash.includes('provider_token')) {
            cleanAddress();
          }
          setTimeout(() => this.forceNavigateToApp(), SIGNED_IN_NAVIGATION_DELAY_MS);
        }
      } else {
        this.currentUser = null;
        this.isLoggedIn = false;
        this.socialLoginRedirectHandled = false;
      }
      this.notifyListeners();
    } catch (error) {
      console.error('Auth state change error:', error?.message ?? error);
    }
  }

  /**
   * Start-up: takes up what the address brought back and the session; resolves with `isLoggedIn`.
   * Runs once per page load; later calls share that run, so the phone reload is decided once.
   */
  init() {
    this.#startUp ??= runAuthInit(this);
    return this.#startUp;
  }

  /** Registers a user; resolves with the new, not yet confirmed user. */
  async register(email, password, fullName = '', termsAccepted = false) {
    try {
      const emailCheck = EmailValidator.validateEmail(email);
      if (!emailCheck.valid) throw new Error(emailCheck.error);
      const nameCheck = EmailValidator.validateUsername(fullName);
      if (!nameCheck.valid) throw new Error(nameCheck.error);
      if (ReCaptcha.isLoaded()) {
        // The token is not sent: the step only requires that the captcha service hands one out.
        try {
          await ReCaptcha.getToken(ReCaptcha.ACTION_SIGNUP);
        } catch {
          throw new Error('Security verification failed. Please refresh and try again.');
        }
      }
      const { data, error } = await this.requireClient().auth.signUp({
        email,
        password,
        options: {
          data: {
            full_name: fullName,
            terms_accepted: termsAccepted,
            terms_accepted_at: termsAccepted ? new Date().toISOString() : null,
          },
          emailRedirectTo: pageHome(),
        },
      });
      if (error) throw error;
      return data.user;
    } catch (error) {
      throw failure(error, 'Registration failed');
    }
  }

  /** Signs in with e-mail and password; the auth event then sets the user fields. */
  async login(email, password) {
    try {
      const { data, error } = await this.requireClient().auth.signInWithPassword({ email, password });
      if (error) throw error;
      return data.user;
    } catch (error) {
      throw failure(error, 'Login failed');
    }
  }

  /** Signs out; failures are only logged. */
  async logout() {
    try {
      const { error } = await this.requireClient().auth.signOut();
      if (error) throw error;
    } catch (error) {
      console.error('Logout error:', error?.message ?? error);
    }
    this.resetSocialLoginRedirect();
  }

  /** Asks the service to e-mail a reset link that returns to this page. */
  async resetPassword(email) {
    localStorage.setItem(STORAGE.pendingReset, 'true');
    localStorage.setItem(STORAGE.resetEmail, email);
    try {
      const { error } = await this.requireClient().auth.resetPasswordForEmail(email, { redirectTo: window.location.origin });
      if (error) throw error;
      return { success: true };
    } catch (error) {
      console.error('Password reset error:', error?.message ?? error);
      throw failure(error, 'Password reset failed');
    }
  }

  /** Sets a new password for the signed-in user (a recovery link's session counts). */
  async updatePassword(newPassword) {
    try {
      const { data, error } = await this.requireClient().auth.updateUser({ password: newPassword });
      if (error) throw error;
      localStorage.removeItem(STORAGE.pendingReset);
      localStorage.removeItem(STORAGE.resetEmail);
      return { success: true, user: data.user };
    } catch (error) {
      console.error('Password update error:', error?.message ?? error);
      throw failure(error, 'Password update failed');
    }
  }

  /** Starts a provider's sign-in through the client, which sends the page to the provider. */
  async #startOAuth(provider, scopes, fallback, intentKeys = null) {
    if (intentKeys) {
      sessionStorage.setItem(intentKeys[0], 'true');
      sessionStorage.setItem(intentKeys[1], String(Date.now()));
      this.socialLoginRedirectHandled = false;
    }
    try {
      const options = { redirectTo: pageHome() };
      if (scopes) options.scopes = scopes;
      const answer = await this.requireClient().auth.signInWithOAuth({ provider, options });
      if (answer.error) throw answer.error;
      return answer;
    } catch (error) {
      if (intentKeys) intentKeys.forEach((key) => sessionStorage.removeItem(key));
      throw failure(error, fallback);
    }
  }

  loginWithGoogle() {
    return this.#startOAuth('google', null, 'Google login failed', [STORAGE.googleIntent, STORAGE.googleTime]);
  }

  loginWithFacebook() {
    return this.#startOAuth('facebook', 'email public_profile', 'Facebook login failed', [STORAGE.facebookIntent, STORAGE.facebookTime]);
  }

  loginWithApple() {
    return this.#startOAuth('apple', 'email name', 'Apple login failed');
  }

  /** Sends the page to X's sign-in on the service's public sign-in address. */
  async loginWithX() {
    try {
      const { signInUrl } = getConfig().auth;
      if (!signInUrl) throw new Error('X login failed');
      const target = new URL('/auth/v1/authorize', signInUrl);
      target.search = `provider=twitter&redirect_to=${encodeURIComponent(pageHome())}`;
      window.location.href = target.toString();
    } catch (error) {
      throw failure(error, 'X login failed');
    }
  }

  /**
   * Attaches the user's profile row as `currentUser.profile`; failures are only logged. An auth
   * event's `session` asks with its own token: the stored one may not be readable yet (another tab).
   */
  async loadUserProfile(session = null) {
    const user = this.currentUser;
    if (!user) return;
    const load = { userId: user.id };
    load.done = this.#fetchProfile(user, session).finally(() => {
      if (this.#profileLoad === load) this.#profileLoad = null;
    });
    this.#profileLoad = load;
    await load.done;
  }

  async #fetchProfile(user, session) {
    try {
      let query = this.requireClient().from(PROFILE_TABLE).select('*').eq('id', user.id).single();
      if (session?.access_token && session.user?.id === user.id) {
        query = query.setHeader('Authorization', `Bearer ${session.access_token}`);
      }
      const { data, error } = await query;
      if (error) throw error;
      user.profile = data;
      // Another auth event may have put its own copy of this user in place meanwhile.
      const current = this.currentUser;
      if (current && current !== user && current.id === user.id && !current.profile) current.profile = data;
    } catch (error) {
      console.error('Error loading user profile:', error?.message ?? error);
    }
  }

  /** Writes the user's display name; resolves with {success, data: the updated row}. */
  async updateProfile(updates) {
    if (!this.currentUser) throw new Error('No authenticated user');
    try {
      const { data, error } = await this.requireClient().from(PROFILE_TABLE)
        .update({ full_name: updates.full_name, updated_at: new Date().toISOString() })
        .eq('id', this.currentUser.id)
        .select()
        .single();
      if (error) throw error;
      await this.loadUserProfile();
      return { success: true, data };
    } catch (error) {
      throw failure(error, 'Profile update failed');
    }
  }

  #provider() {
    return this.currentUser?.app_metadata?.provider;
  }

  #providers() {
    const list = this.currentUser?.app_metadata?.providers;
    return Array.isArray(list) ? list : [];
  }

  #signedInWith(provider) {
    return !!this.currentUser && (this.#provider() === provider || this.#providers().includes(provider));
  }

  /** True for a user who signed in through a social provider rather than e-mail. */
  isSocialLogin() {
    if (!this.currentUser) return false;
    const provider = this.#provider();
    const providers = this.#providers();
    return (!!provider && provider !== 'email') || (providers.length > 0 && !providers.includes('email'));
  }

  isFacebookLogin() {
    return this.#signedInWith('facebook');
  }

  isGoogleLogin() {
    return this.#signedInWith('google');
  }

  isXLogin() {
    return this.#signedInWith('twitter');
  }

  resetSocialLoginRedirect() {
    this.socialLoginRedirectHandled = false;
  }

  /** Settles once the current user has a profile or no load of it is under way (it may fail). */
  async #profileSettled() {
    let load = this.#profileLoad;
    while (load && load.userId === this.currentUser?.id && !this.currentUser.profile) {
      await load.done;
      load = this.#profileLoad;
    }
  }

  /**
   * Shows the application view once the signed-in user's profile is in, as every other way in
   * does, retrying every 500 ms until the page's parts exist. Its callers may know only the user.
   */
  async forceNavigateToApp() {
    await this.#profileSettled();
    let attempts = 0;
    const attempt = () => {
      if (showQuillorbitApp()) return;
      if (attempts++ < NAVIGATION_RETRIES) setTimeout(attempt, NAVIGATION_RETRY_MS);
      else console.error('❌ All navigation attempts failed after 10 retries');
    };
    attempt();
  }

  /** For 15 s after load: a Facebook user still on the landing is taken to the application. */
  startFacebookRedirectMonitor() {
    let ticks = 0;
    const timer = setInterval(() => {
      if (++ticks >= FACEBOOK_MONITOR_TICKS) clearInterval(timer);
      if (this.#provider() === 'facebook' && landingShown()) this.forceNavigateToApp();
    }, FACEBOOK_MONITOR_MS);
  }

  /** For the page's life: the same check every 2 s, also clearing a leftover sign-in intent. */
  startGlobalFacebookCheck() {
    setInterval(() => {
      if (this.#provider() !== 'facebook' || !landingShown()) return;
      this.forceNavigateToApp();
      if (sessionStorage.getItem(STORAGE.facebookIntent)) {
        sessionStorage.removeItem(STORAGE.facebookIntent);
        sessionStorage.removeItem(STORAGE.facebookTime);
      }
    }, FACEBOOK_GLOBAL_CHECK_MS);
  }
}

Object.assign(SupabaseAuthManager.prototype, runHistoryMembers);

window.authManager = new SupabaseAuthManager(await loadClientFactory());
