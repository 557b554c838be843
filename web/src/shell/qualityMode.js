// The quality radios light the start button in the studio colours while "studio" is chosen.
const processBtn = document.getElementById('processBtn');
for (const radio of document.querySelectorAll('input[name="quality"]')) {
  radio.addEventListener('change', () => {
    const studio = document.querySelector('input[name="quality"]:checked')?.value === 'studio';
    processBtn?.classList.toggle('studio-mode', studio);
  });
}
