// The landing's explainer video: a frame only when the build names its address.

const slot = document.querySelector('#how-it-works .explainer-video-slot');
const address = window.QUILLORBIT_BUILD_CONFIG?.explainerVideoUrl;
if (slot && address) {
  const frame = document.createElement('iframe');
  frame.className = 'explainer-video';
  frame.src = address;
  frame.title = 'How Quillorbit works';
  frame.loading = 'lazy';
  frame.allow = 'accelerometer; encrypted-media; gyroscope; picture-in-picture; fullscreen';
  frame.referrerPolicy = 'strict-origin-when-cross-origin';
  slot.append(frame);
}
