// The main window's start-up scripts, in one place. The page relies on these
// names and texts exactly (the Windows ones too, also on Linux).
#include "lib/startup_scripts.hpp"

namespace quill {

// The raw literal goes to the page as is. The drag bridge's calls drop their promises, so a
// failure is silent; the multi-save calls resolve to false (end to undefined) instead of
// rejecting. The classes are added to body as soon as it exists, else at DOMContentLoaded.
// desktopAuthCallback is the function that forwarding_script calls, and handleAuthRedirect is
// passed the full link, tokens included.
std::string desktop_bridge_script() {
  return R"js((function () {
  window.windowsDesktopApp = true;
  window.__macDragOutAvailable = true;

  // Both bridges send through here: it never throws, a failure rejects.
  function invoke(cmd, args) {
    try {
      return window.__QUILL_INTERNALS__.invoke(cmd, args || {});
    } catch (error) {
      return Promise.reject(error);
    }
  }

  window.macDragBridge = {
    prefetch: function (stems, token) {
      invoke('drag_prefetch', { stems: stems || [], token: token || '' });
    },
    cacheWav: function (key, name, b64) {
      invoke('drag_cache_wav', { key: key, name: name, b64: b64 });
    },
    arm: function (stems) {
      invoke('drag_arm', { stems: stems || [] });
    },
    disarm: function () {
      invoke('drag_disarm', {});
    }
  };

  window.__winMultiFileSaveAvailable = true;

  window.winMultiSave = {
    begin: function (count) {
      return invoke('multi_save_begin', {}).catch(function () { return false; });
    },
    file: function (filename, b64) {
      return invoke('multi_save_file', { filename: filename, data: b64 })
        .catch(function () { return false; });
    },
    end: function () {
      return invoke('multi_save_end', {}).catch(function () { return undefined; });
    }
  };

  function markDesktop(element) {
    element.classList.add('is-desktop-app', 'is-windows-app');
  }
  if (document.documentElement) markDesktop(document.documentElement);
  if (document.body) {
    markDesktop(document.body);
  } else {
    document.addEventListener('DOMContentLoaded', function () {
      if (document.body) markDesktop(document.body);
    });
  }

  window.desktopAuthCallback = function (url) {
    // The query and fragment carry the session tokens: the console gets the link without them.
    console.log('Windows desktop auth callback:', String(url).split(/[?#]/)[0]);
    if (window.handleAuthRedirect) window.handleAuthRedirect(url);
  };
})();)js";
}

// For version 1.2.3 this gives window.__quillNative = { kind: 'desktop', os: 'windows', version:
// '1.2.3' };
std::string host_info_script(std::string_view version) {
  // The version is our own semantic-version text; it goes in unchanged.
  return "window.__quillNative = { kind: 'desktop', os: 'windows', version: '" + std::string(version) + "' };";
}

// setup adds this only when no GPU render node was found.
std::string software_drawing_script() { return "window.__quillSoftwareDrawing = true;"; }

} // namespace quill
