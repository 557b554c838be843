// Posts two calls the host drops (another invocation key, a message that is
// not JSON) straight to the message handler and records how each settles.
window.sendDroppedCalls = function () {
  var seen = { handler: false, wrongKey: 'pending', notJson: 'pending' };
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quill;
  if (!handler) return seen;
  seen.handler = true;
  function watch(name, promise) {
    promise.then(
      function (value) { seen[name] = 'resolved ' + (value === undefined ? 'undefined' : JSON.stringify(value)); },
      function (error) { seen[name] = 'rejected ' + String(error); }
    );
  }
  watch('wrongKey', handler.postMessage(JSON.stringify({ key: 'not-the-key', cmd: 'drag_disarm', args: {} })));
  watch('notJson', handler.postMessage('{"key": '));
  return seen;
};
