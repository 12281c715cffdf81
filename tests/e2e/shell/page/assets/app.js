// The window tests' page: shows that the module script and the style sheet load from the
// embedded table, then reports its first drawn frame to the program.
const root = document.getElementById('root');
root.textContent = 'Shell test page';
document.body.dataset.ready = '1';
requestAnimationFrame(() => {
  requestAnimationFrame(() => {
    window.__VELTRANE__?.invoke('first_render', { pageMs: performance.now() }).catch(() => {});
  });
});
